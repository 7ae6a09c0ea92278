#include "core/console.h"

#include "core/line_text.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <sys/uio.h>
#include <unistd.h>

namespace tarvelo {
namespace {

std::mutex& console_mutex() {
  static std::mutex m;
  return m;
}

// The parts and the line feed go out with one writev(2); a write cut short goes on from where
// it stopped. A closed console is not the program's failure. A part holding a control character
// goes out escaped, whoever built it: no text a line carries can end it or start another, and the
// host's JSON lines keep their meaning (see line_text.h).
void write_line(int fd, std::initializer_list<std::string_view> parts) {
  std::vector<iovec> pieces;
  pieces.reserve(parts.size() + 1);
  std::vector<std::string> escaped;
  escaped.reserve(parts.size());
  for (std::string_view part : parts) {
    if (needs_line_escape(part)) part = escaped.emplace_back(escape_line_text(part));
    pieces.push_back({const_cast<char*>(part.data()), part.size()});
  }
  static char line_feed = '\n';
  pieces.push_back({&line_feed, 1});
  std::lock_guard lock(console_mutex());
  std::size_t next = 0;
  while (next < pieces.size()) {
    const ssize_t n = ::writev(fd, pieces.data() + next, static_cast<int>(pieces.size() - next));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    auto written = static_cast<std::size_t>(n);
    while (next < pieces.size() && written >= pieces[next].iov_len) written -= pieces[next++].iov_len;
    if (next < pieces.size()) {
      pieces[next].iov_base = static_cast<char*>(pieces[next].iov_base) + written;
      pieces[next].iov_len -= written;
    }
  }
}

}  // namespace

void console_out(std::string_view line) { write_line(STDOUT_FILENO, {line}); }
void console_err(std::string_view line) { write_line(STDERR_FILENO, {line}); }
void console_out_parts(std::initializer_list<std::string_view> parts) { write_line(STDOUT_FILENO, parts); }

}  // namespace tarvelo
