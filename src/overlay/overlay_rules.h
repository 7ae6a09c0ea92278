#pragma once

// The overlay server's rules about the bytes a client sends, kept free of any network code.

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

// How much of a connection is looked at to tell a WebSocket upgrade from plain HTTP.
inline constexpr std::size_t kOverlayPeekBytes = 512;

// The bytes as text (each invalid UTF-8 sequence becomes U+FFFD).
std::string utf8_lossy(std::string_view bytes);

// True when the first bytes of a connection, decoded and lower-cased, contain
// "upgrade: websocket" anywhere.
bool is_websocket_request(std::string_view first_bytes);

// True once `bytes` hold the empty line that ends a request head.
bool request_head_complete(std::string_view bytes);

// The value of the first header line named "origin" (any letter case), trimmed; nullopt when
// the head has none.
std::optional<std::string> request_origin(std::string_view head);

// Who may open a WebSocket: no origin (tools that are not browsers), the shell's own origin, and
// plain http on localhost or 127.0.0.1 with any port. Not "null" (sandboxed frames, files).
bool is_allowed_origin(const std::optional<std::string>& origin);

// The origin as the forbidden-origin console line shows it: Some("…") with quotes,
// backslashes and control characters escaped, or None.
std::string origin_debug_form(const std::optional<std::string>& origin);

// What an HTTP request asks for: the second piece of its first line, split at its first "?".
// The path is text, each invalid UTF-8 sequence in it shown as U+FFFD; the query keeps the bytes
// sent, so that its reader can refuse a byte that no text holds rather than draw a stand-in.
struct RequestTarget {
  std::string path;    // "/" when the line has fewer than two pieces
  std::string query;   // empty when there is no "?"
  bool cut = false;    // the first line did not end within the bytes read: the target may be cut
  std::string method;  // the first piece, as sent; empty when the line has none
};

// `request_bytes` as read from the connection.
RequestTarget request_target(std::string_view request_bytes);

// The path of an HTTP request: the second piece of its first line, without any query; "/"
// when the line has fewer than two pieces.
std::string request_path(std::string_view request_text);

}  // namespace tarvelo
