#include "core/console.h"

#include <csignal>
#include <mutex>
#include <string>
#include <unistd.h>

#include "core/write_all.h"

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
  // A closed console is not the program's failure.
  static_cast<void>(write_all(fd, buf));
}

}  // namespace

void console_out(std::string_view line) { write_line(STDOUT_FILENO, line); }
void console_err(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace tarvelo
