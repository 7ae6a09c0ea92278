// The overlay tests' own clients, server harness and console capture (overlay_test_support.h),
// compiled once for all of them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "overlay/overlay_test_support.h"

namespace tarvelo::testing {

namespace {

// Some tests send megabyte-long ids, which the console repeats, and the soak writes many
// thousands of lines: the end of it, with long lines cut, is what helps.
std::string shortened(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  // Skips whole lines from the front until 200 newlines remain: with 250 lines, the first 50 go.
  // The count guarantees that each `find` succeeds.
  for (; lines > 200 && start < text.size(); --lines) start = text.find('\n', start) + 1;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    const std::size_t len = nl - start;
    out.append(text, start, std::min<std::size_t>(len, 300));
    // A 1000-byte line becomes its first 300 bytes followed by "…(1000 bytes)".
    if (len > 300) out += "…(" + std::to_string(len) + " bytes)";
    out += '\n';
    start = nl + 1;
  }
  return out;
}

}  // namespace

ConsoleCapture::ConsoleCapture() {
  // Text buffered before the capture must go out first, or it would land in the capture files.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    char name[] = "/tmp/tarvelo-console-XXXXXX";
    // mkstemp writes the final name into the array, so each pass needs a fresh one. Unlinking at
    // once leaves the file reachable through its descriptor alone, and it vanishes when that is
    // closed.
    files_[i] = ::mkstemp(name);
    ::unlink(name);
    // Index 0 stands for descriptor 1 (standard output) and index 1 for descriptor 2 (standard
    // error), here and in `read`.
    saved_[i] = ::dup(1 + i);
    ::dup2(files_[i], 1 + i);
  }
}

ConsoleCapture::~ConsoleCapture() {
  // Flushed while the redirection still holds, so that the last buffered text is captured too.
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    ::dup2(saved_[i], 1 + i);
    ::close(saved_[i]);
  }
  // Must follow the restoring above, or the report would go into the capture file, and precede the
  // closing below, since `read` needs the files.
  if (::testing::Test::HasFailure()) {
    std::string text = "---- captured standard output ----\n" + shortened(read(0)) +
                       "---- captured standard error ----\n" + shortened(read(1));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  for (int fd : files_) ::close(fd);
}

void ConsoleCapture::show(std::string_view text) const {
  if (::write(saved_[0], text.data(), text.size()) < 0) return;
}

// pread leaves the file offset alone. That offset is shared with the redirected stream, so moving
// it would change where the next output is written. Text still in stdio's buffer is not included.
std::string ConsoleCapture::read(int i) const {
  std::string text;
  char buf[65536];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(files_[i], buf, sizeof buf, at)) > 0; at += n)
    text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// The work guard keeps `run` from returning while there is nothing to do yet, before `start` is
// called.
ServerHarness::ServerHarness(unsigned threads) : work_(net::make_work_guard(io_)) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

// `stop` makes the workers return even with operations pending. They are joined before any member
// goes away; `console`, declared first, is destroyed last and so captures output until the end.
ServerHarness::~ServerHarness() {
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
}

std::expected<void, std::string> ServerHarness::start(std::span<const std::uint16_t> ports) {
  auto result = run_overlay_server(io_, broadcaster, state, events, ports, give_back_memory);
  // With the default port list, which holds just 0, the system picks the port, so clients must
  // take it from here after `start`.
  port = state->port.load();
  return result;
}

error_code RawClient::connect(std::uint16_t port, int receive_buffer) {
  error_code ec;
  socket.open(tcp::v4(), ec);
  if (receive_buffer > 0) socket.set_option(net::socket_base::receive_buffer_size(receive_buffer), ec);
  return run_bounded(io, socket, [&](auto h) { socket.async_connect({net::ip::address_v4::loopback(), port}, h); });
}

error_code RawClient::write(std::string_view bytes) {
  return run_bounded(io, socket, [&](auto h) { net::async_write(socket, net::buffer(bytes), h); });
}

// Closes only the sending direction: the server sees the end of the input while its answer can
// still be read.
void RawClient::shutdown_send() {
  error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// The read has no completion condition, so it ends only with an error: an orderly close shows up
// in `how` as eof, not as success. Bytes left in `pending` by the other read methods are not
// included.
std::string RawClient::read_all(error_code* how, std::chrono::milliseconds limit) {
  std::string data;
  const error_code ec = run_bounded(
      io, socket, [&](auto h) { net::async_read(socket, net::dynamic_buffer(data), h); }, limit);
  if (how) *how = ec;
  return data;
}

std::string RawClient::read_until(std::string_view delimiter) {
  const error_code ec = run_bounded(io, socket, [&](auto h) {
    net::async_read_until(socket, net::dynamic_buffer(pending), std::string(delimiter), h);
  });
  if (ec) return {};
  // The read may bring in more than the delimiter. With "A\r\n\r\nBC" pending, the caller gets
  // "A\r\n\r\n" and "BC" stays for the next read.
  const std::size_t at = pending.find(delimiter) + delimiter.size();
  std::string head = pending.substr(0, at);
  pending.erase(0, at);
  return head;
}

std::string RawClient::read_exactly(std::size_t n) {
  if (pending.size() < n) {
    const error_code ec = run_bounded(io, socket, [&](auto h) {
      // With 4 bytes pending and `n` of 10, at least 6 more are read; any surplus stays in
      // `pending`.
      net::async_read(socket, net::dynamic_buffer(pending), net::transfer_at_least(n - pending.size()), h);
    });
    if (ec) return {};
  }
  std::string out = pending.substr(0, n);
  pending.erase(0, n);
  return out;
}

// The gap must stay below `kWait`, because `run_bounded` closes the socket when its limit passes.
void RawClient::pause(std::chrono::milliseconds gap) {
  net::steady_timer timer(io, gap);
  run_bounded(io, socket, [&](auto h) { timer.async_wait(h); });
}

std::string RawClient::local_address() const {
  auto ep = socket.local_endpoint();
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

// Failures come back as marker text, so a comparison in a test shows which step went wrong. An
// empty request only connects and shuts the sending side.
std::string http_exchange(std::uint16_t port, std::string_view request, std::string* peer) {
  RawClient raw;
  if (raw.connect(port)) return "<no connection>";
  if (peer) *peer = raw.local_address();
  if (!request.empty() && raw.write(request)) return "<write failed>";
  raw.shutdown_send();
  return raw.read_all();
}

error_code PlainWsClient::connect(std::uint16_t port, std::optional<std::string> origin, int receive_buffer) {
  if (error_code ec = raw_.connect(port, receive_buffer)) return ec;
  const std::string extra = origin ? "Origin: " + *origin + "\r\n" : "";
  if (error_code ec = raw_.write(upgrade_request(extra))) return ec;
  // Frames that arrive together with the response head remain in `raw_.pending`, where the first
  // `take` finds them.
  const std::string head = raw_.read_until("\r\n\r\n");
  if (!head.starts_with("HTTP/1.1 101 ")) return net::error::connection_refused;
  return {};
}

error_code PlainWsClient::send_text(std::string_view text) { return send_frame(kText, text); }

error_code PlainWsClient::close() {
  // The two bytes are 0x03E8, code 1000 in network byte order.
  if (error_code ec = send_frame(kClose, std::string_view("\x03\xe8", 2))) return ec;
  wait_closed();
  return last_error == net::error::timed_out ? last_error : error_code{};
}

std::optional<std::string> PlainWsClient::read(std::chrono::milliseconds limit) {
  // One deadline covers the whole message, so pings and further pieces do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string message;
  for (;;) {
    auto frame = read_frame(deadline);
    if (!frame) return std::nullopt;
    const auto [opcode, fin, payload] = std::move(*frame);
    if (opcode == kClose) {
      // Any value but timed_out tells `wait_closed` that the server ended the connection.
      last_error = net::error::eof;
      return std::nullopt;
    }
    if (opcode == kPing) {
      // A pong has to carry the ping's payload back. Pings may come between the pieces of a
      // message, so what was collected so far is kept.
      send_frame(kPong, payload);
      continue;
    }
    if (opcode == kPong) continue;
    message += payload;
    if (fin) return message;
  }
}

bool PlainWsClient::wait_closed() {
  while (read()) {
  }
  return last_error != net::error::timed_out;
}

void PlainWsClient::drop() {
  error_code ignored;
  raw_.socket.close(ignored);
}

error_code PlainWsClient::send_frame(unsigned char opcode, std::string_view payload) {
  // 0x80 is the FIN bit: every message goes out as a single frame.
  std::string frame(1, static_cast<char>(0x80 | opcode));
  const std::size_t n = payload.size();
  // The top bit of the second byte marks the payload as masked. Lengths up to 125 fit in the other
  // seven bits; 126 and 127 announce a two-byte or eight-byte length. For 300 the bytes are 0xFE,
  // 0x01, 0x2C.
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n <= 0xFFFF) {
    frame += static_cast<char>(0x80 | 126);
    for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((n >> shift) & 0xFF);
  }
  const std::array<char, 4> mask{'\x12', '\x34', '\x56', '\x78'};
  frame.append(mask.data(), mask.size());
  for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
  return raw_.write(frame);
}

bool PlainWsClient::take(std::size_t n, std::chrono::steady_clock::time_point deadline, std::string& out) {
  // Bytes already pending are handed over without touching the socket or `last_error`, even past
  // the deadline. So an empty payload (`n` of 0) succeeds at once.
  if (raw_.pending.size() < n) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    last_error = run_bounded(
        raw_.io, raw_.socket,
        [&](auto h) {
          net::async_read(raw_.socket, net::dynamic_buffer(raw_.pending),
                          net::transfer_at_least(n - raw_.pending.size()), h);
        },
        std::max(left, std::chrono::milliseconds(1)));
    if (last_error) return false;
  }
  out = raw_.pending.substr(0, n);
  raw_.pending.erase(0, n);
  return true;
}

std::optional<PlainWsClient::Frame> PlainWsClient::read_frame(std::chrono::steady_clock::time_point deadline) {
  std::string head, bytes;
  if (!take(2, deadline, head)) return std::nullopt;
  const auto first = static_cast<unsigned char>(head[0]);
  std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7F;
  if (length >= 126) {
    if (!take(length == 126 ? 2 : 8, deadline, bytes)) return std::nullopt;
    length = 0;
    // Big-endian: 0x01, 0x2C gives (1 << 8) | 44 = 300.
    for (char b : bytes) length = (length << 8) | static_cast<unsigned char>(b);
  }
  Frame frame{static_cast<unsigned char>(first & 0x0F), (first & 0x80) != 0, {}};
  if (!take(static_cast<std::size_t>(length), deadline, frame.payload)) return std::nullopt;
  return frame;
}

}  // namespace tarvelo::testing
