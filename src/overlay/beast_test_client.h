#pragma once

// Beast's own WebSocket client, for the overlay tests that need what the plain client of
// overlay/overlay_test_support.h does not speak (binary messages, pings, fragments sent, control
// frames watched). Beast is slow to compile: only the tests that need it include this.

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "overlay/net_names.h"
#include "overlay/overlay_test_support.h"

namespace tarvelo::testing {

namespace beast = net_names::beast;
namespace http = net_names::http;
namespace websocket = net_names::websocket;

// A WebSocket client on its own io_context, driven from the test thread.
class WsClient {
 public:
  error_code connect(std::uint16_t port, std::optional<std::string> origin = std::nullopt, int receive_buffer = 0) {
    error_code ec;
    socket().open(tcp::v4(), ec);
    if (receive_buffer > 0) socket().set_option(net::socket_base::receive_buffer_size(receive_buffer), ec);
    ec = run_bounded(io, socket(), [&](auto h) { socket().async_connect({net::ip::address_v4::loopback(), port}, h); });
    if (ec) return ec;
    if (origin)
      ws.set_option(websocket::stream_base::decorator(
          [o = *origin](websocket::request_type& req) { req.set(http::field::origin, o); }));
    ws.read_message_max(0);  // the server sets no limit on what it sends
    return run_bounded(io, socket(), [&](auto h) { ws.async_handshake("127.0.0.1:" + std::to_string(port), "/", h); });
  }

  error_code send_text(std::string_view text, bool one_frame = true) {
    ws.text(true);
    ws.auto_fragment(!one_frame);
    return run_bounded(io, socket(), [&](auto h) { ws.async_write(net::buffer(text), h); });
  }
  error_code send_binary(std::string_view bytes) {
    ws.binary(true);
    return run_bounded(io, socket(), [&](auto h) { ws.async_write(net::buffer(bytes), h); });
  }
  error_code ping() {
    return run_bounded(io, socket(), [&](auto h) { ws.async_ping({}, h); });
  }
  error_code close() {
    return run_bounded(io, socket(), [&](auto h) { ws.async_close(websocket::close_code::normal, h); });
  }
  // The next message, or nullopt once reading fails (see `last_error`).
  std::optional<std::string> read(std::chrono::milliseconds limit = kWait) {
    beast::flat_buffer buffer;
    last_error = run_bounded(
        io, socket(), [&](auto h) { ws.async_read(buffer, h); }, limit);
    if (last_error) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }
  // True when the server ends the connection (whatever the close code) within the wait.
  bool wait_closed() {
    while (read()) {
    }
    return last_error != net::error::timed_out;
  }
  void drop() {
    error_code ignored;
    socket().close(ignored);
  }
  std::string local_address() {
    auto ep = socket().local_endpoint();
    return ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  tcp::socket& socket() { return ws.next_layer(); }

  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
  error_code last_error;
};

}  // namespace tarvelo::testing
