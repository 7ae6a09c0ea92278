#include "lib/runtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace tarvelo {

Runtime::Lane::Lane(unsigned threads, int niceness) : io(static_cast<int>(threads)), work(io.get_executor()) {
  this->threads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    this->threads.emplace_back([this, niceness] {
      // Per thread on Linux, and inherited by the threads this one starts (the image library's
      // own workers). Failing to yield is harmless.
      if (niceness != 0) (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), niceness);
      io.run();
    });
  }
}

Runtime::Lane::~Lane() {
  work.reset();
  io.stop();
  // A command task may be blocked in a file call; the process is ending, so do not wait for it.
  for (auto& t : threads) t.detach();
}

Runtime::Runtime(unsigned threads)
    : commands_(threads != 0 ? threads : std::max(4u, std::thread::hardware_concurrency())),
      overlay_(1),
      pictures_(kPictureWorkers, kPictureNiceness) {}

Runtime::~Runtime() = default;

}  // namespace tarvelo
