#include "host/input_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/large_buffer.h"

namespace tarvelo {

std::size_t InputLine::size() const {
  std::size_t n = last_.size();
  for (const auto& piece : before_) n += piece.size();
  return n;
}

bool InputLine::blank() const {
  const auto all_blank = [](const std::string& piece) { return piece.find_first_not_of(" \t\r") == std::string::npos; };
  return all_blank(last_) && std::ranges::all_of(before_, all_blank);
}

std::string InputLine::join() && {
  if (before_.empty()) return std::move(last_);
  std::string whole;
  reserve_large(whole, size());
  for (const auto& piece : before_) whole += piece;
  whole += last_;
  return whole;
}

InputLines::InputLines(int fd) : fd_(fd) { ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kBlock)); }

std::optional<InputLine> InputLines::next() {
  InputLine line;
  for (;;) {
    const auto end = pending_.find('\n', scanned_);
    if (end != std::string::npos) return finish(std::move(line), end, end + 1);
    if (at_end_) {
      if (start_ == pending_.size() && line.before_.empty()) return std::nullopt;
      return finish(std::move(line), pending_.size(), pending_.size());
    }
    // What is left is the start of one line: move it to the front before reading on.
    pending_.erase(0, start_);
    start_ = 0;
    // A block of it and no line end yet: set aside as it is, and read on into a new buffer.
    if (pending_.size() >= kBlock) line.before_.push_back(std::exchange(pending_, std::string()));
    scanned_ = pending_.size();
    read_block();
  }
}

InputLine InputLines::finish(InputLine line, std::size_t line_end, std::size_t rest_start) {
  line.last_ = take(line_end, rest_start);
  return line;
}

// A long piece moves out whole and what follows it, less than a block, is copied; a short one
// is copied out and the buffer kept.
std::string InputLines::take(std::size_t line_end, std::size_t rest_start) {
  std::string piece;
  if (start_ == 0 && line_end > pending_.size() - rest_start) {
    std::string rest = pending_.substr(rest_start);
    pending_.resize(line_end);
    piece = std::exchange(pending_, std::move(rest));
    rest_start = 0;
  } else {
    piece = pending_.substr(start_, line_end - start_);
  }
  start_ = scanned_ = rest_start;
  return piece;
}

void InputLines::read_block() {
  const std::size_t old = pending_.size();
  if (old + kBlock > pending_.capacity()) reserve_large(pending_, std::max(2 * pending_.capacity(), old + kBlock));
  ssize_t got = 0;
  pending_.resize_and_overwrite(old + kBlock, [&](char* data, std::size_t) {
    do got = ::read(fd_, data + old, kBlock);
    while (got < 0 && errno == EINTR);
    return old + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
  });
  if (got <= 0) at_end_ = true;
}

std::optional<std::string_view> leading_command(std::string_view head) {
  std::size_t at = 0;
  const auto skip_space = [&] {
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t' || head[at] == '\n' || head[at] == '\r')) ++at;
  };
  const auto next_is = [&](char c) {
    skip_space();
    if (at >= head.size() || head[at] != c) return false;
    ++at;
    return true;
  };
  // A string without escapes: its text.
  const auto plain_string = [&]() -> std::optional<std::string_view> {
    if (!next_is('"')) return std::nullopt;
    const std::size_t end = head.find_first_of("\"\\", at);
    if (end == std::string_view::npos || head[end] != '"') return std::nullopt;
    const std::string_view text = head.substr(at, end - at);
    at = end + 1;
    return text;
  };
  // A number, true, false or null, taken as the run of the characters they are written with.
  const auto plain_scalar = [&] {
    skip_space();
    const std::size_t end = head.find_first_not_of("0123456789+-.eEtruefalsn", at);
    if (end == at || end == std::string_view::npos) return false;
    at = end;
    return true;
  };
  if (!next_is('{')) return std::nullopt;
  for (;;) {
    const auto key = plain_string();
    if (!key || !next_is(':')) return std::nullopt;
    skip_space();
    if (*key == "cmd") {
      const auto name = plain_string();
      skip_space();
      if (!name || at >= head.size() || (head[at] != ',' && head[at] != '}')) return std::nullopt;
      return name;
    }
    const bool skipped = at < head.size() && head[at] == '"' ? plain_string().has_value() : plain_scalar();
    if (!skipped || !next_is(',')) return std::nullopt;
  }
}

}  // namespace tarvelo
