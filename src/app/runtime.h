#pragma once

#include <functional>
#include <memory>

// The lanes run on Asio, which stays inside runtime.cpp: this header is included wherever the
// application state or the command table is, and Asio's headers cost every such file seconds.
namespace boost::asio {
class io_context;
}

namespace tarvelo {

// Asks the scheduler for short turns on the processor (`microseconds` each) for the calling
// thread. A thread that mostly sleeps and wakes to do a little (a socket write, a command line)
// is then more often let run at once when it wakes, rather than after the turn of the task
// running there (a few milliseconds on a busy machine). Linux 6.12 and later; elsewhere, or when
// refused, nothing changes. Needs no privilege: the thread's share of the processor stays the same.
void request_short_slice(unsigned microseconds);

// The asynchronous runtime, in three lanes that never wait for one another:
//   - the command pool, where asynchronous commands run;
//   - the overlay server's own kOverlayThreads threads, so no command can hold back a
//     broadcast's socket writes, a handshake or an HTTP answer;
//   - the picture queue, served by `pictures_at_once` threads: a decode can hold hundreds of
//     megabytes, so a burst of pictures waits its turn in the queue instead of holding (or
//     parking) threads the other commands need.
// Threads are detached at shutdown so that closing the window never waits on a worker.
//
//   Runtime runtime;
//   runtime.spawn([] { ... });            // a command
//   runtime.spawn_picture([] { ... });    // a picture, in arrival order, a few at a time
//   runtime.spawn_overlay([&] { run_overlay_server(runtime.overlay_io(), ...); });
class Runtime {
 public:
  // The threads one picture keeps busy: the thread that decodes its rows and the picture's own
  // thread, which narrows the rows decoded before.
  static constexpr unsigned kThreadsPerPicture = 2;
  // Pictures decoded at the same time at most: two were measured fastest, and they bound the
  // memory of a burst of calls.
  static constexpr unsigned kMostPicturesAtOnce = 2;
  // The pictures decoded at the same time on `processors` processors: at least one, and never so
  // many that their threads take every processor: one is always left for the overlay's threads,
  // so that a broadcast never waits for a picture thread's turn on the processor to end.
  static unsigned pictures_at_once(unsigned processors);

  // Pictures run in the background, at this niceness: beside a thread of ordinary niceness that
  // wants the same processor they get about a tenth of it, and a broadcast's or a command line's
  // thread that wakes takes the processor from them at once. (The scheduler's idle policy gave
  // them almost nothing while any other thread wanted the processor: with a few more busy
  // programs than processors, a picture of 13 ms took seconds.)
  static constexpr int kPictureNiceness = 10;
  // Two threads write a broadcast to the clients, each to half of them: the time a message takes
  // to reach the last client halves (a loopback write that wakes the client costs some 15 us
  // here), and when one thread is held up the other takes the rest. More threads were measured
  // slower: each costs a wake-up of its own.
  static constexpr unsigned kOverlayThreads = 2;
  // The turns on the processor of the threads that must answer at once (the overlay threads,
  // the reader of command lines): they run as soon as they are woken (see `request_short_slice`).
  static constexpr unsigned kPromptSliceMicroseconds = 100;

  using Task = std::function<void()>;

  explicit Runtime(unsigned threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // For code that speaks Asio itself (the overlay server, the host's strand of long lines).
  boost::asio::io_context& io();
  boost::asio::io_context& overlay_io();

  // Runs `task` on a command worker; nobody waits for it.
  void spawn(Task task);
  // Queues `task` behind the pictures already waiting; nobody waits for it.
  void spawn_picture(Task task);
  // Runs `task` on an overlay thread; nobody waits for it.
  void spawn_overlay(Task task);

 private:
  struct Lane;
  std::shared_ptr<Lane> commands_;
  std::shared_ptr<Lane> overlay_;
  std::shared_ptr<Lane> pictures_;
};

}  // namespace tarvelo
