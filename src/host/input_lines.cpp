#include "host/input_lines.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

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

namespace {

// Reads the members at the start of a request object, one at a time, for as long as each value is
// a string, a number, true, false or null: what a line says before its first object or array.
class LeadingMembers {
 public:
  // `escapes`: whether strings holding an escape are read (as tokens) or end the reading.
  LeadingMembers(std::string_view text, bool escapes) : text_(text), escapes_(escapes) {}

  // The "{" that opens the object, after white space (and a byte order mark, which the tree
  // reading passes over too).
  bool open() {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    return next_is('{');
  }

  // The next key as its string token, quotes included, and the ":" after it.
  std::optional<std::string_view> key() {
    const auto token = string_token();
    if (!token || !next_is(':')) return std::nullopt;
    return token;
  }

  // The value of the member whose key was just read, when it is a string or a plain scalar.
  std::optional<std::string_view> scalar_value() {
    skip_space();
    if (at_ < text_.size() && text_[at_] == '"') return string_token();
    // A number, true, false or null, taken as the run of the characters they are written with.
    const std::size_t end = text_.find_first_not_of("0123456789+-.eEtruefalsn", at_);
    if (end == at_ || end == std::string_view::npos) return std::nullopt;
    const std::string_view token = text_.substr(at_, end - at_);
    at_ = end;
    return token;
  }

  // After a value: true when a "," says another member follows.
  bool more() { return next_is(','); }
  // After a value: true when it is followed by what may follow a member.
  bool member_ends() {
    skip_space();
    return at_ < text_.size() && (text_[at_] == ',' || text_[at_] == '}');
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool next_is(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::optional<std::string_view> string_token() {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    std::size_t end = at_ + 1;
    for (;;) {
      end = text_.find_first_of("\"\\", end);
      if (end == std::string_view::npos) return std::nullopt;
      if (text_[end] == '"') break;
      if (!escapes_) return std::nullopt;
      end += 2;
    }
    const std::string_view token = text_.substr(at_, end + 1 - at_);
    at_ = end + 1;
    return token;
  }

  std::string_view text_;
  bool escapes_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string_view> leading_command(std::string_view head) {
  LeadingMembers members(head, false);
  if (!members.open()) return std::nullopt;
  for (;;) {
    const auto key = members.key();
    if (!key) return std::nullopt;
    const auto value = members.scalar_value();
    if (*key == R"("cmd")") {
      if (!value || !value->starts_with('"') || !members.member_ends()) return std::nullopt;
      return value->substr(1, value->size() - 2);
    }
    if (!value || !members.more()) return std::nullopt;
  }
}

std::optional<std::string> leading_id(std::string_view line) {
  const auto decoded = [](std::string_view token) -> std::optional<nlohmann::json> {
    auto value = nlohmann::json::parse(token, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
  };
  LeadingMembers members(line, true);
  if (!members.open()) return std::nullopt;
  std::optional<std::string_view> id;
  bool id_unreadable = false;
  for (;;) {
    const auto key = members.key();
    if (!key) break;
    const auto name = key->find('\\') == std::string_view::npos
                          ? std::optional<nlohmann::json>(key->substr(1, key->size() - 2))
                          : decoded(*key);
    // A key that cannot be read might be the id's.
    if (!name) return std::nullopt;
    const auto value = members.scalar_value();
    if (*name == "id") {
      id = value;
      id_unreadable = !value;
    }
    if (!value || !members.more()) break;
  }
  if (!id || id_unreadable) return std::nullopt;
  const auto value = decoded(*id);
  if (!value || !(value->is_number() || value->is_string())) return std::nullopt;
  // Written as the tree writes an id it reads (`1.0` stays `1.0`).
  return value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarvelo
