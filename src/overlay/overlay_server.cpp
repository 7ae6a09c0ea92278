// The overlay server's connection code: the listener, and the connection that tells an HTTP
// request from a WebSocket upgrade and answers, refuses or admits it, within the limits of
// connection_limits.h. Asio only: the admitted client's session (client_session.cpp) is the unit
// that includes Beast. What needs no network lives beside them: the answers (http_responder),
// the request rules (overlay_rules), the client count (admission) and the frame heads
// (ws_frame_head).
#include "overlay/overlay_server.h"

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "core/console.h"
#include "overlay/admission.h"
#include "overlay/client_session.h"
#include "overlay/connection_limits.h"
#include "overlay/http_responder.h"
#include "overlay/overlay_rules.h"

namespace tarvelo {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Once a request's first bytes are in, how long the rest of a split head is waited for before
// the request is judged on what has arrived.
constexpr auto kHeadWait = 2s;
// A failing accept (out of descriptors, for one) is retried after this pause.
constexpr auto kAcceptRetry = 100ms;
// With every place for connections taken, how often the listener looks again in case the
// connection asked to make room did not (one that had just sent its head).
constexpr auto kRoomRecheck = 1s;
// How long an HTTP answer may wait for the client to take it.
constexpr auto kAnswerWait = 10s;
// After an HTTP answer, what the client still sends is read and dropped for at most this long
// and this much, so that closing with unread bytes does not reset the connection and destroy
// the answer in flight.
constexpr auto kDrainWait = 1s;
constexpr std::size_t kDrainMax = std::size_t{1024} * 1024;
// How long the channel must have carried no broadcast before freed memory is given back.
constexpr auto kQuietBeforeGivingBack = 1s;

std::string peer_text(const tcp::endpoint& ep) { return ep.address().to_string() + ":" + std::to_string(ep.port()); }

// True once the peer has shut its sending side: nothing more will arrive after what is buffered.
bool peer_finished_sending(tcp::socket& socket) {
  pollfd p{socket.native_handle(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The program keeps the memory it frees for its next call (see retain_freed_memory), and the
// heap gives back only what lies at its top. When a client goes, cut off for lagging or not,
// what waited for it (up to the byte budget of style messages with their fonts) is no call that
// comes again, nor is what a broadcast for nobody took (a storm's messages after its last client
// was cut off, and the commands that made them). That is given back once the channel has carried
// no broadcast for a moment: not in the middle of a storm, whose next message would take the
// pages again, and not only when some later client leaves.
class MemoryReturn : public std::enable_shared_from_this<MemoryReturn> {
 public:
  MemoryReturn(net::io_context& io, std::shared_ptr<const Broadcaster> channel, std::function<void()> give_back)
      : strand_(net::make_strand(io)),
        timer_(strand_),
        channel_(std::move(channel)),
        give_back_(std::move(give_back)) {}

  // From any thread: a client has gone, or a broadcast reached nobody.
  void freed() {
    net::post(strand_, [self = shared_from_this()] {
      self->sends_seen_ = self->channel_->sends();
      if (self->waiting_)
        self->freed_while_waiting_ = true;
      else
        self->wait_for_quiet();
    });
  }

 private:
  void wait_for_quiet() {
    waiting_ = true;
    freed_while_waiting_ = false;
    timer_.expires_after(kQuietBeforeGivingBack);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec) return;
      const std::uint64_t sends = self->channel_->sends();
      if (self->freed_while_waiting_ || sends != self->sends_seen_) {
        self->sends_seen_ = sends;
        return self->wait_for_quiet();
      }
      self->waiting_ = false;
      self->give_back_();
    });
  }

  net::strand<net::io_context::executor_type> strand_;
  net::steady_timer timer_;
  std::shared_ptr<const Broadcaster> channel_;
  std::function<void()> give_back_;
  std::uint64_t sends_seen_ = 0;
  bool waiting_ = false;
  bool freed_while_waiting_ = false;
};

// One accepted connection until it is answered over HTTP, refused, or handed to a session. It
// holds a place among the pending connections until then.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::string peer, std::shared_ptr<const ServerShared> shared)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        peer_(std::move(peer)),
        shared_(std::move(shared)),
        head_deadline_(Clock::now() + kRequestHeadDeadline) {}

  void start(PendingConnections::Place place) {
    place_ = std::move(place);
    error_code ec;
    socket_.non_blocking(true, ec);
    if (ec) return fail();
    wait_for_bytes(head_deadline_, [self = shared_from_this()] {
      self->first_bytes_at_ = Clock::now();
      self->peek_until(kOverlayPeekBytes, std::min(self->first_bytes_at_ + kHeadWait, self->head_deadline_),
                       [self](std::size_t n) { self->classify(n); });
    });
  }

  // From any thread: every place is taken and this connection, the oldest still waiting for its
  // head, gives its own back.
  void evict() {
    net::post(socket_.get_executor(), [self = shared_from_this()] {
      if (!self->head_received_) self->fail();
    });
  }

 private:
  // Waits until more bytes than those peeked at have come, the peer shuts or fails, or
  // `deadline` passes, then calls `next`; a connection closed meanwhile ends there.
  template <class Next>
  void wait_for_bytes(Clock::time_point deadline, Next next) {
    timer_.expires_at(deadline);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec && self->waiting_for_more_) self->socket_.cancel();
    });
    waiting_for_more_ = true;
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this(), next = std::move(next)](error_code ec) mutable {
                         self->waiting_for_more_ = false;
                         self->timer_.cancel();
                         if (self->closed_) return;
                         // Cancelled by the deadline: the next look sees it has passed.
                         if (ec && ec != net::error::operation_aborted) return self->fail();
                         next();
                       });
  }

  // Looks at up to `limit` bytes without taking them, again each time more have come, until
  // they hold a whole request head, fill `limit`, the peer stops sending or `deadline` passes;
  // then calls `done` with the number of bytes in `peeked_`.
  template <class Done>
  void peek_until(std::size_t limit, Clock::time_point deadline, Done done) {
    peeked_.resize(limit);
    error_code ec;
    const std::size_t n = socket_.receive(net::buffer(peeked_), tcp::socket::message_peek, ec);
    if (ec && ec != net::error::eof && ec != net::error::would_block) return fail();
    const std::string_view seen(peeked_.data(), ec ? 0 : n);
    const bool enough = ec == net::error::eof || (!seen.empty() && request_head_complete(seen)) ||
                        seen.size() >= limit || peer_finished_sending(socket_) || Clock::now() >= deadline;
    if (enough) {
      peeked_.resize(seen.size());
      // What reads the connection from here on wants every byte as it comes.
      if (socket_.set_option(net::socket_base::receive_low_watermark(1), ec)) return fail();
      return done(seen.size());
    }
    // Readiness is level-triggered and the peeked bytes stay unread, so the socket is told to
    // report ready only once more than these are in (or the peer shuts or fails): a head that
    // stops halfway then costs nothing for as long as it waits.
    if (socket_.set_option(net::socket_base::receive_low_watermark(static_cast<int>(seen.size() + 1)), ec))
      return fail();
    wait_for_bytes(deadline, [self = shared_from_this(), limit, deadline, done = std::move(done)]() mutable {
      self->peek_until(limit, deadline, std::move(done));
    });
  }

  void classify(std::size_t n) {
    // Nothing sent within the time for a whole head: the connection only held a descriptor.
    if (n == 0 && Clock::now() >= head_deadline_) return fail();
    if (is_websocket_request(std::string_view(peeked_.data(), n)))
      peek_until(kHandshakeHeadMax, head_deadline_, [self = shared_from_this()](std::size_t m) { self->admit(m); });
    else
      peek_until(kOverlayHttpRequestBytes, std::min(first_bytes_at_ + kHeadWait, head_deadline_),
                 [self = shared_from_this()](std::size_t) { self->respond_http(); });
  }

  // The end of a connection that was not handed to a session: its descriptor and its place
  // are given back.
  void close() {
    closed_ = true;
    timer_.cancel();
    close_socket(socket_);
    place_.release();
  }

  // The one way a connection ends before it is answered or handed to a session. A WebSocket
  // client refused for `refusal` is named on the console; a failed step, or a head that did not
  // come in time, ends the connection without a word: nothing was counted in, and the peer sees
  // the close.
  void fail(std::string_view refusal = {}) {
    if (!refusal.empty()) console_err("[WS] Rejected connection from " + peer_ + " (" + std::string(refusal) + ")");
    close();
  }

  // --- WebSocket admission ---

  void admit(std::size_t n) {
    const std::string_view head(peeked_.data(), n);
    if (!request_head_complete(head) && n < kHandshakeHeadMax && !peer_finished_sending(socket_)) return fail();
    head_received_ = true;
    place_.head_received();
    const std::optional<std::string> origin = request_origin(head);
    if (!is_allowed_origin(origin)) return fail("forbidden origin: " + origin_debug_form(origin));
    std::uint64_t number = 0;
    std::optional<Admission> admission = Admission::try_admit(shared_->clients, number);
    if (!admission) return fail("max clients reached: " + std::to_string(kMaxOverlayClients));
    console_out("New WebSocket connection from: " + peer_ + " (total: " + std::to_string(number) + ")");
    // Subscribed before the event, so that what the front-end broadcasts in answer reaches
    // this client once its session runs.
    std::unique_ptr<BroadcastReceiver> receiver = shared_->broadcaster->subscribe();
    shared_->events.emit("ws:client-connected", client_count_payload(number));

    // Take the head off the connection (only the head: what follows belongs to the protocol).
    const std::size_t head_end = head_length(head);
    error_code read_ec;
    net::read(socket_, net::buffer(peeked_.data(), head_end), read_ec);

    socket_.non_blocking(false, read_ec);
    closed_ = true;
    timer_.cancel();
    start_client_session(std::move(socket_), std::move(receiver), std::move(*admission), shared_,
                         std::string_view(peeked_.data(), head_end));
    place_.release();
  }

  // Bytes up to and including the empty line that ends the head; all of them when it has none.
  static std::size_t head_length(std::string_view bytes) {
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') return i + 2;
      if (i + 2 < bytes.size() && bytes[i + 1] == '\r' && bytes[i + 2] == '\n') return i + 3;
    }
    return bytes.size();
  }

  // --- HTTP ---

  void respond_http() {
    head_received_ = true;
    place_.head_received();
    peeked_.resize(kOverlayHttpRequestBytes);
    // One read: the request is what it delivers (the bytes peeked at are still there).
    socket_.async_read_some(net::buffer(peeked_), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec && ec != net::error::eof) return self->fail();
      const RequestTarget target = request_target(std::string_view(self->peeked_.data(), ec ? 0 : n));
      console_out("[HTTP] " + self->peer_ + " - " + target.path);
      self->answer_ = http_answer(target, self->shared_->port);
      // A client that does not take its answer gives its place back all the same.
      self->timer_.expires_after(kAnswerWait);
      self->timer_.async_wait([self](error_code ec) {
        if (!ec) self->fail();
      });
      net::async_write(self->socket_, net::buffer(self->answer_), [self](error_code ec, std::size_t) {
        if (ec) return self->fail();
        self->finish_http();
      });
    });
  }

  void finish_http() {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    timer_.expires_after(kDrainWait);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close();
    });
    drain();
  }

  void drain() {
    peeked_.resize(kOverlayHttpRequestBytes);
    socket_.async_read_some(net::buffer(peeked_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kDrainMax) return self->close();
      self->drain();
    });
  }

  tcp::socket socket_;
  net::steady_timer timer_;
  std::string peer_;
  std::shared_ptr<const ServerShared> shared_;
  PendingConnections::Place place_;
  const Clock::time_point head_deadline_;
  Clock::time_point first_bytes_at_;
  bool waiting_for_more_ = false;
  bool head_received_ = false;
  bool closed_ = false;
  std::string peeked_;
  std::string answer_;
  std::size_t drained_ = 0;
};

// Accepts one connection at a time, on a strand of its own, while a place for it is free.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, tcp::acceptor acceptor, std::shared_ptr<const ServerShared> shared)
      : io_(io),
        strand_(net::make_strand(io)),
        acceptor_(std::move(acceptor)),
        retry_(strand_),
        shared_(std::move(shared)),
        pending_(std::make_shared<PendingConnections>()) {}

  void accept_next() {
    if (!pending_->wait_for_room([weak = weak_from_this()] {
          if (auto self = weak.lock()) net::post(self->strand_, [self] { self->retry_.cancel(); });
        })) {
      // Woken early by the place given back; the pause only bounds the wait.
      retry_.expires_after(kRoomRecheck);
      retry_.async_wait([self = shared_from_this()](error_code) { self->accept_next(); });
      return;
    }
    pending_socket_.emplace(net::make_strand(io_));
    acceptor_.async_accept(
        *pending_socket_, peer_,
        net::bind_executor(strand_, [self = shared_from_this()](error_code ec) { self->on_accept(ec); }));
  }

 private:
  void on_accept(error_code ec) {
    if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) return;
    if (ec) {
      // The server keeps its port and says it is ready: it must keep accepting.
      console_err("WebSocket accept error: " + ec.message());
      retry_.expires_after(kAcceptRetry);
      retry_.async_wait([self = shared_from_this()](error_code) { self->accept_next(); });
      return;
    }
    auto connection = std::make_shared<Connection>(std::move(*pending_socket_), peer_text(peer_), shared_);
    connection->start(pending_->take([weak = std::weak_ptr(connection)] {
      if (auto c = weak.lock()) c->evict();
    }));
    accept_next();
  }

  net::io_context& io_;
  net::strand<net::io_context::executor_type> strand_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
  std::shared_ptr<const ServerShared> shared_;
  std::shared_ptr<PendingConnections> pending_;
  std::optional<tcp::socket> pending_socket_;
  tcp::endpoint peer_;
};

std::optional<tcp::acceptor> bind_loopback(net::io_context& io, std::uint16_t port, error_code& ec) {
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
  if (acceptor.open(endpoint.protocol(), ec)) return std::nullopt;
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec)) return std::nullopt;
  if (acceptor.bind(endpoint, ec)) return std::nullopt;
  if (acceptor.listen(net::socket_base::max_listen_connections, ec)) return std::nullopt;
  return acceptor;
}

}  // namespace

std::expected<void, std::string> run_overlay_server(net::io_context& io, std::shared_ptr<Broadcaster> broadcaster,
                                                    std::shared_ptr<WsState> state, EventSink& events,
                                                    std::span<const std::uint16_t> ports,
                                                    std::function<void()> give_back_memory) {
  std::optional<tcp::acceptor> acceptor;
  for (std::uint16_t port : ports) {
    error_code ec;
    acceptor = bind_loopback(io, port, ec);
    if (acceptor) break;
    console_err("Port " + std::to_string(port) + " unavailable: " + ec.message());
  }
  if (!acceptor) return std::unexpected(std::string(kNoPortError));

  const std::uint16_t port = acceptor->local_endpoint().port();
  const std::string port_text = std::to_string(port);
  console_out("WebSocket + HTTP overlay server listening on ws://127.0.0.1:" + port_text +
              " and http://127.0.0.1:" + port_text + "/trvl");
  state->port.store(port);
  state->ready.store(true);
  events.emit("ws:server-status", R"({"connected_clients":0,"port":)" + port_text + "}");

  std::atomic<std::uint64_t>* const clients = &state->connected_clients;
  if (!give_back_memory) give_back_memory = [] { ::malloc_trim(0); };
  auto memory_return = std::make_shared<MemoryReturn>(io, broadcaster, std::move(give_back_memory));
  auto memory_freed = [weak = std::weak_ptr(memory_return)] {
    if (auto memory = weak.lock()) memory->freed();
  };
  broadcaster->on_sent_to_none(memory_freed);
  auto shared = std::make_shared<const ServerShared>(
      ServerShared{std::move(broadcaster), std::shared_ptr<std::atomic<std::uint64_t>>(std::move(state), clients),
                   events, port, make_wakeups(io.get_executor()), [memory_return] { memory_return->freed(); }});
  std::make_shared<Listener>(io, std::move(*acceptor), std::move(shared))->accept_next();
  return {};
}

}  // namespace tarvelo
