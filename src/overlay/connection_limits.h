#pragma once

// What the overlay server may hold for connections that have not yet become WebSocket clients,
// so that the port, which any local process can reach, never takes the descriptors the files
// need. A connection must send its whole request head within kRequestHeadDeadline; at most
// kMaxPendingConnections are held before being answered over HTTP or admitted as clients. When
// all places are taken, the oldest connection still waiting for its head is closed to make room
// and the listener accepts again once a place is free: a flood of idle connections waits in the
// kernel's queue, not in the program, and a client that sends its head at once still gets in.
// Admitted clients hold no place here (their own limit is `admission`'s).
//
//   auto pending = std::make_shared<PendingConnections>();
//   if (!pending->wait_for_room(accept_again)) return;        // accept_again runs once there is room
//   PendingConnections::Place place = pending->take(close_it); // close_it: the connection is evicted
//   place.head_received();                                     // no longer evicted for room
//   place.release();                                           // closed or handed over (or destroyed)

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace tarvelo {

// Long enough for a browser that opened a connection ahead of its request, short enough that
// connections that never speak give their places back within the same moment.
inline constexpr std::chrono::seconds kRequestHeadDeadline{10};
// Far above what the overlay page's browser sources and remote controls open at once, far below
// the usual 1,024 descriptors of a process.
inline constexpr std::size_t kMaxPendingConnections = 64;

class PendingConnections : public std::enable_shared_from_this<PendingConnections> {
  struct Entry {
    std::uint64_t id;
    std::function<void()> evict;  // empty once used or once the head came: not evicted again
  };

 public:
  explicit PendingConnections(std::size_t max = kMaxPendingConnections) : max_(max) {}

  // A connection's place, given back once: by `release` or when destroyed.
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept;
    Place& operator=(Place&& other) noexcept;
    ~Place() { release(); }

    // The connection has sent its head: it is answered or admitted soon and is no longer
    // closed to make room.
    void head_received();
    void release();

   private:
    friend class PendingConnections;
    Place(std::shared_ptr<PendingConnections> owner, std::uint64_t id) : owner_(std::move(owner)), id_(id) {}

    std::shared_ptr<PendingConnections> owner_;
    std::uint64_t id_ = 0;
  };

  // True when a connection may be accepted now. Otherwise the oldest connection still waiting
  // for its head is asked to close (its `evict`, called once, on this thread), and `resume` is
  // called, once, on the thread that frees the next place.
  bool wait_for_room(std::function<void()> resume);

  // A place for a connection just accepted (after `wait_for_room` said yes). `evict` must close
  // the connection soon (from any thread: it should hand the work to the connection's own).
  Place take(std::function<void()> evict);

  std::size_t held() const;

 private:
  void head_received(std::uint64_t id);
  void release(std::uint64_t id);

  const std::size_t max_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // oldest first
  std::uint64_t next_id_ = 1;
  std::function<void()> resume_;
};

}  // namespace tarvelo
