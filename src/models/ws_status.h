#pragma once
// The overlay server's status as answered to the front-end:
//   {"ready":true,"port":9876,"connected_clients":0}
// `connected_clients` keeps the snake_case key of the "ws:server-status" event, so the front-end
// reads both alike.

#include <cstdint>
#include <string>

#include "json/json_fwd.h"
#include "models/overlay_ports.h"

namespace tarvelo {

struct WsStatus {
  bool ready = false;
  std::uint16_t port = kOverlayFirstPort;
  std::uint64_t connected_clients = 0;

  bool operator==(const WsStatus&) const = default;
};

void write_ws_status(CompactWriter& writer, const WsStatus& status);
std::string ws_status_to_json(const WsStatus& status);

}  // namespace tarvelo
