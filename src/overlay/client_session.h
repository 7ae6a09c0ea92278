#pragma once

// The overlay server's WebSocket client session, for the connection code of overlay_server.cpp,
// which hands it an admitted connection with the head of its upgrade request:
//
//   start_client_session(std::move(socket), std::move(receiver), std::move(admission), shared, head);
//
// The session answers the handshake, then turns the client's messages into events and the
// channel's broadcasts into frames until the client goes. Asio only here: the session's unit is
// the one that includes Beast, which is slow to compile.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/event_sink.h"
#include "overlay/admission.h"
#include "overlay/broadcaster.h"

namespace tarvelo {

// A WebSocket request head is read whole for its origin; past this size the client is not
// allowed to make the server hold more.
inline constexpr std::size_t kHandshakeHeadMax = std::size_t{16} * 1024;

// Wakes the sessions that wait for a broadcast (see client_session.cpp).
class Wakeups;
std::shared_ptr<Wakeups> make_wakeups(boost::asio::any_io_executor io);

// What every connection and session of one server shares.
struct ServerShared {
  std::shared_ptr<Broadcaster> broadcaster;
  std::shared_ptr<std::atomic<std::uint64_t>> clients;
  EventSink& events;
  std::uint16_t port;
  std::shared_ptr<Wakeups> wakeups;
  // A client has gone, or a broadcast reached nobody: memory may be given back soon.
  std::function<void()> memory_freed;
};

// {"client_count":n}
std::string client_count_payload(std::uint64_t n);

// Shuts both directions and closes, ignoring errors: the peer sees the end at once.
void close_socket(boost::asio::ip::tcp::socket& socket);

// `head` is the whole request head, already taken off the socket; a head that is not a valid
// request still ends as a failed handshake, counted out as every admitted client is.
void start_client_session(boost::asio::ip::tcp::socket socket, std::unique_ptr<BroadcastReceiver> receiver,
                          Admission admission, std::shared_ptr<const ServerShared> shared, std::string_view head);

}  // namespace tarvelo
