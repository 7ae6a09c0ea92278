// The Beast client of the overlay tests (beast_test_client.h), compiled once for all of them.
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "overlay/beast_test_client.h"
#include "overlay/net_names.h"

namespace tarvelo::testing {

namespace beast = net_names::beast;
namespace http = net_names::http;
namespace websocket = net_names::websocket;

// `io` must be declared before `ws`, which is built on it and has to be destroyed first.
struct WsClient::Parts {
  tcp::socket& socket() { return ws.next_layer(); }

  net::io_context io;
  websocket::stream<tcp::socket> ws{io};
};

WsClient::WsClient() : parts_(std::make_unique<Parts>()) {}
// Defaulted here, where `Parts` is complete, because the unique_ptr needs the full type to delete
// it.
WsClient::~WsClient() = default;

error_code WsClient::connect(std::uint16_t port, std::optional<std::string> origin, int receive_buffer) {
  Parts& p = *parts_;
  error_code ec;
  p.socket().open(tcp::v4(), ec);
  // Set between opening and connecting, because TCP settles its window scaling during the
  // connection handshake.
  if (receive_buffer > 0) p.socket().set_option(net::socket_base::receive_buffer_size(receive_buffer), ec);
  ec = run_bounded(p.io, p.socket(), [&](auto h) {
    p.socket().async_connect({net::ip::address_v4::loopback(), port}, h);
  });
  if (ec) return ec;
  if (origin)
    p.ws.set_option(websocket::stream_base::decorator(
        [o = *origin](websocket::request_type& req) { req.set(http::field::origin, o); }));
  p.ws.read_message_max(0);  // the server sets no limit on what it sends
  return run_bounded(p.io, p.socket(),
                     [&](auto h) { p.ws.async_handshake("127.0.0.1:" + std::to_string(port), "/", h); });
}

error_code WsClient::send_text(std::string_view text, bool one_frame) {
  Parts& p = *parts_;
  p.ws.text(true);
  // Set on every call because the option stays on the stream: a one-frame message would otherwise
  // affect the ones after it.
  p.ws.auto_fragment(!one_frame);
  return run_bounded(p.io, p.socket(), [&](auto h) { p.ws.async_write(net::buffer(text), h); });
}

error_code WsClient::send_binary(std::string_view bytes) {
  Parts& p = *parts_;
  p.ws.binary(true);
  return run_bounded(p.io, p.socket(), [&](auto h) { p.ws.async_write(net::buffer(bytes), h); });
}

error_code WsClient::ping() {
  Parts& p = *parts_;
  return run_bounded(p.io, p.socket(), [&](auto h) { p.ws.async_ping({}, h); });
}

error_code WsClient::close() {
  Parts& p = *parts_;
  return run_bounded(p.io, p.socket(), [&](auto h) { p.ws.async_close(websocket::close_code::normal, h); });
}

std::optional<std::string> WsClient::read(std::chrono::milliseconds limit) {
  Parts& p = *parts_;
  beast::flat_buffer buffer;
  // Overwritten by every read, success included, so it always tells how the latest one ended. A
  // close from the server arrives as an error too, and so gives nullopt.
  last_error = run_bounded(
      p.io, p.socket(), [&](auto h) { p.ws.async_read(buffer, h); }, limit);
  if (last_error) return std::nullopt;
  return beast::buffers_to_string(buffer.data());
}

// Discards messages until a read fails. The time limit applies to each read, not to the whole
// wait, so a server that keeps sending prolongs it.
bool WsClient::wait_closed() {
  while (read()) {
  }
  return last_error != net::error::timed_out;
}

// Closes the TCP socket without a WebSocket close frame, as a vanished client would.
void WsClient::drop() {
  error_code ignored;
  parts_->socket().close(ignored);
}

std::string WsClient::local_address() {
  auto ep = parts_->socket().local_endpoint();
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

// Beast calls this back only while a read is in progress, so the caller must be reading for a pong
// to be seen. Pings and close frames come through the same callback and are filtered out.
void WsClient::on_pong(std::function<void()> seen) {
  parts_->ws.control_callback([seen = std::move(seen)](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::pong) seen();
  });
}

}  // namespace tarvelo::testing
