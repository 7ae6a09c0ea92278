#pragma once

// The overlay server: one loopback port that serves the overlay page over HTTP and overlay
// messages over WebSocket. No Beast here: this header is included by the setup hook.

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/event_sink.h"
#include "models/overlay_ports.h"
#include "overlay/broadcaster.h"
#include "overlay/ws_state.h"

namespace boost::asio {
class io_context;
}

namespace tarvelo {

// Largest incoming WebSocket message, and so also the largest frame.
inline constexpr std::size_t kOverlayMessageMax = 1048576;

inline constexpr std::string_view kNoPortError = "Could not bind to any WebSocket port";

// Binds 127.0.0.1 on the first free port of `ports`, publishes it in `state`, emits
// "ws:server-status", and returns; connections are then accepted and served on `io` for as long
// as it runs. Fails (with kNoPortError) only when no port can be bound. `events` must outlive
// the work queued on `io`. `ports` is the fixed list except in tests, which may pass 0 for a
// port of the system's choosing. Once clients have gone and the channel has been quiet for a
// moment, `give_back_memory` is called on one of `io`'s threads: by default it gives the heap's
// free memory back to the system; tests pass their own.
std::expected<void, std::string> run_overlay_server(boost::asio::io_context& io,
                                                    std::shared_ptr<Broadcaster> broadcaster,
                                                    std::shared_ptr<WsState> state, EventSink& events,
                                                    std::span<const std::uint16_t> ports = kOverlayPorts,
                                                    std::function<void()> give_back_memory = nullptr);

}  // namespace tarvelo
