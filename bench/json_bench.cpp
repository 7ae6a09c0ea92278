// Reads and pretty-writes a generated playlist of 10,000 tracks with 5 plays each, and does the
// same with nlohmann::json (parse, dump(2)) on the same text, printing MB/s and the ratios.
//
//   cmake -S . -B build-bench -DTARVELO_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release -DTARVELO_BUILD_SHELL=OFF
//   make -C build-bench json_bench && build-bench/json_bench [--retain-heap]
//
// By default glibc hands freed memory back to the system between rounds, so every round pays
// for first-touch page faults on the memory it builds into; under virtualisation those faults
// can outweigh the parsing itself. --retain-heap keeps freed memory in the process (as a
// long-running program's heap would be) to show the cost of reading and writing alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include <malloc.h>

#include <nlohmann/json.hpp>

#include "json/json_record.h"
#include "models/playlist.h"
#include "models/testing/sample_playlist.h"

namespace {

// Best of `rounds` timings of `fn`, in seconds.
double best_seconds(int rounds, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto start = std::chrono::steady_clock::now();
    fn();
    auto stop = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(stop - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const bool retain_heap = argc > 1 && std::string_view(argv[1]) == "--retain-heap";
  if (retain_heap) {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
  }
  const tarvelo::Playlist playlist = tarvelo::testing::sample_playlist(10000, 5);
  std::string text;
  tarvelo::PrettyWriter writer(text);
  tarvelo::write_playlist_pretty(writer, playlist);
  const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  const int rounds = 15;

  std::size_t sink = 0;
  double ours_read = best_seconds(rounds, [&] {
    auto p = tarvelo::playlist_from_json(text);
    if (!p) std::abort();
    sink += p->tracks.size();
  });
  double theirs_read = best_seconds(rounds, [&] {
    auto j = nlohmann::json::parse(text);
    sink += j.size();
  });
  double ours_write = best_seconds(rounds, [&] {
    std::string out;
    tarvelo::PrettyWriter w(out);
    tarvelo::write_playlist_pretty(w, playlist);
    sink += out.size();
  });
  const nlohmann::json tree = nlohmann::json::parse(text);
  double theirs_write = best_seconds(rounds, [&] {
    std::string out = tree.dump(2);
    sink += out.size();
  });

  std::printf("playlist: 10000 tracks x 5 plays, %.2f MB pretty text (best of %d%s)\n", mb, rounds,
              retain_heap ? ", heap retained" : "");
  std::printf("read   ours %8.1f MB/s   nlohmann::json::parse %8.1f MB/s   ratio %.2fx\n", mb / ours_read,
              mb / theirs_read, theirs_read / ours_read);
  std::printf("write  ours %8.1f MB/s   nlohmann::json::dump(2) %6.1f MB/s   ratio %.2fx\n", mb / ours_write,
              mb / theirs_write, theirs_write / ours_write);
  return sink == 0 ? 1 : 0;
}
