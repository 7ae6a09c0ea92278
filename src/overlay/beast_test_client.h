#pragma once

// Beast's own WebSocket client, for the overlay tests that need what the plain client of
// overlay/overlay_test_support.h does not speak (binary messages, pings, fragments sent, control
// frames watched). Beast is slow to compile: the client is compiled once, in
// overlay_test_support.cpp, and this header brings none of it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "overlay/overlay_test_support.h"

namespace tarvelo::testing {

// A WebSocket client on its own io_context, driven from the test thread.
class WsClient {
 public:
  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  error_code connect(std::uint16_t port, std::optional<std::string> origin = std::nullopt, int receive_buffer = 0);
  error_code send_text(std::string_view text, bool one_frame = true);
  error_code send_binary(std::string_view bytes);
  error_code ping();
  error_code close();
  // The next message, or nullopt once reading fails (see `last_error`).
  std::optional<std::string> read(std::chrono::milliseconds limit = kWait);
  // True when the server ends the connection (whatever the close code) within the wait.
  bool wait_closed();
  void drop();
  std::string local_address();
  // Called for each pong read while reading messages.
  void on_pong(std::function<void()> seen);

  error_code last_error;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace tarvelo::testing
