#pragma once

// Test-only helpers for the overlay server: a running server on a private io_context, an
// event sink that records, the console captured, and loopback clients whose every wait is
// bounded. Asio only: the tests that need Beast's own client take overlay/beast_test_client.h.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/error_code.hpp>

#include "core/event_sink.h"
#include "overlay/broadcaster.h"
#include "overlay/overlay_server.h"
#include "overlay/ws_state.h"

namespace tarvelo::testing {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using namespace std::chrono_literals;

inline constexpr auto kWait = 10s;

struct RecordedEvent {
  std::string name;
  std::string payload;
  bool operator==(const RecordedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedEvent& e) { return os << e.name << " " << e.payload; }

// Stands in for the front-end: records every event, and may answer some (as the front-end
// answers a new client with broadcasts).
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) noexcept override {
    std::function<void(std::string_view)> react;
    {
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), payload_json});
      react = reaction_;
    }
    if (react) react(name);
    cv_.notify_all();
  }

  void on_emit(std::function<void(std::string_view)> reaction) {
    std::lock_guard lock(mutex_);
    reaction_ = std::move(reaction);
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<RecordedEvent> named(std::string_view name) const {
    std::vector<RecordedEvent> out;
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::milliseconds limit = kWait) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return done(events_); });
  }

  bool wait_for_count(std::string_view name, std::size_t count, std::chrono::milliseconds limit = kWait) {
    return wait_until(
        [&](const std::vector<RecordedEvent>& events) {
          return static_cast<std::size_t>(
                     std::count_if(events.begin(), events.end(), [&](auto& e) { return e.name == name; })) >= count;
        },
        limit);
  }

  bool wait_for_event(const RecordedEvent& event, std::chrono::milliseconds limit = kWait) {
    return wait_until(
        [&](const std::vector<RecordedEvent>& events) {
          return std::find(events.begin(), events.end(), event) != events.end();
        },
        limit);
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  std::function<void(std::string_view)> reaction_;
};

// Standard output and standard error sent to files for the life of the object. What was
// captured is shown after all when the test failed, gtest's own failure lines included.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
      char name[] = "/tmp/tarvelo-console-XXXXXX";
      files_[i] = ::mkstemp(name);
      ::unlink(name);
      saved_[i] = ::dup(1 + i);
      ::dup2(files_[i], 1 + i);
    }
  }
  ~ConsoleCapture() {
    std::fflush(stdout);
    std::fflush(stderr);
    for (int i = 0; i < 2; ++i) {
      ::dup2(saved_[i], 1 + i);
      ::close(saved_[i]);
    }
    if (::testing::Test::HasFailure()) {
      std::string text = "---- captured standard output ----\n" + shortened(read(0)) +
                         "---- captured standard error ----\n" + shortened(read(1));
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
    }
    for (int fd : files_) ::close(fd);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Straight to the real standard output, past the capture.
  void show(std::string_view text) const {
    if (::write(saved_[0], text.data(), text.size()) < 0) return;
  }

  std::string out() const { return read(0); }
  std::string err() const { return read(1); }

 private:
  // Some tests send megabyte-long ids, which the console repeats, and the soak writes many
  // thousands of lines: the end of it, with long lines cut, is what helps.
  static std::string shortened(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    for (; lines > 200 && start < text.size(); --lines) start = text.find('\n', start) + 1;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) nl = text.size();
      const std::size_t len = nl - start;
      out.append(text, start, std::min<std::size_t>(len, 300));
      if (len > 300) out += "…(" + std::to_string(len) + " bytes)";
      out += '\n';
      start = nl + 1;
    }
    return out;
  }

  std::string read(int i) const {
    std::string text;
    char buf[65536];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(files_[i], buf, sizeof buf, at)) > 0; at += n)
      text.append(buf, static_cast<std::size_t>(n));
    return text;
  }
  int files_[2]{};
  int saved_[2]{};
};

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline bool has_line(const std::string& text, const std::string& line) {
  const auto all = lines_of(text);
  return std::find(all.begin(), all.end(), line) != all.end();
}

inline std::vector<std::string> lines_starting(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& l : lines_of(text))
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

inline constexpr std::array<std::uint16_t, 1> kAnyPort{0};

// A server with its own worker threads; everything it started ends with the object.
class ServerHarness {
 public:
  ConsoleCapture console;
  RecordingSink events;

  explicit ServerHarness(unsigned threads = 2) : work_(net::make_work_guard(io_)) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~ServerHarness() {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  std::expected<void, std::string> start(std::span<const std::uint16_t> ports = kAnyPort) {
    auto result = run_overlay_server(io_, broadcaster, state, events, ports, give_back_memory);
    port = state->port.load();
    return result;
  }

  std::shared_ptr<Broadcaster> broadcaster = create_broadcaster();
  std::shared_ptr<WsState> state = new_ws_state();
  std::uint16_t port = 0;
  // Set before `start` to see when the server gives freed memory back (nullptr: it does).
  std::function<void()> give_back_memory;

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

// Runs one asynchronous operation on `io` for at most `limit`; on time-out the socket is
// closed, the operation completes as aborted, and timed_out is answered.
template <class Start>
error_code run_bounded(net::io_context& io, tcp::socket& socket, Start start, std::chrono::milliseconds limit = kWait) {
  std::optional<error_code> done;
  start([&done](error_code ec, auto&&...) { done = ec; });
  io.restart();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done && io.run_one_until(deadline) > 0) {
  }
  if (done) return *done;
  error_code ignored;
  socket.close(ignored);
  io.restart();
  while (!done && io.run_one() > 0) {
  }
  return net::error::timed_out;
}

// A plain TCP peer, for HTTP requests and hand-made WebSocket traffic.
class RawClient {
 public:
  error_code connect(std::uint16_t port, int receive_buffer = 0) {
    error_code ec;
    socket.open(tcp::v4(), ec);
    if (receive_buffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receive_buffer), ec);
    return run_bounded(io, socket, [&](auto h) { socket.async_connect({net::ip::address_v4::loopback(), port}, h); });
  }
  error_code write(std::string_view bytes) {
    return run_bounded(io, socket, [&](auto h) { net::async_write(socket, net::buffer(bytes), h); });
  }
  void shutdown_send() {
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
  }
  // Everything until the server closes; `ec` says how reading ended.
  std::string read_all(error_code* how = nullptr, std::chrono::milliseconds limit = kWait) {
    std::string data;
    const error_code ec = run_bounded(
        io, socket, [&](auto h) { net::async_read(socket, net::dynamic_buffer(data), h); }, limit);
    if (how) *how = ec;
    return data;
  }
  std::string read_until(std::string_view delimiter) {
    const error_code ec = run_bounded(io, socket, [&](auto h) {
      net::async_read_until(socket, net::dynamic_buffer(pending), std::string(delimiter), h);
    });
    if (ec) return {};
    const std::size_t at = pending.find(delimiter) + delimiter.size();
    std::string head = pending.substr(0, at);
    pending.erase(0, at);
    return head;
  }
  std::string read_exactly(std::size_t n) {
    if (pending.size() < n) {
      const error_code ec = run_bounded(io, socket, [&](auto h) {
        net::async_read(socket, net::dynamic_buffer(pending), net::transfer_at_least(n - pending.size()), h);
      });
      if (ec) return {};
    }
    std::string out = pending.substr(0, n);
    pending.erase(0, n);
    return out;
  }
  // Waits `gap` on this client's own clock: used only to split a request into two TCP
  // segments, never to wait for a result.
  void pause(std::chrono::milliseconds gap) {
    net::steady_timer timer(io, gap);
    run_bounded(io, socket, [&](auto h) { timer.async_wait(h); });
  }
  std::string local_address() const {
    auto ep = socket.local_endpoint();
    return ep.address().to_string() + ":" + std::to_string(ep.port());
  }

  net::io_context io;
  tcp::socket socket{io};
  std::string pending;
};

inline std::string upgrade_request(std::string_view extra_headers = "") {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         std::string(extra_headers) + "\r\n";
}

// The whole answer to `request` sent on a connection of its own whose sending side is then shut.
inline std::string http_exchange(std::uint16_t port, std::string_view request, std::string* peer = nullptr) {
  RawClient raw;
  if (raw.connect(port)) return "<no connection>";
  if (peer) *peer = raw.local_address();
  if (!request.empty() && raw.write(request)) return "<write failed>";
  raw.shutdown_send();
  return raw.read_all();
}

// Connects `raw` to the server and completes its WebSocket upgrade.
inline void upgrade(RawClient& raw, const ServerHarness& server) {
  ASSERT_FALSE(raw.connect(server.port));
  ASSERT_FALSE(raw.write(upgrade_request()));
  ASSERT_NE(raw.read_until("\r\n\r\n").find("101 Switching Protocols"), std::string::npos);
}

// A WebSocket client of our own on a plain socket, for tests that need no more than a text
// message each way, a close and a drop: it spares them Beast, which is slow to compile. It
// speaks what the server writes (unmasked frames, any of the three length forms, messages in
// pieces, pings) and masks what it sends, as a client must.
class PlainWsClient {
 public:
  // Fails unless the server switches protocols.
  error_code connect(std::uint16_t port, std::optional<std::string> origin = std::nullopt, int receive_buffer = 0) {
    if (error_code ec = raw_.connect(port, receive_buffer)) return ec;
    const std::string extra = origin ? "Origin: " + *origin + "\r\n" : "";
    if (error_code ec = raw_.write(upgrade_request(extra))) return ec;
    const std::string head = raw_.read_until("\r\n\r\n");
    if (!head.starts_with("HTTP/1.1 101 ")) return net::error::connection_refused;
    return {};
  }

  error_code send_text(std::string_view text) { return send_frame(kText, text); }
  // Sends a close frame (code 1000) and waits until the server closes too.
  error_code close() {
    if (error_code ec = send_frame(kClose, std::string_view("\x03\xe8", 2))) return ec;
    wait_closed();
    return last_error == net::error::timed_out ? last_error : error_code{};
  }
  // The next message, or nullopt once reading fails or the server closes (see `last_error`).
  std::optional<std::string> read(std::chrono::milliseconds limit = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string message;
    for (;;) {
      auto frame = read_frame(deadline);
      if (!frame) return std::nullopt;
      const auto [opcode, fin, payload] = std::move(*frame);
      if (opcode == kClose) {
        last_error = net::error::eof;
        return std::nullopt;
      }
      if (opcode == kPing) {
        send_frame(kPong, payload);
        continue;
      }
      if (opcode == kPong) continue;
      message += payload;
      if (fin) return message;
    }
  }
  // True when the server ends the connection (whatever the close code) within the wait.
  bool wait_closed() {
    while (read()) {
    }
    return last_error != net::error::timed_out;
  }
  void drop() {
    error_code ignored;
    raw_.socket.close(ignored);
  }

  error_code last_error;

 private:
  static constexpr unsigned char kText = 0x1, kClose = 0x8, kPing = 0x9, kPong = 0xA;

  struct Frame {
    unsigned char opcode;
    bool fin;
    std::string payload;
  };

  error_code send_frame(unsigned char opcode, std::string_view payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    const std::size_t n = payload.size();
    if (n < 126) {
      frame += static_cast<char>(0x80 | n);
    } else if (n <= 0xFFFF) {
      frame += static_cast<char>(0x80 | 126);
      for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
    } else {
      frame += static_cast<char>(0x80 | 127);
      for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
    }
    const std::array<char, 4> mask{'\x12', '\x34', '\x56', '\x78'};
    frame.append(mask.data(), mask.size());
    for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return raw_.write(frame);
  }

  // Exactly `n` more bytes, read until `deadline`; false (and `last_error` set) otherwise.
  bool take(std::size_t n, std::chrono::steady_clock::time_point deadline, std::string& out) {
    if (raw_.pending.size() < n) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      last_error = run_bounded(
          raw_.io, raw_.socket,
          [&](auto h) {
            net::async_read(raw_.socket, net::dynamic_buffer(raw_.pending),
                            net::transfer_at_least(n - raw_.pending.size()), h);
          },
          std::max(left, std::chrono::milliseconds(1)));
      if (last_error) return false;
    }
    out = raw_.pending.substr(0, n);
    raw_.pending.erase(0, n);
    return true;
  }

  std::optional<Frame> read_frame(std::chrono::steady_clock::time_point deadline) {
    std::string head, bytes;
    if (!take(2, deadline, head)) return std::nullopt;
    const auto first = static_cast<unsigned char>(head[0]);
    std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7F;
    if (length >= 126) {
      if (!take(length == 126 ? 2 : 8, deadline, bytes)) return std::nullopt;
      length = 0;
      for (char b : bytes) length = (length << 8) | static_cast<unsigned char>(b);
    }
    Frame frame{static_cast<unsigned char>(first & 0x0F), (first & 0x80) != 0, {}};
    if (!take(static_cast<std::size_t>(length), deadline, frame.payload)) return std::nullopt;
    return frame;
  }

  RawClient raw_;
};

inline std::string count_payload(std::uint64_t n) { return R"({"client_count":)" + std::to_string(n) + "}"; }

}  // namespace tarvelo::testing
