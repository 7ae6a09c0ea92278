#include "overlay/overlay_rules.h"

#include <array>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "json/json_error.h"

namespace tarvelo {
namespace {

// The shell serves the front-end from its own custom scheme; see the shell's scheme handler.
constexpr std::string_view kShellOrigin = "tarvelo://localhost";

bool ascii_iequal_prefix(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// Visits the code points of UTF-8 text with their byte offsets; an invalid sequence comes as a
// negative value.
template <class F>
void for_each_code_point(std::string_view text, F&& visit) {
  std::int32_t i = 0;
  const auto n = static_cast<std::int32_t>(text.size());
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(i));
  }
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for_each_code_point(text, [&](UChar32 c, std::size_t from, std::size_t to) {
    if (u_isUWhiteSpace(c)) return;
    if (begin == text.size()) begin = from;
    end = to;
  });
  if (begin == text.size()) return {};
  return text.substr(begin, end - begin);
}

bool is_port_number(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value <= 65535;
}

bool is_http_loopback_origin(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (!origin.starts_with(scheme)) return false;
  origin.remove_prefix(scheme.size());
  for (std::string_view host : {std::string_view("localhost"), std::string_view("127.0.0.1")}) {
    if (!origin.starts_with(host)) continue;
    std::string_view rest = origin.substr(host.size());
    if (rest.empty()) return true;
    if (rest.front() == ':' && is_port_number(rest.substr(1))) return true;
  }
  return false;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
      .toUTF8String(out);
  return out;
}

bool is_websocket_request(std::string_view first_bytes) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(first_bytes.data(), static_cast<std::int32_t>(first_bytes.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);
  return lowered.find("upgrade: websocket") != std::string::npos;
}

bool request_head_complete(std::string_view bytes) {
  return bytes.find("\n\r\n") != std::string_view::npos || bytes.find("\n\n") != std::string_view::npos;
}

std::optional<std::string> request_origin(std::string_view head) {
  const std::string text = utf8_lossy(head);
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;  // the empty line ends the head
    if (ascii_iequal_prefix(line, "origin:")) return std::string(trim_unicode_space(line.substr(7)));
  }
  return std::nullopt;
}

bool is_allowed_origin(const std::optional<std::string>& origin) {
  if (!origin) return true;
  // "null" is refused: it is what a sandboxed frame of any web page sends, and a page opened
  // from a file, so it names no one. The overlay page comes from this server over http.
  return *origin == kShellOrigin || is_http_loopback_origin(*origin);
}

std::string origin_debug_form(const std::optional<std::string>& origin) {
  if (!origin) return "None";
  std::string out = "Some(\"";
  const std::string text = utf8_lossy(*origin);
  for_each_code_point(text, [&](UChar32 c, std::size_t from, std::size_t to) {
    if (!append_debug_escape(out, static_cast<char32_t>(c), u_iscntrl(c))) out.append(text, from, to - from);
  });
  out += "\")";
  return out;
}

RequestTarget request_target(std::string_view request_bytes) {
  const std::size_t line_end = request_bytes.find('\n');
  std::string_view line = request_bytes.substr(0, line_end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  // The first two pieces of the line, pieces being separated by runs of white space. An invalid
  // sequence is no white space, as U+FFFD is none.
  std::array<std::string_view, 2> pieces;
  std::size_t piece = 0;
  std::size_t start = 0;
  bool in_piece = false;
  const auto end_piece = [&](std::size_t end) {
    if (in_piece && piece < pieces.size()) pieces[piece++] = line.substr(start, end - start);
    in_piece = false;
  };
  for_each_code_point(line, [&](UChar32 c, std::size_t from, std::size_t) {
    const bool space = u_isUWhiteSpace(c);
    if (space) {
      end_piece(from);
    } else if (!in_piece) {
      in_piece = true;
      start = from;
    }
  });
  end_piece(line.size());
  RequestTarget target;
  target.cut = line_end == std::string_view::npos;
  target.method = pieces[0];
  if (piece < 2) {
    target.path = "/";
    return target;
  }
  const std::size_t mark = pieces[1].find('?');
  target.path = utf8_lossy(pieces[1].substr(0, mark));
  if (mark != std::string_view::npos) target.query = pieces[1].substr(mark + 1);
  return target;
}

std::string request_path(std::string_view request_text) { return request_target(request_text).path; }

}  // namespace tarvelo
