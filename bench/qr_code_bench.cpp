// QR-code pictures of track links: the time to draw one (in process) and the time from a
// browser's GET to the last byte of the picture over loopback, through the overlay server, for
// links of 40, 400 and 1,800 bytes; p50 and p99 of each.
//
//   qr_code_bench [--quick]      (figures on standard error; the server's lines on standard output)
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/event_sink.h"
#include "overlay/broadcaster.h"
#include "overlay/net_names.h"
#include "overlay/overlay_server.h"
#include "overlay/qr_code.h"
#include "overlay/ws_state.h"

namespace {

using namespace tarvelo::net_names;
using Clock = std::chrono::steady_clock;

// The server has to be given a sink; this one drops every event, so handling them adds nothing to
// the timings.
class NoEvents final : public tarvelo::EventSink {
 public:
  void emit(std::string_view, std::string) noexcept override {}
};

// "%XX" for every byte that a browser's encodeURIComponent would encode.
std::string uri_component(std::string_view text) {
  std::string out;
  // The byte is unsigned so that values above 127 are valid for isalnum and give table indexes
  // from 0 to 15: '/' is 0x2F and becomes "%2F".
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) {
      out += static_cast<char>(c);
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Sorts the caller's vector in place and needs at least one timing in it. Ranks round down: of 500
// runs, p50 is index 249 and p99 index 494.
void report(const char* what, std::size_t link_bytes, std::vector<double>& micros) {
  std::ranges::sort(micros);
  const auto at = [&](double q) {
    return micros[static_cast<std::size_t>(q * static_cast<double>(micros.size() - 1))];
  };
  std::cerr << what << ", link of " << link_bytes << " bytes: p50 " << at(0.5) << " us, p99 " << at(0.99) << " us ("
            << micros.size() << " runs)\n";
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string_view(argv[1]) == "--quick";
  const int runs = quick ? 50 : 500;

  net::io_context io;
  NoEvents events;
  const std::uint16_t any_port[] = {0};
  auto state = tarvelo::new_ws_state();
  if (!tarvelo::run_overlay_server(io, tarvelo::Broadcaster::create(128), state, events, any_port)) return 1;
  // Read after the server has started, since port 0 left the choice to the system.
  const std::uint16_t port = state->port.load();
  std::thread server([&] { io.run(); });

  for (std::size_t bytes : {std::size_t{40}, std::size_t{400}, tarvelo::kQrCodeDataMax}) {
    // The prefix is 20 bytes long, so a 40-byte link gets 20 fillers. A size below 20 would wrap
    // around.
    const std::string link = "https://example.com/" + std::string(bytes - 20, 'a');
    std::vector<double> drawn;
    for (int i = 0; i < runs; ++i) {
      const auto start = Clock::now();
      if (!tarvelo::qr_code_png(link)) return 1;
      drawn.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    report("drawn in process", bytes, drawn);

    // The request is built once, outside the timing. Encoding lengthens the link: its colon and
    // three slashes become three bytes each, so 40 bytes travel as 48.
    const std::string request =
        "GET /v1/create-qr-code/?size=200x200&data=" + uri_component(link) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    net::io_context client_io;
    std::vector<double> served;
    for (int i = 0; i < runs; ++i) {
      // Every run opens a new connection, so the time includes the TCP connect.
      tcp::socket socket(client_io);
      const auto start = Clock::now();
      socket.connect({net::ip::address_v4::loopback(), port});
      net::write(socket, net::buffer(request));
      std::string answer;
      error_code ec;
      // Reads until the connection ends, which is reported through `ec` rather than thrown; the
      // status line below decides whether the run counts.
      net::read(socket, net::dynamic_buffer(answer), ec);
      served.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      if (!answer.starts_with("HTTP/1.1 200 OK")) {
        std::cerr << "unexpected answer: " << answer.substr(0, 80) << "\n";
        return 1;
      }
    }
    report("GET over loopback", bytes, served);
  }
  // Makes run() return although the server still has work pending; the join must come before
  // `state` and `events` are destroyed.
  io.stop();
  server.join();
}
