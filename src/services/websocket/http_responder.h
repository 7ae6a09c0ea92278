#pragma once

// The overlay page's HTTP answers, as bytes. The network side lives with the server.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvelo {

// The request buffer of the responder: one request is at most this many bytes.
inline constexpr std::size_t kOverlayHttpRequestBytes = 4096;

inline constexpr std::string_view kHttpNotFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";

// The settings script for a server bound to `port`.
std::string overlay_config_js(std::uint16_t port);

// The page as served: its file references made absolute under "/trvl/".
const std::string& overlay_page_served();

// The whole answer (head and body) to a request for `path` on a server bound to `port`.
std::string http_answer(std::string_view path, std::uint16_t port);

}  // namespace tarvelo
