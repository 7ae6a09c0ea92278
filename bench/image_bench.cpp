// process_image against ImageMagick's convert doing the same shrink (Lanczos, quality 75) on
// the same files: wall time and peak memory (maximum resident set) of each.
//
//   build-x/image_bench [runs]          (default 5 runs of each)
//   build-x/image_bench --shrink URL_FILE CALLS   (one measured process; used by the above)
//   build-x/image_bench --make-pictures FOLDER    (the pictures and their .url files, plus the
//                                                   10000x10000 worst ones: host_image_bench.mjs)
//   TARVELO_CONVERT=/path/to/convert    (default /usr/bin/convert)
//
// Every measured run is a fresh process, so peak memory is that of one job alone. Our side is
// measured twice: "cold" is a process that starts, decodes one picture and ends, the same
// shape as a convert run; "warm" is the time of one call inside a running process.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vips/vips8>

#include "core/base64.h"
#include "pictures/image_commands.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvelo::ImageSize;
using vips::VImage;

struct Picture {
  const char* label;
  const char* file;
  int width;
  int height;
};

const Picture kPictures[] = {
    {"1920x1080 JPEG", "photo.jpg", 1920, 1080},
    {"4000x3000 PNG", "scan.png", 4000, 3000},
    {"640x480 GIF", "clip.gif", 640, 480},
    {"640x480 PNG", "small.png", 640, 480},
};

// Photograph-like content: smooth gradients with grain, so the codecs have real work. The PNG
// gets finer grain so that it stays under the command's input limit.
VImage make_content(int width, int height, double grain_sigma) {
  VImage x = VImage::xyz(width, height);
  VImage r = x.extract_band(0).linear(255.0 / width, 0);
  VImage g = x.extract_band(1).linear(255.0 / height, 0);
  VImage b = (x.extract_band(0) + x.extract_band(1)).linear(127.0 / (width + height), 64);
  VImage grain = VImage::gaussnoise(width, height, VImage::option()->set("sigma", grain_sigma)->set("mean", 0.0));
  return VImage::bandjoin(std::vector<VImage>{r, g, b})
      .add(grain)
      .cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

std::string read_file(const fs::path& path) {
  std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
  std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void make_pictures(const fs::path& folder) {
  for (const Picture& p : kPictures) {
    const std::string path = (folder / p.file).string();
    const std::string_view name = p.file;
    VImage content = make_content(p.width, p.height, name.ends_with(".png") ? 0.2 : 12.0);
    if (name.ends_with(".jpg"))
      content.jpegsave(path.c_str(), VImage::option()->set("Q", 90));
    else if (name.ends_with(".png"))
      content.pngsave(path.c_str());
    else
      content.gifsave(path.c_str());
    // The same format at 1x1: what the tool needs just to start and read a file of that kind.
    VImage dot = VImage::black(1, 1, VImage::option()->set("bands", 3))
                     .cast(VIPS_FORMAT_UCHAR)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    dot.write_to_file((folder / ("dot-" + std::string(name))).c_str());
    // What the page would send, ready to read in one piece, so that making it costs the
    // measured process nothing.
    std::ofstream(folder / (std::string(name) + ".url"), std::ios::binary)
        << "data:image/octet-stream;base64," << tarvelo::base64_encode(read_file(path));
  }
}

void write_url(const fs::path& folder, const std::string& file) {
  std::ofstream(folder / (file + ".url"), std::ios::binary)
      << "data:image/octet-stream;base64," << tarvelo::base64_encode(read_file(folder / file));
}

// The worst pictures of each format the library reads, at the largest accepted size: those a
// decoder must hold whole (progressive JPEG, interlaced PNG, GIF, lossless WebP) and the others
// (lossy WebP, TIFF), with four bands where the format has them. Plain content keeps each file
// far under the input limit; what a decode needs depends on the size, not on the content.
void make_huge_pictures(const fs::path& folder) {
  const VImage photo = make_content(10000, 10000, 0.0);
  const VImage flat = VImage::black(10000, 10000, VImage::option()->set("bands", 4))
                          .linear({1, 1, 1, 1}, {40, 90, 160, 255})
                          .cast(VIPS_FORMAT_UCHAR)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  photo.jpegsave((folder / "huge-progressive.jpg").c_str(), VImage::option()->set("Q", 75)->set("interlace", true));
  // No chroma subsampling: twice the coefficients of the usual 4:2:0.
  photo.jpegsave(
      (folder / "huge-progressive-444.jpg").c_str(),
      VImage::option()->set("Q", 75)->set("interlace", true)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF));
  flat.pngsave((folder / "huge-interlaced.png").c_str(), VImage::option()->set("interlace", true));
  flat.gifsave((folder / "huge.gif").c_str());
  flat.webpsave((folder / "huge-lossless.webp").c_str(), VImage::option()->set("lossless", true));
  flat.webpsave((folder / "huge-lossy.webp").c_str());
  flat.tiffsave((folder / "huge.tif").c_str(),
                VImage::option()->set("compression", VIPS_FOREIGN_TIFF_COMPRESSION_DEFLATE));
  for (const char* file : {"huge-progressive.jpg", "huge-progressive-444.jpg", "huge-interlaced.png", "huge.gif",
                           "huge-lossless.webp", "huge-lossy.webp", "huge.tif"})
    write_url(folder, file);
}

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs argv as a child process; wall time and its peak resident memory.
Run run_process(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(stdout);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::FILE* null = std::freopen("/dev/null", "w", stdout)) (void)null;
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Child mode: shrink the data URL in `url_file` `calls` times in this process; prints the
// median call time and the peak resident set from before the first call (the process idle,
// its input in memory).
int shrink_in_process(const char* url_file, int calls) {
  const std::string data_url = read_file(url_file);
  struct rusage idle {};
  ::getrusage(RUSAGE_SELF, &idle);
  std::vector<double> times;
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    auto answer = tarvelo::process_image(data_url);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!answer) {
      std::fprintf(stderr, "%s: %s\n", url_file, answer.error().c_str());
      return 1;
    }
  }
  std::printf("%.6f %ld\n", median(times), idle.ru_maxrss);
  return 0;
}

struct Warm {
  double seconds = -1;
  long idle_kib = 0;
};

// Runs the warm child and reads what it reports.
Warm warm_calls(const std::string& self, const fs::path& file, int calls) {
  std::fflush(stdout);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    ::close(pipe_fds[0]);
    ::execl(self.c_str(), self.c_str(), "--shrink", file.c_str(), std::to_string(calls).c_str(), nullptr);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  char buffer[256] = {};
  const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer - 1);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  Warm warm;
  if (n > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
    std::sscanf(buffer, "%lf %ld", &warm.seconds, &warm.idle_kib);
  return warm;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--make-pictures") {
    if (vips_init(argv[0]) != 0) return 1;
    make_pictures(argv[2]);
    make_huge_pictures(argv[2]);
    return 0;
  }
  if (argc == 4 && std::string_view(argv[1]) == "--shrink") {
    if (vips_init(argv[0]) != 0) return 1;
    return shrink_in_process(argv[2], std::atoi(argv[3]));
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const char* convert_env = std::getenv("TARVELO_CONVERT");
  const std::string convert = convert_env ? convert_env : "/usr/bin/convert";
  const std::string self = fs::read_symlink("/proc/self/exe").string();

  char pattern[] = "/tmp/tarvelo-image-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path folder = pattern;
  // The pictures are made in a child, so no process measured later carries their memory.
  std::fflush(stdout);
  if (const pid_t maker = ::fork(); maker == 0) {
    if (vips_init(argv[0]) != 0) ::_exit(1);
    make_pictures(folder);
    ::_exit(0);
  } else {
    int status = 0;
    ::waitpid(maker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  }

  std::printf(
      "%d runs each. time: median wall time of one job; peak: largest resident set of the process;\n"
      "above idle: peak less the same tool's idle peak (ours: started, input read; convert: a 1x1 file).\n"
      "ours warm: one call in a running process (how the program runs it); cold: a process per call.\n\n",
      runs);
  std::printf("%-15s %-8s %10s %10s %10s %8s | %10s %10s %10s %10s\n", "picture", "result", "ours warm", "ours cold",
              "convert", "speed-up", "ours peak", "conv peak", "ours +idle", "conv +idle");
  for (const Picture& p : kPictures) {
    const fs::path file = folder / p.file;
    const fs::path url_file = folder / (std::string(p.file) + ".url");
    const ImageSize size = tarvelo::thumbnail_size(p.width, p.height);
    const std::string result = std::to_string(size.width) + "x" + std::to_string(size.height);
    const fs::path out = folder / "out.jpg";
    const auto convert_args = [&](const fs::path& in) {
      return std::vector<std::string>{convert,      in.string(), "-filter", "Lanczos", "-resize",
                                      result + "!", "-quality",  "75",      "-strip",  out.string()};
    };

    std::vector<double> ours_cold, theirs;
    long ours_peak = 0, theirs_peak = 0, theirs_idle = 0;
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
      const Run ours = run_process({self, "--shrink", url_file.string(), "1"});
      const Run im = run_process(convert_args(file));
      const Run im_idle = run_process(convert_args(folder / ("dot-" + std::string(p.file))));
      ok = ok && ours.ok && im.ok && im_idle.ok;
      ours_cold.push_back(ours.seconds);
      theirs.push_back(im.seconds);
      ours_peak = std::max(ours_peak, ours.peak_kib);
      theirs_peak = std::max(theirs_peak, im.peak_kib);
      theirs_idle = std::max(theirs_idle, im_idle.peak_kib);
    }
    const Warm warm = warm_calls(self, url_file, std::max(runs, 3));
    ok = ok && warm.seconds >= 0;
    std::printf("%-15s %-8s %8.1fms %8.1fms %8.1fms %7.1fx | %7.1fMiB %7.1fMiB %7.1fMiB %7.1fMiB%s\n", p.label,
                result.c_str(), warm.seconds * 1000, median(ours_cold) * 1000, median(theirs) * 1000,
                median(theirs) / warm.seconds, ours_peak / 1024.0, theirs_peak / 1024.0,
                (ours_peak - warm.idle_kib) / 1024.0, (theirs_peak - theirs_idle) / 1024.0,
                ok ? "" : "  (a run failed)");
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}
