#pragma once

// The headless host's standard input as request lines. Requests of megabytes (a picture's data
// URL, a playlist) arrive on one line, so the reading is built for long lines as well as short.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// One line of input, without its line feed. A line longer than a block stays in the blocks it
// arrived in until it is needed whole, so that reading it costs the reader thread only the copy
// out of the pipe and the search for its end, not a buffer grown and copied again and again.
class InputLine {
 public:
  std::size_t size() const;
  // Its first bytes: all of it, or at least a block.
  std::string_view head() const { return before_.empty() ? last_ : std::string_view(before_.front()); }
  // Nothing but spaces, tabs and carriage returns.
  bool blank() const;
  // The whole line; a line of several blocks is copied once into storage of its exact size.
  std::string join() &&;

 private:
  friend class InputLines;
  std::vector<std::string> before_;  // the blocks before the last piece, in order
  std::string last_;
};

// Reads `fd` in large blocks and cuts it into lines. When `fd` is a pipe it is enlarged to a
// block where the system allows, so that a request of megabytes arrives in a few reads.
class InputLines {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;

  explicit InputLines(int fd);

  // The next line, or nothing at the end of input (a last line without a line feed counts).
  std::optional<InputLine> next();

 private:
  InputLine finish(InputLine line, std::size_t line_end, std::size_t rest_start);
  std::string take(std::size_t line_end, std::size_t rest_start);
  void read_block();

  int fd_;
  std::string pending_;
  std::size_t start_ = 0;    // where the next line starts
  std::size_t scanned_ = 0;  // where the search for its end goes on
  bool at_end_ = false;
};

// The command a request line names, seen in its first bytes without reading the rest: only when
// the member "cmd" comes before any member whose value is an object or an array (as the front-end
// writes its calls) and no key or string on the way holds an escape. Nothing otherwise.
std::optional<std::string_view> leading_command(std::string_view head);

// The id of a request line that cannot be read whole (nested too deep, a broken escape further
// on), as the answer repeats it: only when it is a number or a text and comes before the first
// member whose value is an object or an array and before anything that cannot be read. Nothing
// otherwise, and the refusal then names no id.
std::optional<std::string> leading_id(std::string_view line);

}  // namespace tarvelo
