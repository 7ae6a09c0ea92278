#include "app/runtime.h"

#include <sched.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "pictures/image_commands.h"

#define sched_param kernel_sched_param
#include <linux/sched/types.h>
#undef sched_param

namespace tarvelo {
namespace {

// A square QOI picture of one colour: runs of the format's starting pixel.
std::string plain_qoi(std::uint32_t side = 300) {
  std::string bytes = "qoif";
  for (int i = 0; i < 2; ++i)
    for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<char>(side >> shift));
  bytes.append("\3\0", 2);
  for (auto left = static_cast<std::int64_t>(side) * side; left > 0; left -= 62)
    bytes.push_back(static_cast<char>(0xc0 | (std::min<std::int64_t>(left, 62) - 1)));
  bytes.append("\0\0\0\0\0\0\0\1", 8);
  return bytes;
}

struct Scheduling {
  int policy = -1;
  int niceness = 0;

  bool operator==(const Scheduling&) const = default;
};

void PrintTo(const Scheduling& s, std::ostream* out) { *out << "policy " << s.policy << ", niceness " << s.niceness; }

sched_attr attributes_of(pid_t thread) {
  sched_attr attr{};
  if (::syscall(SYS_sched_getattr, thread, &attr, sizeof attr, 0) != 0) attr.sched_policy = ~0u;
  return attr;
}

Scheduling scheduling_of(pid_t thread) {
  const sched_attr attr = attributes_of(thread);
  return {static_cast<int>(attr.sched_policy), attr.sched_nice};
}

// The scheduling of every thread of this process named `name`.
std::vector<Scheduling> scheduling_of_threads_named(const std::string& name) {
  std::vector<Scheduling> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) found.push_back(scheduling_of(static_cast<pid_t>(std::stoi(task.path().filename()))));
  }
  return found;
}

// Picture threads, and the image library's workers they start, run in the background; the
// overlay's threads run at the ordinary niceness and ask for short turns.
TEST(Runtime, PictureWorkRunsInTheBackgroundAndTheOverlaysDoesNot) {
  Runtime runtime{1};
  std::promise<Scheduling> picture;
  std::promise<sched_attr> overlay;
  std::promise<bool> answered;
  const std::string qoi = "data:image/qoi;base64," + base64_encode(plain_qoi());
  runtime.spawn_picture([&] {
    picture.set_value(scheduling_of(0));
    answered.set_value(process_image(qoi).has_value());
  });
  runtime.spawn_overlay([&] { overlay.set_value(attributes_of(0)); });
  const Scheduling background{SCHED_OTHER, Runtime::kPictureNiceness};
  EXPECT_EQ(picture.get_future().get(), background);
  const sched_attr prompt = overlay.get_future().get();
  EXPECT_EQ((Scheduling{static_cast<int>(prompt.sched_policy), prompt.sched_nice}), (Scheduling{SCHED_OTHER, 0}));
  EXPECT_EQ(prompt.sched_runtime, std::uint64_t{Runtime::kPromptSliceMicroseconds} * 1000);
  ASSERT_TRUE(answered.get_future().get());
  const std::vector<Scheduling> workers = scheduling_of_threads_named("libvips worker");
  ASSERT_FALSE(workers.empty());
  for (const Scheduling& worker : workers) EXPECT_EQ(worker, background);
}

// Processor time each thread of this process has had so far, in nanoseconds, by thread id.
std::map<pid_t, std::int64_t> processor_time_by_thread() {
  std::map<pid_t, std::int64_t> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::int64_t ns = 0;
    if (std::ifstream(task.path() / "schedstat") >> ns) found[std::stoi(task.path().filename())] = ns;
  }
  return found;
}

std::int64_t process_processor_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The image library's workers are threads of GLib's shared pool, which start with the
// scheduling of whichever thread first made a pool in the process; in the window that is a
// thread of the ordinary niceness. Here this thread opens the library first, so its workers
// run in the foreground: a picture's work must still stay in the background. (ctest runs each
// test in a process of its own, so no earlier test has opened the library.)
TEST(Runtime, APictureStaysInTheBackgroundWhenTheLibrarysPoolRunsInTheForeground) {
  ASSERT_EQ(scheduling_of(0), (Scheduling{SCHED_OTHER, 0}));
  ASSERT_TRUE(process_image("data:image/qoi;base64," + base64_encode(plain_qoi())).has_value());
  const std::string large = "data:image/qoi;base64," + base64_encode(plain_qoi(3000));
  Runtime runtime{1};
  const auto before = processor_time_by_thread();
  const std::int64_t process_before = process_processor_ns();
  std::promise<bool> answered;
  runtime.spawn_picture([&] { answered.set_value(process_image(large).has_value()); });
  ASSERT_TRUE(answered.get_future().get());
  const std::int64_t picture_ns = process_processor_ns() - process_before;
  std::int64_t foreground_ns = 0;
  for (const auto& [thread, ns] : processor_time_by_thread()) {
    const auto earlier = before.find(thread);
    if (scheduling_of(thread).niceness != Runtime::kPictureNiceness)
      foreground_ns += ns - (earlier == before.end() ? 0 : earlier->second);
  }
  // The JPEG encoder still runs on a worker: a thumbnail's worth, a small part of the whole.
  EXPECT_LT(foreground_ns * 10, picture_ns)
      << foreground_ns / 1'000'000 << " ms of " << picture_ns / 1'000'000 << " ms ran in the foreground";
}

// One processor is always left to the overlay, whatever the pictures' threads; at least one
// picture runs, and never more than the memory of a burst allows.
TEST(Runtime, PicturesAtOnceLeaveAProcessorFree) {
  const struct {
    unsigned processors, pictures;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {4, 1}, {5, 2}, {6, 2}, {64, Runtime::kMostPicturesAtOnce}};
  for (const auto& c : cases)
    EXPECT_EQ(Runtime::pictures_at_once(c.processors), c.pictures) << c.processors << " processors";
}

// Many pictures queued on a process held to two processors: they start one at a time, in the
// order they came. Each holds its turn until the test lets it go; while the first holds it, the
// test waits a while for a second to start (two lane threads took one each at once).
TEST(Runtime, QueuedPicturesStartInOrderAndNoMoreAtOnceThanTheProcessorsAllow) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&two) < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &two);
  }
  const unsigned expected = Runtime::pictures_at_once(static_cast<unsigned>(CPU_COUNT(&two)));
  constexpr int kPictures = 8;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> started;
  int running = 0, most_running = 0, released = 0;
  // Lets every picture go once the runtime has stopped, should the test end early: none may be
  // left waiting on what this test holds.
  struct LetAllGo {
    std::function<void()> go;
    ~LetAllGo() { go(); }
  } const guard{[&] {
    std::unique_lock lock(mutex);
    released = kPictures;
    changed.notify_all();
    changed.wait(lock, [&] { return running == 0; });
  }};
  {
    ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
    Runtime runtime{1};
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    for (int i = 0; i < kPictures; ++i) {
      runtime.spawn_picture([&, i] {
        std::unique_lock lock(mutex);
        started.push_back(i);
        most_running = std::max(most_running, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return released > i; });
        --running;
        changed.notify_all();
      });
    }
    std::unique_lock lock(mutex);
    const auto started_at_least = [&](std::size_t count, std::chrono::milliseconds within) {
      return changed.wait_for(lock, within, [&] { return started.size() >= count; });
    };
    ASSERT_TRUE(started_at_least(expected, std::chrono::seconds(60)));
    EXPECT_FALSE(started_at_least(expected + 1, std::chrono::seconds(1))) << started.size() << " started at once";
    while (released < kPictures) {
      ++released;
      changed.notify_all();
      ASSERT_TRUE(started_at_least(std::min<std::size_t>(kPictures, released + expected), std::chrono::seconds(60)));
    }
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == 0; }));
  }
  EXPECT_EQ(most_running, static_cast<int>(expected));
  std::vector<int> in_order(kPictures);
  std::iota(in_order.begin(), in_order.end(), 0);
  EXPECT_EQ(started, in_order);
}

// Threads that spin on one processor, each counting the processor time it has had, until told
// to stop. `spin` runs one; the count of the one named in `wait_for` is awaited.
class Spinners {
 public:
  explicit Spinners(int processor) : processor_(processor) {}

  std::function<void()> spinner(std::size_t slot) {
    return [this, slot] {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor_, &one);
      ::sched_setaffinity(0, sizeof one, &one);
      while (!stop_.load(std::memory_order_relaxed)) {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        const std::int64_t ns = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
        if (ns - cpu_ns_[slot].load(std::memory_order_relaxed) >= 1'000'000) {
          cpu_ns_[slot].store(ns, std::memory_order_relaxed);
          std::lock_guard lock(mutex_);
          changed_.notify_all();
        }
      }
      std::lock_guard lock(mutex_);
      ++stopped_;
      changed_.notify_all();
    };
  }

  // Whether spinner `slot` had `ns` of processor time before `deadline`.
  bool wait_for(std::size_t slot, std::int64_t ns, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return cpu_ns_[slot].load() >= ns; });
  }

  // Stops the `count` spinners and waits for them to leave.
  void stop(int count) {
    stop_ = true;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ == count; });
  }

  double cpu_ms(std::size_t slot) const { return static_cast<double>(cpu_ns_[slot].load()) / 1e6; }

 private:
  int processor_;
  std::atomic<bool> stop_{false};
  std::array<std::atomic<std::int64_t>, 4> cpu_ns_{};
  std::mutex mutex_;
  std::condition_variable changed_;
  int stopped_ = 0;
};

// On one processor with more threads that want it than it can run: a picture thread, an
// overlay thread and two other busy threads. The overlay's thread stays far ahead of the
// picture's, yet the picture's gets a share it can finish on (the scheduler's idle policy gave
// it a few thousandths, and a picture of 13 ms took seconds). Measured in processor time, so
// however loaded the machine, only the shares count.
TEST(Runtime, APictureBesideMoreBusyThreadsThanProcessorsStillProgressesBehindTheOverlay) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int processor = 0;
  while (!CPU_ISSET(processor, &allowed)) ++processor;
  enum : std::size_t { kPicture, kOverlay, kBusy1, kBusy2 };
  Spinners spinners(processor);
  {
    Runtime runtime{1};
    runtime.spawn_picture(spinners.spinner(kPicture));
    runtime.spawn_overlay(spinners.spinner(kOverlay));
    std::jthread busy1(spinners.spinner(kBusy1));
    std::jthread busy2(spinners.spinner(kBusy2));
    const bool measured =
        spinners.wait_for(kOverlay, 300'000'000, std::chrono::steady_clock::now() + std::chrono::seconds(120));
    spinners.stop(4);
    ASSERT_TRUE(measured) << "the overlay's thread had " << spinners.cpu_ms(kOverlay) << " ms in 120 s";
  }
  const double share = spinners.cpu_ms(kPicture) / spinners.cpu_ms(kOverlay);
  // Niceness 10 against 0 weighs 110 to 1024: about 0.11.
  EXPECT_GT(share, 0.03) << spinners.cpu_ms(kPicture) << " ms against " << spinners.cpu_ms(kOverlay) << " ms";
  EXPECT_LT(share, 0.5) << spinners.cpu_ms(kPicture) << " ms against " << spinners.cpu_ms(kOverlay) << " ms";
}

}  // namespace
}  // namespace tarvelo
