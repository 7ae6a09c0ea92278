/*
 * Writes single lines to standard output or standard error. One mutex covers both streams and is
 * held until the whole line is out, so lines from different threads of this process do not mix.
 */
#include "lib/platform/console.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>

namespace tarvelo {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

void write_line(int fd, std::string_view line) {
  std::string buf;
  buf.reserve(line.size() + 1);
  buf.append(line);
  buf.push_back('\n');
  std::lock_guard lock(console_mutex());
  const char* p = buf.data();
  size_t left = buf.size();
  while (left > 0) {
    // write may take only part of the buffer, so the loop continues from the first byte not yet
    // written.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // a closed console is not the program's failure
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace

void console_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void console_err(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace tarvelo
