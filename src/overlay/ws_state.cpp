/*
 * Creates the shared status cells and copies them into a plain WsStatus.
 */
#include "overlay/ws_state.h"

namespace tarvelo {

std::shared_ptr<WsState> new_ws_state() { return std::make_shared<WsState>(); }

WsStatus read_ws_state(const WsState& state) {
  WsStatus status;
  // Loaded before the port, so that a true here means the port read next is the bound one.
  status.ready = state.ready.load();
  status.port = state.port.load();
  status.connected_clients = state.connected_clients.load();
  return status;
}

}  // namespace tarvelo
