#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "models/overlay_ports.h"
#include "models/ws_status.h"

namespace tarvelo {

// The overlay server's status: three independent lock-free cells. The server writes `port`
// before `ready`, so whoever sees `ready` true also sees the bound port.
// `port` holds the first port the server tries until the server listens.
struct WsState {
  std::atomic<bool> ready{false};
  std::atomic<std::uint16_t> port{kOverlayFirstPort};
  std::atomic<std::uint64_t> connected_clients{0};

  static_assert(std::atomic<bool>::is_always_lock_free);
  static_assert(std::atomic<std::uint16_t>::is_always_lock_free);
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
};

std::shared_ptr<WsState> new_ws_state();

// The three cells read one after the other, without a lock: the answer of get_ws_status.
WsStatus read_ws_state(const WsState& state);

}  // namespace tarvelo
