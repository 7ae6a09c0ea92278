// The overlay server's network code: the listener, the connection that tells an HTTP request
// from a WebSocket upgrade and answers or admits it, and the WebSocket client session. The only
// translation unit that includes Beast: it is slow to compile, so nothing else should need it.
// What needs no network lives beside it: the answers (http_responder), the request rules
// (overlay_rules), the client count (admission) and the frame heads (ws_frame_head).
#include "overlay/overlay_server.h"

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket.hpp>

#include "core/console.h"
#include "overlay/admission.h"
#include "overlay/http_responder.h"
#include "overlay/net_names.h"
#include "overlay/overlay_rules.h"
#include "overlay/remote_command.h"
#include "overlay/ws_frame_head.h"

namespace tarvelo {
namespace {

using namespace net_names;
using namespace std::chrono_literals;

// A WebSocket request head is read whole for its origin; past this size the client is not
// allowed to make the server hold more.
constexpr std::size_t kHandshakeHeadMax = std::size_t{16} * 1024;
// Once a request's first bytes are in, how long the rest of a split head is waited for before
// the request is judged on what has arrived.
constexpr auto kHeadWait = 2s;
// A failing accept (out of descriptors, for one) is retried after this pause.
constexpr auto kAcceptRetry = 100ms;
// After an HTTP answer, what the client still sends is read and dropped for at most this long
// and this much, so that closing with unread bytes does not reset the connection and destroy
// the answer in flight.
constexpr auto kDrainWait = 1s;
constexpr std::size_t kDrainMax = std::size_t{1024} * 1024;
// How long the channel must have carried no broadcast before freed memory is given back.
constexpr auto kQuietBeforeGivingBack = 1s;

class Wakeups;
class MemoryReturn;

struct ServerShared {
  std::shared_ptr<Broadcaster> broadcaster;
  std::shared_ptr<std::atomic<std::uint64_t>> clients;
  EventSink& events;
  std::uint16_t port;
  std::shared_ptr<Wakeups> wakeups;
  std::shared_ptr<MemoryReturn> memory_return;
};

std::string peer_text(const tcp::endpoint& ep) { return ep.address().to_string() + ":" + std::to_string(ep.port()); }

std::string client_count_payload(std::uint64_t n) { return R"({"client_count":)" + std::to_string(n) + "}"; }

void close_socket(tcp::socket& socket) {
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

// True once the peer has shut its sending side: nothing more will arrive after what is buffered.
bool peer_finished_sending(tcp::socket& socket) {
  pollfd p{socket.native_handle(), POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The client's TCP socket as the WebSocket stream's next layer. Two writers share it: Beast
// (the handshake answer, pongs, the close frame) and the session's batches of broadcast frames.
// One write runs at a time and each runs to its end, so neither writer's bytes can land inside
// a frame of the other's. Used on the session's strand only. Every write Beast starts ends in a
// handler that owns the session (and so this), and nothing here is touched after calling it.
class FrameSocket {
 public:
  using executor_type = tcp::socket::executor_type;

  explicit FrameSocket(tcp::socket socket) : socket_(std::move(socket)) {}

  executor_type get_executor() noexcept { return socket_.get_executor(); }
  tcp::socket& next_layer() noexcept { return socket_; }
  const tcp::socket& next_layer() const noexcept { return socket_; }

  template <class MutableBuffers, class Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    socket_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  // Beast's writes (at most one at a time), after the batch in flight if there is one.
  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    beast_buffers_.clear();
    for (net::const_buffer b : beast::buffers_range_ref(buffers)) beast_buffers_.push_back(b);
    beast_done_ = std::forward<Handler>(handler);
    if (!busy_) write_beast();
  }

  // Called whenever one of Beast's writes has ended: the socket may be free for a batch.
  void on_free(std::function<void()> resume) { on_free_ = std::move(resume); }
  bool busy() const { return busy_; }

  // Writes all of `buffers` (which must outlive the write) with as few system calls as the
  // kernel allows, then calls `done(ec)`. Only while not busy.
  template <class Done>
  void write_batch(std::span<const net::const_buffer> buffers, Done done) {
    busy_ = true;
    net::async_write(socket_, buffers, [this, done = std::move(done)](error_code ec, std::size_t) mutable {
      busy_ = false;
      if (beast_done_) write_beast();
      done(ec);
    });
  }

 private:
  void write_beast() {
    busy_ = true;
    net::async_write(socket_, std::span<const net::const_buffer>(beast_buffers_), [this](error_code ec, std::size_t n) {
      busy_ = false;
      auto handler = std::exchange(beast_done_, nullptr);
      if (on_free_) on_free_();
      handler(ec, n);
    });
  }

  tcp::socket socket_;
  bool busy_ = false;
  std::vector<net::const_buffer> beast_buffers_;
  std::move_only_function<void(error_code, std::size_t)> beast_done_;
  std::function<void()> on_free_;
};

// How Beast ends a connection it closes, applied to the socket under the frame layer.
template <class Handler>
void async_teardown(beast::role_type role, FrameSocket& socket, Handler&& handler) {
  websocket::async_teardown(role, socket.next_layer(), std::forward<Handler>(handler));
}

// Messages that wait for one client go out together in one write, up to this many frames (two
// buffers each, within the 64 a gathered write of Asio takes) or about this many bytes.
constexpr std::size_t kBatchFrames = 32;
constexpr std::size_t kBatchBytes = std::size_t{64} * 1024;

class ClientSession;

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

// A WebSocket handshake request, or the error that kept its head from being one.
using HandshakeRequest = std::expected<http::request<http::empty_body>, error_code>;

// Wakes the sessions that wait for a broadcast with one hand-over to the server's threads for
// all of them, whatever the number of clients: the sending thread only adds each to a list.
class Wakeups : public std::enable_shared_from_this<Wakeups> {
 public:
  explicit Wakeups(net::any_io_executor io) : io_(std::move(io)) {}

  void add(std::weak_ptr<ClientSession> session) {
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = waiting_.empty();
      waiting_.push_back(std::move(session));
    }
    if (first) net::post(io_, [self = shared_from_this()] { self->run(); });
  }

 private:
  void run();

  net::any_io_executor io_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<ClientSession>> waiting_;
};

// An admitted WebSocket client: the handshake, then a read task (remote commands become events)
// and a write task (broadcasts become text frames) until either ends. Every handler runs on the
// connection's strand.
class ClientSession : public std::enable_shared_from_this<ClientSession> {
  static constexpr std::string_view kHandshakeFailed = "WebSocket handshake error: ";
  static constexpr std::string_view kReadFailed = "[WS] Error: ";
  static constexpr std::string_view kSilent = "";

 public:
  ClientSession(tcp::socket socket, std::unique_ptr<BroadcastReceiver> receiver, Admission admission,
                std::shared_ptr<const ServerShared> shared)
      : ws_(std::move(socket)),
        receiver_(std::move(receiver)),
        admission_(std::move(admission)),
        shared_(std::move(shared)) {
    batch_.reserve(kBatchFrames);
    heads_.reserve(kBatchFrames);
    buffers_.reserve(2 * kBatchFrames);
  }

  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // Answers the handshake `request`; a head that never became a valid request (its parse
  // error in place of the request) still ends as a failed handshake.
  void start(HandshakeRequest request) {
    // A client cut off for the bytes that wait for it may never finish the write in flight:
    // the session ends at once, which gives back the message it holds too.
    receiver_->on_cut_off([weak = weak_from_this()] {
      if (auto self = weak.lock()) net::post(self->ws_.get_executor(), [self] { self->fail({}, kSilent); });
    });
    if (!request) return fail(request.error(), kHandshakeFailed);
    request_ = std::move(*request);
    // Each broadcast goes out when it is sent, not held back to be merged with the next.
    error_code ignored;
    socket().set_option(tcp::no_delay(true), ignored);
    ws_.read_message_max(kOverlayMessageMax);
    // Overlay clients may stay idle for a whole set: no handshake, idle or ping time-outs.
    ws_.set_option(
        websocket::stream_base::timeout{websocket::stream_base::none(), websocket::stream_base::none(), false});
    ws_.async_accept(request_, [self = shared_from_this()](error_code ec) { self->on_handshake(ec); });
  }

  // From a thread of the server, outside the strand: the channel has something for this client.
  // Posted, not run here, so that every thread of the server takes a share of the clients.
  void resume() {
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->write_next(); });
  }

 private:
  tcp::socket& socket() { return ws_.next_layer().next_layer(); }

  void on_handshake(error_code ec) {
    if (ec) return fail(ec, kHandshakeFailed);
    ws_.next_layer().on_free([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->write_next();
    });
    read_next();
    write_next();
  }

  void read_next() {
    ws_.async_read(read_buffer_, [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
  }

  void on_read(error_code ec) {
    if (ended_) return;
    if (ec) return fail(ec, kReadFailed);
    if (ws_.got_text()) {
      if (auto action = remote_action_for(beast::buffers_to_string(read_buffer_.data()))) {
        console_out(action->console_line);
        shared_->events.emit(action->event, std::move(action->payload_json));
      }
    }
    read_buffer_.consume(read_buffer_.size());
    read_next();
  }

  // Everything that waits for this client goes out in one write; the next write starts when it
  // has ended. Nothing is written once Beast has begun to close the connection.
  void write_next() {
    if (ended_ || ws_.next_layer().busy() || !ws_.is_open()) return;
    // Too far behind to be caught up: the client is cut off and may reconnect.
    if (lagged_) return fail({}, kSilent);
    take_batch();
    if (batch_.empty()) {
      if (lagged_) return fail({}, kSilent);
      auto wake = [weak = weak_from_this(), wakeups = shared_->wakeups] { wakeups->add(weak); };
      if (!receiver_->wake_on_send(std::move(wake))) write_next();
      return;
    }
    for (std::size_t i = 0; i < batch_.size(); ++i) {
      heads_.push_back(text_frame_head(batch_[i]->size()));
      buffers_.emplace_back(heads_[i].bytes.data(), heads_[i].size);
      buffers_.emplace_back(batch_[i]->data(), batch_[i]->size());
    }
    ws_.next_layer().write_batch(buffers_, [self = shared_from_this()](error_code ec) {
      self->batch_.clear();
      self->heads_.clear();
      self->buffers_.clear();
      if (ec)
        self->fail(ec, kSilent);
      else
        self->write_next();
    });
  }

  // Takes what waits, up to one batch. A lag is noted, and ends the session once the messages
  // taken before it are written.
  void take_batch() {
    std::size_t bytes = 0;
    while (batch_.size() < kBatchFrames && bytes < kBatchBytes) {
      BroadcastReceiver::Received next = receiver_->try_receive();
      if (next.status == BroadcastReceiver::Status::empty) return;
      if (next.status == BroadcastReceiver::Status::lagged) {
        lagged_ = true;
        return;
      }
      bytes += next.text->size();
      batch_.push_back(std::move(next.text));
    }
  }

  // The one way a session ends, whichever of its steps fails first (the other task is then
  // stopped by the closed connection). `what` begins the console's error line; with kSilent
  // there is none, for a failed write or a client cut off for lagging (by messages or bytes). A read that meets the
  // client's close frame is a disconnection, not an error. Then the connection is closed and
  // the client's place given back, once.
  void fail(error_code ec, std::string_view what) {
    if (ended_) return;
    ended_ = true;
    if (ec == websocket::error::closed)
      console_out("[WS] Client disconnected");
    else if (!what.empty())
      console_err(std::string(what) + ec.message());
    receiver_.reset();
    close_socket(socket());
    if (auto remaining = admission_.release()) {
      console_out("Client disconnected (remaining: " + std::to_string(*remaining) + ")");
      shared_->events.emit("ws:client-disconnected", client_count_payload(*remaining));
    }
    shared_->memory_return->freed();
  }

  websocket::stream<FrameSocket> ws_;
  std::unique_ptr<BroadcastReceiver> receiver_;
  Admission admission_;
  std::shared_ptr<const ServerShared> shared_;
  http::request<http::empty_body> request_;
  beast::flat_buffer read_buffer_;
  // The batch in flight: the texts (held until written), their frame heads and the buffers.
  std::vector<std::shared_ptr<const std::string>> batch_;
  std::vector<FrameHead> heads_;
  std::vector<net::const_buffer> buffers_;
  bool lagged_ = false;
  bool ended_ = false;
};

void Wakeups::run() {
  std::vector<std::weak_ptr<ClientSession>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(waiting_);
  }
  for (auto& weak : ready)
    if (auto session = weak.lock()) session->resume();
}

// One accepted connection until it is answered over HTTP, refused, or handed to a session.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, std::string peer, std::shared_ptr<const ServerShared> shared)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        peer_(std::move(peer)),
        shared_(std::move(shared)) {}

  void start() {
    error_code ec;
    socket_.non_blocking(true, ec);
    if (ec) return fail();
    // No time limit for the first byte: an idle connection is held until its peer acts.
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
      if (ec) return self->fail();
      self->first_bytes_at_ = std::chrono::steady_clock::now();
      self->peek_until(kOverlayPeekBytes, true, [self](std::size_t n) { self->classify(n); });
    });
  }

 private:
  // Looks at up to `limit` bytes without taking them, again each time more have come, until
  // they hold a whole request head, fill `limit`, the peer stops sending or (when `bounded`)
  // kHeadWait has passed since the first bytes; then calls `done` with the number of bytes in
  // `peeked_`.
  template <class Done>
  void peek_until(std::size_t limit, bool bounded, Done done) {
    peeked_.resize(limit);
    error_code ec;
    const std::size_t n = socket_.receive(net::buffer(peeked_), tcp::socket::message_peek, ec);
    if (ec && ec != net::error::eof && ec != net::error::would_block) return fail();
    const std::string_view seen(peeked_.data(), ec ? 0 : n);
    const bool enough = ec == net::error::eof || (!seen.empty() && request_head_complete(seen)) ||
                        seen.size() >= limit || peer_finished_sending(socket_) ||
                        (bounded && std::chrono::steady_clock::now() - first_bytes_at_ >= kHeadWait);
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
    if (bounded) {
      timer_.expires_at(first_bytes_at_ + kHeadWait);
      timer_.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec && self->waiting_for_more_) self->socket_.cancel();
      });
    }
    waiting_for_more_ = true;
    socket_.async_wait(tcp::socket::wait_read,
                       [self = shared_from_this(), limit, bounded, done = std::move(done)](error_code ec) mutable {
                         self->waiting_for_more_ = false;
                         // Cancelled by the deadline: the next look sees it has passed.
                         if (ec && ec != net::error::operation_aborted) return self->fail();
                         self->timer_.cancel();
                         self->peek_until(limit, bounded, std::move(done));
                       });
  }

  void classify(std::size_t n) {
    if (is_websocket_request(std::string_view(peeked_.data(), n)))
      peek_until(kHandshakeHeadMax, false, [self = shared_from_this()](std::size_t m) { self->admit(m); });
    else
      peek_until(kOverlayHttpRequestBytes, true, [self = shared_from_this()](std::size_t) { self->respond_http(); });
  }

  // The one way a connection ends before it is answered or handed to a session. A WebSocket
  // client refused for `refusal` is named on the console; a failed step ends the connection
  // without a word: nothing was counted in, and the peer sees the close.
  void fail(std::string_view refusal = {}) {
    if (!refusal.empty()) console_err("[WS] Rejected connection from " + peer_ + " (" + std::string(refusal) + ")");
    close_socket(socket_);
  }

  // --- WebSocket admission ---

  void admit(std::size_t n) {
    const std::string_view head(peeked_.data(), n);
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
    HandshakeRequest request = parse_head(head.substr(0, head_end));
    error_code read_ec;
    net::read(socket_, net::buffer(peeked_.data(), head_end), read_ec);

    socket_.non_blocking(false, read_ec);
    std::make_shared<ClientSession>(std::move(socket_), std::move(receiver), std::move(*admission), shared_)
        ->start(std::move(request));
  }

  // The handshake request that `head` holds, or why it holds none.
  static HandshakeRequest parse_head(std::string_view head) {
    http::request_parser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kHandshakeHeadMax));
    parser.eager(false);
    error_code ec;
    std::size_t used = 0;
    while (!ec && used < head.size() && !parser.is_header_done()) {
      const std::size_t put = parser.put(net::buffer(head.data() + used, head.size() - used), ec);
      if (put == 0) break;
      used += put;
    }
    if (!ec && !parser.is_header_done())
      ec = head.size() >= kHandshakeHeadMax ? error_code(http::error::header_limit) : error_code(net::error::eof);
    if (ec) return std::unexpected(ec);
    return parser.release();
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
    peeked_.resize(kOverlayHttpRequestBytes);
    // One read: the request is what it delivers (the bytes peeked at are still there).
    socket_.async_read_some(net::buffer(peeked_), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec && ec != net::error::eof) return self->fail();
      const RequestTarget target = request_target(std::string_view(self->peeked_.data(), ec ? 0 : n));
      console_out("[HTTP] " + self->peer_ + " - " + target.path);
      self->answer_ = http_answer(target, self->shared_->port);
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
      if (!ec) close_socket(self->socket_);
    });
    drain();
  }

  void drain() {
    peeked_.resize(kOverlayHttpRequestBytes);
    socket_.async_read_some(net::buffer(peeked_), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ >= kDrainMax) {
        self->timer_.cancel();
        return close_socket(self->socket_);
      }
      self->drain();
    });
  }

  tcp::socket socket_;
  net::steady_timer timer_;
  std::string peer_;
  std::shared_ptr<const ServerShared> shared_;
  std::chrono::steady_clock::time_point first_bytes_at_;
  bool waiting_for_more_ = false;
  std::string peeked_;
  std::string answer_;
  std::size_t drained_ = 0;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, tcp::acceptor acceptor, std::shared_ptr<const ServerShared> shared)
      : io_(io), acceptor_(std::move(acceptor)), retry_(io), shared_(std::move(shared)) {}

  void accept_next() {
    pending_.emplace(net::make_strand(io_));
    acceptor_.async_accept(*pending_, peer_, [self = shared_from_this()](error_code ec) { self->on_accept(ec); });
  }

 private:
  void on_accept(error_code ec) {
    if (ec == net::error::operation_aborted || ec == net::error::bad_descriptor) return;
    if (ec) {
      // The server keeps its port and says it is ready: it must keep accepting.
      console_err("WebSocket accept error: " + ec.message());
      retry_.expires_after(kAcceptRetry);
      retry_.async_wait([self = shared_from_this()](error_code ec) {
        if (!ec) self->accept_next();
      });
      return;
    }
    std::make_shared<Connection>(std::move(*pending_), peer_text(peer_), shared_)->start();
    accept_next();
  }

  net::io_context& io_;
  tcp::acceptor acceptor_;
  net::steady_timer retry_;
  std::shared_ptr<const ServerShared> shared_;
  std::optional<tcp::socket> pending_;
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
  broadcaster->on_sent_to_none([weak = std::weak_ptr(memory_return)] {
    if (auto memory = weak.lock()) memory->freed();
  });
  auto shared = std::make_shared<const ServerShared>(
      ServerShared{std::move(broadcaster), std::shared_ptr<std::atomic<std::uint64_t>>(std::move(state), clients),
                   events, port, std::make_shared<Wakeups>(io.get_executor()), std::move(memory_return)});
  std::make_shared<Listener>(io, std::move(*acceptor), std::move(shared))->accept_next();
  return {};
}

}  // namespace tarvelo
