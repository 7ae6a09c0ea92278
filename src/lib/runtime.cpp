#include "lib/runtime.h"

#include <algorithm>


namespace tarvelo {

Runtime::Runtime(unsigned threads)
    : work_(std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
          io_.get_executor())) {
  if (threads == 0) threads = std::max(4u, std::thread::hardware_concurrency());
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  // A command task may be blocked in a file call; the process is ending, so do not wait for it.
  for (auto& t : threads_) t.detach();
}

}  // namespace tarvelo
