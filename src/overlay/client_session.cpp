// The overlay server's WebSocket client session: the handshake, then a read task (remote
// commands become events) and a write task (broadcasts become text frames). With the head
// parser, the only translation unit that includes Beast: it is slow to compile, so nothing else
// should need it.
#include "overlay/client_session.h"

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/websocket.hpp>

#include "core/console.h"
#include "overlay/net_names.h"
#include "overlay/overlay_server.h"
#include "overlay/remote_command.h"
#include "overlay/ws_frame_head.h"

namespace tarvelo {

using namespace net_names;

namespace {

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

// A WebSocket handshake request, or the error that kept its head from being one.
using HandshakeRequest = std::expected<http::request<http::empty_body>, error_code>;

// The handshake request that `head` holds, or why it holds none.
HandshakeRequest parse_head(std::string_view head) {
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

}  // namespace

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

std::shared_ptr<Wakeups> make_wakeups(net::any_io_executor io) { return std::make_shared<Wakeups>(std::move(io)); }

std::string client_count_payload(std::uint64_t n) { return R"({"client_count":)" + std::to_string(n) + "}"; }

void close_socket(tcp::socket& socket) {
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

namespace {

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
    shared_->memory_freed();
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

}  // namespace

void Wakeups::run() {
  std::vector<std::weak_ptr<ClientSession>> ready;
  {
    std::lock_guard lock(mutex_);
    ready.swap(waiting_);
  }
  for (auto& weak : ready)
    if (auto session = weak.lock()) session->resume();
}

void start_client_session(tcp::socket socket, std::unique_ptr<BroadcastReceiver> receiver, Admission admission,
                          std::shared_ptr<const ServerShared> shared, std::string_view head) {
  std::make_shared<ClientSession>(std::move(socket), std::move(receiver), std::move(admission), std::move(shared))
      ->start(parse_head(head));
}

}  // namespace tarvelo
