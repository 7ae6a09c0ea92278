// Fan-out of overlay broadcasts to 20 WebSocket clients on loopback: latency from the send to
// each client's receipt (p50, p99) and broadcasts per second, for 1 KiB and 100 KiB messages;
// the same work against a minimal Node `ws` broadcast server (overlay_peer.mjs) for comparison.
//
//   overlay_bench [--quick] [--server-threads N] [--peer path/to/overlay_peer.mjs]
//
// Messages carry their send time from the monotonic clock, which this process and Node share,
// so a receipt's latency is the clock at receipt minus the stamp.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "overlay/broadcaster.h"
#include "overlay/net_names.h"
#include "overlay/overlay_server.h"
#include "overlay/ws_state.h"

// Both servers go through the same measure(), which differs only in the function that starts a
// broadcast: a direct send on the broadcaster, or a size written to the peer's control connection.
// A ClientPool holds the 20 receiving sockets and the threads that read them; each receipt goes
// into the shared Receipts, where the sending thread waits for the slowest client. The two servers
// run one after the other, each with a fresh pool, and the first is stopped and joined before the
// second starts. The table is printed only once both sets of results exist.
extern char** environ;

namespace {

using namespace tarvelo::net_names;
using namespace std::chrono_literals;

constexpr int CLIENTS = 20;
// Broadcasts in flight at most during the throughput run: well under the channel's 128, so
// that no client is cut off for lagging.
constexpr std::uint64_t WINDOW = 64;

std::uint64_t monotonic_ns() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The message comes out at exactly `size` bytes: with a 15-digit stamp the opening takes 26, so
// 1024 gets 996 fillers and the closing 2. A size too small for the framing gets no filler and
// comes out longer than asked. The stamp is taken before the filler is built, so building the
// message counts towards latency.
std::string stamped_message(std::size_t size) {
  std::string text = R"({"t":)" + std::to_string(monotonic_ns()) + R"(,"p":")";
  text.append(size > text.size() + 2 ? size - text.size() - 2 : 0, 'x');
  text += "\"}";
  return text;
}

class NullSink final : public tarvelo::EventSink {
 public:
  void emit(std::string_view, std::string) noexcept override {}
};

// Shared by the pool's reading threads and the one sending thread; every access to the counts and
// latencies happens under `mutex`. Only one thread may wait at a time, since there is a single
// `wanted` and record() wakes a single waiter.
struct Receipts {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::uint64_t> latencies;
  // Counts since the last reset(), indexed by client. They rise by one at a time, so each passes
  // `wanted` exactly once and record() can test for equality.
  std::vector<std::uint64_t> per_client = std::vector<std::uint64_t>(CLIENTS);
  std::uint64_t wanted = 0;
  int reached = 0;  // clients with at least `wanted` messages

  void record(int client, std::uint64_t latency) {
    std::lock_guard lock(mutex);
    latencies.push_back(latency);
    // The sender is woken once, when the last client gets there, not at every receipt.
    if (++per_client[static_cast<std::size_t>(client)] == wanted && ++reached == CLIENTS) cv.notify_one();
  }
  // Until every client has received at least `count` messages.
  bool wait_each(std::uint64_t count) {
    std::unique_lock lock(mutex);
    wanted = count;
    // Clients may have got there before this call, and record() will not count them again, so they
    // are counted afresh under the lock. This also replaces whatever `reached` was left from the
    // previous target.
    reached = static_cast<int>(
        std::count_if(per_client.begin(), per_client.end(), [&](std::uint64_t n) { return n >= count; }));
    // False means that 30 seconds passed with some client still short of the count.
    return cv.wait_for(lock, 30s, [&] { return reached == CLIENTS; });
  }
  // Call it only when nothing is in flight: a late message would count towards the next run.
  // `wanted` and `reached` may stay stale, because wait_each() sets both before it waits.
  void reset() {
    std::lock_guard lock(mutex);
    latencies.clear();
    std::fill(per_client.begin(), per_client.end(), 0);
  }
};

// One receiving client, which keeps a single read outstanding. It must be owned by a shared_ptr,
// because each pending read holds a reference to it.
class BenchClient : public std::enable_shared_from_this<BenchClient> {
 public:
  BenchClient(net::io_context& io, Receipts& receipts, int index)
      : ws_(net::make_strand(io)), receipts_(receipts), index_(index) {}

  // Blocking throughout, so it needs no thread running the io_context.
  void connect(std::uint16_t port) {
    ws_.next_layer().connect({net::ip::address_v4::loopback(), port});
    ws_.next_layer().set_option(tcp::no_delay(true));
    // Zero lifts Beast's limit on the size of an incoming message.
    ws_.read_message_max(0);
    ws_.handshake("127.0.0.1:" + std::to_string(port), "/");
  }
  void start() { read(); }
  // Closes the TCP socket without a WebSocket closing handshake. A pending read then completes
  // with an error, which ends the chain of reads.
  void close() {
    beast::error_code ignored;
    ws_.next_layer().close(ignored);
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;
      // The clock is read before the stamp is parsed, so parsing is not part of the latency.
      const std::uint64_t now = monotonic_ns();
      const auto data = self->buffer_.cdata();
      const char* text = static_cast<const char*>(data.data());
      // The digits must begin at offset 5; the comma after them stops strtoull, as the buffer has
      // no terminating zero.
      const std::uint64_t stamp = std::strtoull(text + 5, nullptr, 10);  // after {"t":
      self->receipts_.record(self->index_, now - stamp);
      // Without this the next message would be appended behind this one, and offset 5 would still
      // show the old stamp.
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  websocket::stream<tcp::socket> ws_;
  beast::flat_buffer buffer_;
  Receipts& receipts_;
  int index_;
};

struct Result {
  double p50_us = 0, p99_us = 0, broadcasts_per_s = 0;
};

// Takes nanoseconds and returns microseconds. It sorts its own copy and rounds the rank down: for
// 60,000 receipts, p99 is the element at index 59,399.
double percentile(std::vector<std::uint64_t> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return static_cast<double>(values[at]) / 1000.0;
}

// `send(size)` starts one broadcast; the 20 clients are connected to the server under test.
Result measure(const std::function<void(std::size_t)>& send, Receipts& receipts, std::size_t size, int latency_rounds,
               int throughput_rounds) {
  Result result;
  // Warm-up, then one broadcast at a time for latency.
  for (int phase = 0; phase < 2; ++phase) {
    receipts.reset();
    // The warm-up is a tenth of the latency rounds but at least 20: 300 rounds give 30, 100 give
    // 20. The reset at the start of the second phase throws its receipts away.
    const int rounds = phase == 0 ? std::max(latency_rounds / 10, 20) : latency_rounds;
    for (int i = 0; i < rounds; ++i) {
      send(size);
      // Waiting for all clients after each send keeps queueing behind earlier broadcasts out of
      // the latency, and leaves nothing in flight at the next reset.
      if (!receipts.wait_each(static_cast<std::uint64_t>(i + 1))) throw std::runtime_error("latency run stalled");
    }
  }
  {
    std::lock_guard lock(receipts.mutex);
    result.p50_us = percentile(receipts.latencies, 0.50);
    result.p99_us = percentile(receipts.latencies, 0.99);
  }
  // As fast as the window allows, for throughput.
  receipts.reset();
  const auto start = std::chrono::steady_clock::now();
  // At sent = 64 the sender waits until every client has 32, then sends 32 more; at 96 it waits
  // for 64. No client is thus ever more than 64 behind.
  for (std::uint64_t sent = 0; sent < static_cast<std::uint64_t>(throughput_rounds); ++sent) {
    // A full window is refilled by half at a time, so that the sender wakes once per
    // WINDOW / 2 broadcasts rather than once per broadcast.
    if (sent >= WINDOW && sent % (WINDOW / 2) == 0 && !receipts.wait_each(sent - WINDOW / 2))
      throw std::runtime_error("throughput run stalled");
    send(size);
  }
  if (!receipts.wait_each(static_cast<std::uint64_t>(throughput_rounds)))
    throw std::runtime_error("throughput run stalled");
  // The time runs until the slowest client has the last message, so the rate is of broadcasts
  // delivered, not merely queued.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.broadcasts_per_s = throughput_rounds / seconds;
  return result;
}

// `io` is declared first and so destroyed last, after the sockets and the work guard that refer to
// it.
struct ClientPool {
  net::io_context io;
  net::executor_work_guard<net::io_context::executor_type> work = net::make_work_guard(io);
  std::vector<std::shared_ptr<BenchClient>> clients;
  std::vector<std::thread> threads;
  Receipts receipts;

  void connect(std::uint16_t port) {
    for (int i = 0; i < CLIENTS; ++i) {
      clients.push_back(std::make_shared<BenchClient>(io, receipts, i));
      clients.back()->connect(port);
    }
    // Reading starts only once all 20 are connected, and the threads only once every read is
    // queued.
    for (auto& c : clients) c->start();
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { io.run(); });
  }
  // The threads are joined before any member goes, so no handler can touch the receipts or clients
  // during destruction.
  ~ClientPool() {
    for (auto& c : clients) net::post(io, [c] { c->close(); });
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
};

// The Node peer, started and ended by this process alone.
class NodePeer {
 public:
  explicit NodePeer(const std::string& script) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; if it held the writing end of
    // its own input, it would never see that input close. The copies made by dup2 onto 0 and 1 do
    // stay open in it.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string node = "node", zero = "0";
    char* argv[] = {node.data(), const_cast<char*>(script.c_str()), zero.data(), nullptr};
    // posix_spawnp returns its error code rather than setting errno.
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (rc != 0) {
      ::close(out[0]);
      throw std::runtime_error("cannot start node");
    }
    // Reads one byte at a time up to the newline: "PORT 41233" gives 41233. As the parent has
    // closed its copy of the writing end, a child that dies early ends the loop instead of
    // blocking it.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (!line.starts_with("PORT ")) throw std::runtime_error("node peer did not start: " + line);
    port = static_cast<std::uint16_t>(std::stoi(line.substr(5)));
  }
  ~NodePeer() {
    ::close(stdin_);  // the peer ends when its input closes
    // Up to 100 polls of 20 ms, about two seconds, before the peer is killed and reaped.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(20ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port = 0;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

void print_row(const char* server, std::size_t size, const Result& r) {
  std::printf("%-8s %8s %10.1f %10.1f %14.0f %16.0f\n", server, size == 1024 ? "1 KiB" : "100 KiB", r.p50_us, r.p99_us,
              r.broadcasts_per_s, r.broadcasts_per_s * CLIENTS);
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  bool quick = false;
  // hardware_concurrency() may return 0 when the count is unknown; the minimum of 4 covers that.
  unsigned workers = std::max(4u, std::thread::hardware_concurrency());  // as the application's runtime has
  std::string peer_script = std::string(TARVELO_SOURCE_DIR) + "/bench/overlay_peer.mjs";
  // Unknown arguments, and options without their value, are passed over. A thread count that is
  // not a number becomes 1.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0)
      quick = true;
    else if (std::strcmp(argv[i], "--peer") == 0 && i + 1 < argc)
      peer_script = argv[++i];
    else if (std::strcmp(argv[i], "--server-threads") == 0 && i + 1 < argc)
      workers = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
  }
  struct Load {
    std::size_t size;
    int latency_rounds, throughput_rounds;
  };
  const std::vector<Load> loads = quick ? std::vector<Load>{{1024, 300, 3000}, {100 * 1024, 100, 300}}
                                        : std::vector<Load>{{1024, 3000, 30000}, {100 * 1024, 500, 3000}};

  std::vector<Result> ours, theirs;
  {
    // The server under test writes a console line per client: keep them out of the table.
    std::fflush(stdout);
    // Descriptor 1 itself is redirected, which silences whatever writes through it, and the copy
    // restores it afterwards.
    const int saved_out = ::dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, 1);

    net::io_context io;
    // The threads start before the server has queued any work; without the guard run() would
    // return at once.
    auto work = net::make_work_guard(io);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back([&] { io.run(); });
    NullSink sink;
    auto broadcaster = tarvelo::create_broadcaster();
    auto state = tarvelo::new_ws_state();
    // Port 0 lets the system choose a free port, which is read back from `state`.
    const std::array<std::uint16_t, 1> any_port{0};
    if (!tarvelo::run_overlay_server(io, broadcaster, state, sink, any_port)) return 1;
    {
      // The inner scope disconnects the clients while the server is still running.
      ClientPool pool;
      pool.connect(state->port.load());
      while (state->connected_clients.load() < CLIENTS) std::this_thread::sleep_for(1ms);
      for (const Load& load : loads)
        ours.push_back(measure([&](std::size_t size) { broadcaster->send(stamped_message(size)); }, pool.receipts,
                               load.size, load.latency_rounds, load.throughput_rounds));
    }
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();

    ::dup2(saved_out, 1);
    ::close(saved_out);
    ::close(null_fd);
  }
  {
    // Declared before the pool, so the clients are gone before the peer is told to end.
    NodePeer peer(peer_script);
    ClientPool pool;
    pool.connect(peer.port);
    // Never run: the control connection uses blocking calls only.
    net::io_context control_io;
    websocket::stream<tcp::socket> control(control_io);
    control.next_layer().connect({net::ip::address_v4::loopback(), peer.port});
    control.next_layer().set_option(tcp::no_delay(true));
    control.handshake("127.0.0.1:" + std::to_string(peer.port), "/control");
    control.text(true);
    // Each control message is a size in decimal, such as "102400", and must cause one broadcast to
    // the pool's clients.
    for (const Load& load : loads)
      theirs.push_back(measure([&](std::size_t size) { control.write(net::buffer(std::to_string(size))); },
                               pool.receipts, load.size, load.latency_rounds, load.throughput_rounds));
    beast::error_code ignored;
    control.next_layer().close(ignored);
  }

  std::printf("%d clients on loopback, %u hardware threads, %u server threads\n", CLIENTS,
              std::thread::hardware_concurrency(), workers);
  std::printf("%-8s %8s %10s %10s %14s %16s\n", "server", "message", "p50 (us)", "p99 (us)", "broadcasts/s",
              "deliveries/s");
  for (std::size_t i = 0; i < loads.size(); ++i) {
    print_row("tarvelo", loads[i].size, ours[i]);
    print_row("node-ws", loads[i].size, theirs[i]);
  }
  // Above 1 means that tarvelo delivered more broadcasts per second than the peer.
  for (std::size_t i = 0; i < loads.size(); ++i)
    std::printf("throughput ratio at %s: %.2fx\n", loads[i].size == 1024 ? "1 KiB" : "100 KiB",
                ours[i].broadcasts_per_s / theirs[i].broadcasts_per_s);
  return 0;
}
