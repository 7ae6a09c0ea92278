#pragma once

#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

namespace tarvelo {

// The asynchronous runtime, in three lanes that never wait for one another:
//   - the command pool, where asynchronous commands run;
//   - the overlay server's own thread, so no command can hold back a broadcast's socket
//     writes, a handshake or an HTTP answer;
//   - the picture queue, served by kPictureWorkers threads: a decode can hold hundreds of
//     megabytes, so a burst of pictures waits its turn in the queue instead of holding (or
//     parking) threads the other commands need.
// Threads are detached at shutdown so that closing the window never waits on a worker.
//
//   Runtime runtime;
//   runtime.spawn([] { ... });            // a command
//   runtime.spawn_picture([] { ... });    // a picture, in arrival order, two at a time
//   run_overlay_server(runtime.overlay_io(), ...);
class Runtime {
 public:
  // Pictures decoded at the same time: two were measured fastest, and they bound the memory
  // of a burst of calls.
  static constexpr unsigned kPictureWorkers = 2;
  // Pictures run at a lower priority: a decode that takes seconds loses nothing by yielding
  // the processor for the moment a broadcast or a command line needs it.
  static constexpr int kPictureNiceness = 10;

  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return commands_.io; }
  boost::asio::io_context& overlay_io() { return overlay_.io; }

  // Runs `task` on a command worker; nobody waits for it.
  template <class F>
  void spawn(F&& task) {
    boost::asio::post(commands_.io, std::forward<F>(task));
  }

  // Queues `task` behind the pictures already waiting; nobody waits for it.
  template <class F>
  void spawn_picture(F&& task) {
    boost::asio::post(pictures_.io, std::forward<F>(task));
  }

 private:
  struct Lane {
    explicit Lane(unsigned threads, int niceness = 0);
    ~Lane();
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::vector<std::thread> threads;
  };

  Lane commands_;
  Lane overlay_;
  Lane pictures_;
};

}  // namespace tarvelo
