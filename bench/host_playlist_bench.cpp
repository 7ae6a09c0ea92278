// Loads and saves a 10,000-track playlist through the headless host's line protocol, the way a
// caller does (request line in, answer line out), and the same requests through playlist_peer
// (nlohmann::json) beside it in the same run. Rounds alternate between the two programs; the
// figures are medians, and the ratio is the peer's time over the host's.
//
//   cmake -S . -B build-bench -DTARVELO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench --target host_playlist_bench && build-bench/bench/host_playlist_bench [rounds]
//
// The files live on /dev/shm (tmpfs), so the disk's speed is not measured; the atomic replace
// (temporary, fsync, rename, fsync of the folder) is.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "json/json_writer.h"
#include "models/playlist.h"
#include "models/testing/sample_playlist.h"

extern char** environ;

namespace {

// A program driven over its standard input and output, one line each way.
class LineProgram {
 public:
  LineProgram(const char* program, const std::vector<std::string>& extra_env) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    if (posix_spawn(&pid_, program, &actions, nullptr, argv, env.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~LineProgram() {
    ::close(to_);
    ::close(from_);
  }

  // Sends one request line and reads lines until the answer that starts with `answer_start`.
  std::string call(std::string_view request, std::string_view answer_start) {
    for (std::string_view rest = request; !rest.empty();) {
      const ssize_t n = ::write(to_, rest.data(), rest.size());
      if (n <= 0) std::abort();
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    for (;;) {
      std::string line = next_line();
      if (line.starts_with(answer_start)) return line;
    }
  }

 private:
  std::string next_line() {
    for (;;) {
      const auto end = buffer_.find('\n', scanned_);
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buffer_.size();
      const std::size_t old = buffer_.size();
      buffer_.resize(old + (1 << 20));
      const ssize_t n = ::read(from_, buffer_.data() + old, 1 << 20);
      if (n <= 0) std::abort();
      buffer_.resize(old + static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
  std::size_t scanned_ = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string load_average() {
  std::ifstream file("/proc/loadavg");
  std::string a, b, c;
  file >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Figures {
  std::vector<double> host, peer;
};

// One request to each program per round, in alternating order; `check` vets each answer.
Figures measure(int rounds, LineProgram& host, LineProgram& peer, const std::function<std::string(int)>& request,
                const std::function<void(const std::string&, bool host)>& check) {
  Figures f;
  int id = 1000;
  auto timed = [&](LineProgram& program, bool is_host, std::vector<double>& out) {
    const std::string line = request(++id);
    const std::string start = "{\"id\":" + std::to_string(id) + ",";
    const auto t0 = std::chrono::steady_clock::now();
    const std::string answer = program.call(line, start);
    out.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    check(answer, is_host);
  };
  for (int round = 0; round < rounds + 1; ++round) {
    const bool host_first = round % 2 == 0;
    timed(host_first ? host : peer, host_first, host_first ? f.host : f.peer);
    timed(host_first ? peer : host, !host_first, host_first ? f.peer : f.host);
  }
  f.host.erase(f.host.begin());  // the first round of each warms caches and the heap
  f.peer.erase(f.peer.begin());
  return f;
}

void report(const char* what, const Figures& f, double mb) {
  const double host = median(f.host), peer = median(f.peer);
  std::printf("%-5s host %7.1f ms (%6.1f MB/s)   peer %7.1f ms (%6.1f MB/s)   ratio %.2fx\n", what, host * 1e3,
              mb / host, peer * 1e3, mb / peer, peer / host);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 11;
  char root_template[] = "/dev/shm/tarvelo-bench-XXXXXX";
  const std::string root = ::mkdtemp(root_template);
  const tarvelo::Playlist playlist = tarvelo::testing::sample_playlist(10000, 5);
  std::string pretty, compact;
  tarvelo::PrettyWriter pretty_writer(pretty);
  tarvelo::write_playlist_pretty(pretty_writer, playlist);
  tarvelo::CompactWriter compact_writer(compact);
  tarvelo::write_playlist(compact_writer, playlist);
  const std::string load_path = root + "/load.json";
  std::ofstream(load_path, std::ios::binary) << pretty;

  LineProgram host(TARVELO_HOST_PROGRAM,
                   {"HOME=" + root + "/home", "XDG_DATA_HOME=" + root + "/data", "XDG_STATE_HOME=" + root + "/state"});
  LineProgram peer(TARVELO_PEER_PROGRAM, {});

  std::printf("playlist: 10000 tracks x 5 plays, file %.2f MB pretty, argument %.2f MB compact; median of %d\n",
              pretty.size() / 1048576.0, compact.size() / 1048576.0, rounds);
  std::printf("load average before: %s\n", load_average().c_str());
  auto load_request = [&](int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"load_playlist","args":{"path":")" + load_path + "\"}}\n";
  };
  auto load_check = [&](const std::string& answer, bool) {
    if (answer.find(R"(,"ok":{)") == std::string::npos || answer.size() < compact.size()) std::abort();
  };
  const Figures load = measure(rounds, host, peer, load_request, load_check);

  auto save_request = [&](int id) {
    const std::string path = root + (id % 2 ? "/saved-a.json" : "/saved-b.json");
    return R"({"id":)" + std::to_string(id) + R"(,"cmd":"save_playlist","args":{"playlist":)" + compact +
           R"(,"path":")" + path + "\"}}\n";
  };
  auto save_check = [&](const std::string& answer, bool) {
    if (!answer.ends_with(R"(,"ok":null})")) std::abort();
  };
  const Figures save = measure(rounds, host, peer, save_request, save_check);
  std::printf("load average after:  %s\n", load_average().c_str());
  report("load", load, pretty.size() / 1048576.0);
  report("save", save, compact.size() / 1048576.0);
  std::system(("rm -rf '" + root + "'").c_str());
  return 0;
}
