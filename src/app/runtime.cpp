#include "app/runtime.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

// The kernel's header brings `sched_attr` (the C library has no wrapper for the calls that take
// it) and a `sched_param` of its own, which <sched.h> has already defined.
#define sched_param kernel_sched_param
#include <linux/sched/types.h>
#undef sched_param

namespace tarvelo {

void request_short_slice(unsigned microseconds) {
  sched_attr attr{};
  if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0 || attr.sched_policy != SCHED_OTHER) return;
  // The same policy and niceness, so nothing is asked that would need a privilege.
  attr.size = sizeof attr;
  attr.sched_flags = 0;
  attr.sched_runtime = std::uint64_t{microseconds} * 1000;  // for the fair policies: the slice asked for
  (void)::syscall(SYS_sched_setattr, 0, &attr, 0);
}

// A lane is shared by the Runtime and its own threads: a thread detached at shutdown may not
// have started yet, or may still be in a task, and reads its lane until it returns.
struct Runtime::Lane {
  explicit Lane(unsigned threads) : io(static_cast<int>(threads)), work(io.get_executor()) {}
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
  std::vector<std::thread> threads;

  static std::shared_ptr<Lane> start(unsigned threads, int niceness = 0, unsigned slice_us = 0) {
    auto lane = std::make_shared<Lane>(threads);
    lane->threads.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
      lane->threads.emplace_back([lane, niceness, slice_us] {
        // Per thread on Linux, and inherited by the threads this one starts (the image library's
        // own workers). A lane given a niceness runs in the background. Failing to yield is harmless.
        if (niceness != 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
        if (slice_us != 0) request_short_slice(slice_us);
        lane->io.run();
      });
    }
    return lane;
  }

  void stop() {
    work.reset();
    io.stop();
    // A command task may be blocked in a file call; the process is ending, so do not wait for it.
    for (auto& t : threads) t.detach();
  }
};

unsigned Runtime::pictures_at_once(unsigned processors) {
  const unsigned spare = processors > 1 ? processors - 1 : 0;
  return std::clamp(spare / kThreadsPerPicture, 1u, kMostPicturesAtOnce);
}

namespace {

// The processors this thread may run on, which the threads it starts inherit.
unsigned usable_processors() {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::thread::hardware_concurrency();
}

}  // namespace

Runtime::Runtime(unsigned threads)
    : commands_(Lane::start(threads != 0 ? threads : std::max(4u, std::thread::hardware_concurrency()))),
      overlay_(Lane::start(kOverlayThreads, 0, kPromptSliceMicroseconds)),
      pictures_(Lane::start(pictures_at_once(usable_processors()), kPictureNiceness)) {}

Runtime::~Runtime() {
  pictures_->stop();
  overlay_->stop();
  commands_->stop();
}

boost::asio::io_context& Runtime::io() { return commands_->io; }
boost::asio::io_context& Runtime::overlay_io() { return overlay_->io; }

void Runtime::spawn(Task task) { boost::asio::post(commands_->io, std::move(task)); }
void Runtime::spawn_picture(Task task) { boost::asio::post(pictures_->io, std::move(task)); }
void Runtime::spawn_overlay(Task task) { boost::asio::post(overlay_->io, std::move(task)); }

}  // namespace tarvelo
