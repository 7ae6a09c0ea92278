#pragma once

// The overlay page's HTTP answers, as bytes. The network side lives with the server.

#include <cstdint>
#include <string>
#include <string_view>

#include "overlay/overlay_rules.h"
#include "overlay/qr_code.h"

namespace tarvelo {

// The request buffer of the responder: one request is at most this many bytes. Room for a head
// of 4 KiB besides the longest QR-code target on its first line.
inline constexpr std::size_t kOverlayHttpRequestBytes = 4096 + kQrCodeTargetMax;

inline constexpr std::string_view kHttpNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// A query cut off by the end of the request buffer is not read as if it were whole.
inline constexpr std::string_view kHttpUriTooLong =
    "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// The settings script for a server bound to `port`.
std::string overlay_config_js(std::uint16_t port);

// The page as served: its file references made absolute under "/trvl/".
const std::string& overlay_page_served();

// The whole answer (head and body) to a request for the page file at `path` on a server bound
// to `port`, or 404.
std::string http_answer(std::string_view path, std::uint16_t port);

// The whole answer to a request for `target`: a page file, a QR-code picture, or 404; for a
// HEAD request the head of that answer alone.
std::string http_answer(const RequestTarget& target, std::uint16_t port);

}  // namespace tarvelo
