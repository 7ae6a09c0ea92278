// Overlay broadcasts measured the way a user's call travels: a command line written into the
// headless host's standard input, the message taken off each client's socket. The peer, a Node
// `ws` server (overlay_line_peer.mjs), is driven by the very same lines in the same run.
//
//   host_overlay_bench HOST_BINARY [--rounds N] [--picture DATA_URL_FILE] [--pictures N]
//                      [--only host,peer,busy] [--trace FILE]
//
// Latency: from just before the line is written to the kernel's receive time of the frame on
// each of 20 client sockets (SO_TIMESTAMPNS, the realtime clock both sides read). Throughput:
// broadcasts per second with at most 100 not yet received by every client. With --picture, the
// host is also measured while 32 `process_image` calls of that picture run (--pictures N: N
// calls): broadcast latency to 19 clients, a line every 2 ms, and the time a new WebSocket
// handshake and a `GET /trvl` take to be answered. --pictures 0 measures the same broadcasts
// with no picture running: on a machine that other programs load, the floor those figures
// stand on (a thread woken every 2 ms waits for a processor more often than one kept busy).
// Each latency is also split per line: until the first client has the frame, and from there
// until the last one has it. --only runs the named parts alone (to repeat one of them); --trace
// writes every line's figures to a file, to see when the slow ones came.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kClients = 20;
// With --trace FILE: per line of the latency runs, when it was written (microseconds of the
// realtime clock) and the milliseconds until the first and the last client had it.
std::FILE* trace = nullptr;
constexpr std::size_t kMessageBytes = 1024;
constexpr std::size_t kInFlight = 100;
// With --pictures 0, the busy round's broadcasts alone: as many lines, paced the same way, as
// 32 large pictures take about (a line every 2 ms and its way to every client).
constexpr std::size_t kLinesWithoutPictures = 4000;

std::int64_t realtime_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

double seconds_since(std::int64_t start) { return static_cast<double>(realtime_ns() - start) / 1e9; }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::exit(2);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A server under test: a child whose standard input takes command lines and whose standard
// output is read for its port, then for the answers to the picture calls.
struct Server {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
  int port = 0;
  std::thread reader;
  std::atomic<int> pictures_answered{0};
};

void read_answers(Server& server, std::string rest) {
  char buffer[65536];
  for (;;) {
    for (std::size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1))
      if (rest.compare(0, 10, "{\"id\":\"pic") == 0) {
        ++server.pictures_answered;
        if (trace) std::fprintf(trace, "# picture answered %lld\n", static_cast<long long>(realtime_ns() / 1000));
      }
    const ssize_t n = ::read(server.out, buffer, sizeof buffer);
    if (n <= 0) return;
    rest.append(buffer, static_cast<std::size_t>(n));
  }
}

// Starts argv and waits for the line that names its port: the host's "ws:server-status" event
// or the peer's "PORT n".
void start_server(Server& server, std::vector<std::string> args) {
  int to_child[2], from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) std::exit(2);
  server.pid = ::fork();
  if (server.pid == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    // The servers' console lines about clients that leave are not the measurement.
    if (const int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
    ::close(to_child[1]);
    ::close(from_child[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  server.in = to_child[1];
  server.out = from_child[0];
  std::string seen;
  char buffer[4096];
  while (server.port == 0) {
    const ssize_t n = ::read(server.out, buffer, sizeof buffer);
    if (n <= 0) std::exit(3);
    seen.append(buffer, static_cast<std::size_t>(n));
    for (const char* key : {"\"ws:server-status\",\"payload\":{\"connected_clients\":0,\"port\":", "PORT "})
      if (auto at = seen.find(key); at != std::string::npos && seen.find('\n', at) != std::string::npos)
        server.port = std::atoi(seen.c_str() + at + std::strlen(key));
  }
  server.reader = std::thread(read_answers, std::ref(server), seen.substr(seen.rfind('\n') + 1));
}

void stop_server(Server& server) {
  ::close(server.in);
  ::kill(server.pid, SIGTERM);
  ::waitpid(server.pid, nullptr, 0);
  server.reader.join();
  ::close(server.out);
}

// A WebSocket client's handshake; the socket, and the seconds it took to be answered.
int ws_connect(int port, double* took = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::int64_t start = realtime_ns();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(4);
  write_all(fd,
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::string head;
  char c;
  while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
    if (::read(fd, &c, 1) != 1) {
      ::close(fd);
      return -1;
    }
    head += c;
  }
  if (took) *took = seconds_since(start);
  if (head.find(" 101 ") == std::string::npos) std::exit(5);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
  return fd;
}

// Seconds until the whole answer to GET /trvl has arrived (the server closes after it).
double http_get_trvl(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::int64_t start = realtime_ns();
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::exit(4);
  write_all(fd, "GET /trvl HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  char buffer[65536];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  return seconds_since(start);
}

// What the clients have received: per client, how many frames and the kernel time of each.
struct Receipts {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::int64_t>> times;  // [client][seq]
  std::size_t all_have = 0;                      // messages every client has received
  std::atomic<bool> stop{false};

  void update_all_have_locked() {
    std::size_t least = times.front().size();
    for (const auto& t : times) least = std::min(least, t.size());
    if (least != all_have) {
      all_have = least;
      changed.notify_all();
    }
  }
};

// Takes whole frames off `buffer`; each is a message of the run, in order.
void take_frames(std::string& buffer, std::vector<std::int64_t>& times, std::int64_t stamp) {
  for (;;) {
    if (buffer.size() < 2) return;
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    std::size_t length = b[1] & 0x7f, header = 2;
    if (length == 126) {
      if (buffer.size() < 4) return;
      length = (std::size_t{b[2]} << 8) | b[3];
      header = 4;
    } else if (length == 127) {
      if (buffer.size() < 10) return;
      length = 0;
      for (int i = 2; i < 10; ++i) length = (length << 8) | b[i];
      header = 10;
    }
    if (buffer.size() < header + length) return;
    if ((b[0] & 0x0f) == 1) times.push_back(stamp);
    buffer.erase(0, header + length);
  }
}

// Reads the clients `first`, `first + step`, ... so that several threads share the receiving:
// one thread for twenty sockets would measure itself rather than the server.
void receive_loop(std::vector<int> fds, std::size_t first, std::size_t step, Receipts& receipts) {
  std::vector<pollfd> polls;
  std::vector<std::size_t> client;
  for (std::size_t i = first; i < fds.size(); i += step) {
    polls.push_back({fds[i], POLLIN, 0});
    client.push_back(i);
  }
  std::vector<std::string> buffers(polls.size());
  char data[65536];
  char control[256];
  while (!receipts.stop) {
    if (::poll(polls.data(), polls.size(), 50) <= 0) continue;
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (!(polls[i].revents & POLLIN)) continue;
      iovec io{data, sizeof data};
      msghdr msg{};
      msg.msg_iov = &io;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(polls[i].fd, &msg, MSG_DONTWAIT);
      if (n <= 0) continue;
      std::int64_t stamp = realtime_ns();
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec ts;
          std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
          stamp = ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
        }
      }
      buffers[i].append(data, static_cast<std::size_t>(n));
      std::lock_guard lock(receipts.mutex);
      take_frames(buffers[i], receipts.times[client[i]], stamp);
      receipts.update_all_have_locked();
    }
  }
}

// The line that asks for one broadcast; the payload is padded so the frame is 1 KiB.
std::string broadcast_line(std::size_t seq) {
  const std::string head = R"({"type":"CONFIG_UPDATE","payload":{"seq":)" + std::to_string(seq) + R"(,"pad":")";
  const std::string pad(kMessageBytes - head.size() - 3, 'x');
  return R"({"id":)" + std::to_string(seq) + R"(,"cmd":"broadcast_overlay_config","args":{"payload":{"seq":)" +
         std::to_string(seq) + R"(,"pad":")" + pad + "\"}}}\n";
}

struct Figures {
  double p50_ms = 0, p99_ms = 0, max_ms = 0, per_second = 0;
  // Per line: until the first client's frame (the way in: the host reads and runs the line and
  // hands it to the overlay thread, which makes the first write), and from there to the last
  // client's frame (the writes to the other clients).
  double first_p50_ms = 0, first_p99_ms = 0, spread_p50_ms = 0, spread_p99_ms = 0;
};

double percentile(std::vector<double>& v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One line at a time, each waited for at every client; `pause_ms` between lines.
Figures measure_latency(Server& server, Receipts& r, std::size_t& seq, std::size_t count, int pause_ms,
                        const std::function<bool()>& more = nullptr) {
  std::vector<double> samples, firsts, spreads;
  for (std::size_t i = 0; i < count || (more && more()); ++i, ++seq) {
    const std::string line = broadcast_line(seq);
    const std::int64_t sent = realtime_ns();
    write_all(server.in, line);
    std::unique_lock lock(r.mutex);
    r.changed.wait(lock, [&] { return r.all_have > seq; });
    std::int64_t first = std::numeric_limits<std::int64_t>::max(), last = std::numeric_limits<std::int64_t>::min();
    for (const auto& t : r.times) {
      samples.push_back(static_cast<double>(t[seq] - sent) / 1e6);
      first = std::min(first, t[seq]);
      last = std::max(last, t[seq]);
    }
    lock.unlock();
    firsts.push_back(static_cast<double>(first - sent) / 1e6);
    spreads.push_back(static_cast<double>(last - first) / 1e6);
    if (trace)
      std::fprintf(trace, "%lld %.3f %.3f\n", static_cast<long long>(sent / 1000), firsts.back(),
                   firsts.back() + spreads.back());
    if (pause_ms) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
  }
  Figures f;
  f.p50_ms = percentile(samples, 0.5);
  f.p99_ms = percentile(samples, 0.99);
  f.max_ms = samples.empty() ? 0 : samples.back();
  f.first_p50_ms = percentile(firsts, 0.5);
  f.first_p99_ms = percentile(firsts, 0.99);
  f.spread_p50_ms = percentile(spreads, 0.5);
  f.spread_p99_ms = percentile(spreads, 0.99);
  return f;
}

void print_breakdown(const Figures& f) {
  std::printf("       per line: first client p50 %.3f ms p99 %.3f ms; first to last client p50 %.3f ms p99 %.3f ms\n",
              f.first_p50_ms, f.first_p99_ms, f.spread_p50_ms, f.spread_p99_ms);
}

double measure_throughput(Server& server, Receipts& r, std::size_t& seq, std::size_t count) {
  const std::int64_t start = realtime_ns();
  const std::size_t end = seq + count;
  std::string batch;
  while (seq < end) {
    {
      std::unique_lock lock(r.mutex);
      r.changed.wait(lock, [&] { return seq - r.all_have < kInFlight; });
      batch.clear();
      for (std::size_t room = kInFlight - (seq - r.all_have); room > 0 && seq < end; --room)
        batch += broadcast_line(seq++);
    }
    write_all(server.in, batch);
  }
  std::unique_lock lock(r.mutex);
  r.changed.wait(lock, [&] { return r.all_have >= end; });
  return static_cast<double>(count) / seconds_since(start);
}

struct Session {
  Receipts receipts;
  std::vector<int> fds;
  std::vector<std::thread> receivers;
  std::size_t seq = 0;
  static constexpr std::size_t kReceivers = 4;

  Session(int port, int clients) {
    for (int i = 0; i < clients; ++i) fds.push_back(ws_connect(port));
    receipts.times.resize(fds.size());
    for (auto& t : receipts.times) t.reserve(400000);
    for (std::size_t i = 0; i < kReceivers; ++i)
      receivers.emplace_back(receive_loop, fds, i, kReceivers, std::ref(receipts));
    // Every client is counted in before the first broadcast.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ~Session() {
    receipts.stop = true;
    for (auto& r : receivers) r.join();
    for (int fd : fds) ::close(fd);
  }
};

void idle_round(const char* name, std::vector<std::string> argv, std::size_t rounds) {
  Server server;
  start_server(server, std::move(argv));
  {
    Session s(server.port, kClients);
    measure_latency(server, s.receipts, s.seq, 200, 0);  // warm-up
    if (trace) std::fprintf(trace, "# %s: measured from here\n", name);
    const Figures lat = measure_latency(server, s.receipts, s.seq, 2000 * rounds, 0);
    std::vector<double> rates;
    for (std::size_t i = 0; i < rounds; ++i) rates.push_back(measure_throughput(server, s.receipts, s.seq, 20000));
    std::printf("%-6s latency p50 %.3f ms  p99 %.3f ms  max %.3f ms   throughput median %.0f msg/s (rounds:", name,
                lat.p50_ms, lat.p99_ms, lat.max_ms, percentile(rates, 0.5));
    for (double r : rates) std::printf(" %.0f", r);
    std::printf(")\n");
    print_breakdown(lat);
  }
  stop_server(server);
}

// The host with 32 picture calls in its queue: broadcasts to 19 clients, and handshakes and
// page requests from a twentieth place, until every picture has been answered.
void busy_round(const std::string& host, const std::string& picture_url, int pictures) {
  Server server;
  start_server(server, {host});
  Session s(server.port, kClients - 1);
  const std::string picture_tail = R"(","args":{"imageData":")" + picture_url + "\"}}\n";
  if (trace) std::fprintf(trace, "# busy: pictures written from %lld\n", static_cast<long long>(realtime_ns() / 1000));
  for (int i = 0; i < pictures; ++i)
    write_all(server.in, R"({"id":"pic)" + std::to_string(i) + R"(","cmd":"process_image)" + picture_tail);
  const std::int64_t start = realtime_ns();
  if (trace) std::fprintf(trace, "# busy: broadcasts from %lld\n", static_cast<long long>(start / 1000));
  std::vector<double> handshakes, pages;
  std::atomic<bool> done{false};
  std::thread prober([&] {
    while (!done) {
      double took = 0;
      const int fd = ws_connect(server.port, &took);
      handshakes.push_back(fd < 0 ? 1e9 : took * 1e3);
      if (fd >= 0) ::close(fd);
      pages.push_back(http_get_trvl(server.port) * 1e3);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  const Figures lat = measure_latency(server, s.receipts, s.seq, pictures > 0 ? 0 : kLinesWithoutPictures, 2,
                                      [&] { return server.pictures_answered.load() < pictures; });
  done = true;
  prober.join();
  std::printf("busy   %d pictures answered in %.2f s; broadcast p50 %.3f ms p99 %.3f ms max %.3f ms;\n", pictures,
              seconds_since(start), lat.p50_ms, lat.p99_ms, lat.max_ms);
  print_breakdown(lat);
  std::printf("       handshakes %zu: max %.1f ms;  GET /trvl %zu: max %.1f ms\n", handshakes.size(),
              handshakes.empty() ? 0 : *std::max_element(handshakes.begin(), handshakes.end()), pages.size(),
              pages.empty() ? 0 : *std::max_element(pages.begin(), pages.end()));
  stop_server(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: host_overlay_bench HOST_BINARY [--rounds N] [--picture DATA_URL_FILE] [--pictures N]\n");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::string host = argv[1];
  std::size_t rounds = 3;
  std::string picture_file;
  std::string only = "host,peer,busy";
  int pictures = 32;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--rounds") rounds = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--picture") picture_file = argv[i + 1];
    if (std::string_view(argv[i]) == "--only") only = argv[i + 1];
    if (std::string_view(argv[i]) == "--pictures") pictures = std::atoi(argv[i + 1]);
    if (std::string_view(argv[i]) == "--trace" && !(trace = std::fopen(argv[i + 1], "w"))) return 1;
  }
  const auto runs = [&](std::string_view part) {
    for (std::string_view rest = only; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (rest.substr(0, comma) == part) return true;
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
    return false;
  };
  const std::string peer = std::string(TARVELO_SOURCE_DIR) + "/bench/overlay_line_peer.mjs";
  // The host's session log and folders go to a folder of their own.
  char folder[] = "/tmp/tarvelo-overlay-bench-XXXXXX";
  if (!::mkdtemp(folder)) return 1;
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) ::setenv(name, folder, 1);
  if (runs("host")) idle_round("host", {host}, rounds);
  if (runs("peer")) idle_round("peer", {"node", peer}, rounds);
  if (!picture_file.empty() && runs("busy")) {
    std::ifstream in(picture_file, std::ios::binary);
    busy_round(host, std::string(std::istreambuf_iterator<char>(in), {}), pictures);
  }
  return 0;
}
