#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace tarvelo {

// The shared asynchronous runtime: one io_context run by a pool of worker threads. It runs the
// overlay server's tasks and the asynchronous commands. Threads are detached at shutdown so
// that closing the window never waits on a worker.
class Runtime {
 public:
  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return io_; }

  // Runs `task` on a worker thread; nobody waits for it.
  template <class F>
  void spawn(F&& task) {
    boost::asio::post(io_, std::forward<F>(task));
  }

 private:
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
};

}  // namespace tarvelo
