#pragma once

// Test-only helpers for the overlay server: a running server on a private io_context, an
// event sink that records, the console captured, and loopback clients whose every wait is
// bounded. Asio only: the tests that need Beast's own client take overlay/beast_test_client.h.
// The clients' and the harness's work is compiled once, in plain_clients_test_support.cpp:
// Asio's asynchronous operations are slow to compile, and every overlay test includes this.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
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
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Straight to the real standard output, past the capture.
  void show(std::string_view text) const;

  std::string out() const { return read(0); }
  std::string err() const { return read(1); }

 private:
  std::string read(int i) const;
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

  explicit ServerHarness(unsigned threads = 2);
  ~ServerHarness();
  ServerHarness(const ServerHarness&) = delete;
  ServerHarness& operator=(const ServerHarness&) = delete;

  std::expected<void, std::string> start(std::span<const std::uint16_t> ports = kAnyPort);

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
  error_code connect(std::uint16_t port, int receive_buffer = 0);
  error_code write(std::string_view bytes);
  void shutdown_send();
  // Everything until the server closes; `ec` says how reading ended.
  std::string read_all(error_code* how = nullptr, std::chrono::milliseconds limit = kWait);
  std::string read_until(std::string_view delimiter);
  std::string read_exactly(std::size_t n);
  // Waits `gap` on this client's own clock: used only to split a request into two TCP
  // segments, never to wait for a result.
  void pause(std::chrono::milliseconds gap);
  std::string local_address() const;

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
std::string http_exchange(std::uint16_t port, std::string_view request, std::string* peer = nullptr);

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
  error_code connect(std::uint16_t port, std::optional<std::string> origin = std::nullopt, int receive_buffer = 0);
  error_code send_text(std::string_view text);
  // Sends a close frame (code 1000) and waits until the server closes too.
  error_code close();
  // The next message, or nullopt once reading fails or the server closes (see `last_error`).
  std::optional<std::string> read(std::chrono::milliseconds limit = kWait);
  // True when the server ends the connection (whatever the close code) within the wait.
  bool wait_closed();
  void drop();

  error_code last_error;

 private:
  static constexpr unsigned char kText = 0x1, kClose = 0x8, kPing = 0x9, kPong = 0xA;

  struct Frame {
    unsigned char opcode;
    bool fin;
    std::string payload;
  };

  error_code send_frame(unsigned char opcode, std::string_view payload);
  // Exactly `n` more bytes, read until `deadline`; false (and `last_error` set) otherwise.
  bool take(std::size_t n, std::chrono::steady_clock::time_point deadline, std::string& out);
  std::optional<Frame> read_frame(std::chrono::steady_clock::time_point deadline);

  RawClient raw_;
};

inline std::string count_payload(std::uint64_t n) { return R"({"client_count":)" + std::to_string(n) + "}"; }

}  // namespace tarvelo::testing
