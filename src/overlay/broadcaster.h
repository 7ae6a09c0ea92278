#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvelo {

// The capacity the overlay channel is created for; the channel rounds it up to 128 slots.
inline constexpr std::size_t kBroadcastCapacity = 100;
// The bytes that may wait in the overlay channel for one client. A style message carries the
// custom fonts (tens of megabytes each), so a client that stops reading would otherwise keep
// up to 128 of them alive.
inline constexpr std::size_t kBroadcastByteBudget = std::size_t{64} * 1024 * 1024;
inline constexpr std::size_t kNoByteBudget = SIZE_MAX;

class BroadcastReceiver;

// The sending end of the overlay broadcast channel: serialized overlay messages, each handed
// to every receiver that exists when it is sent, in one order for all of them. Sending never
// waits: a full ring overwrites its oldest slot, and a receiver whose unread messages were
// overwritten learns that it lagged. A receiver for which more than `byte_budget` bytes wait
// behind the message it is to take next (sent to it, not yet taken) is cut off by that send: it
// lets go of what waits for it at once, takes nothing more, and learns that it lagged. Its next
// message is not counted, so that one message larger than the budget, and what is sent right
// after it, still reach a client that has not yet taken it (one still in its handshake).
// Safe to use from any thread.
class Broadcaster : public std::enable_shared_from_this<Broadcaster> {
 public:
  // Rounds `capacity` up to the next power of two (at least 1).
  static std::shared_ptr<Broadcaster> create(std::size_t capacity, std::size_t byte_budget = kNoByteBudget);

  Broadcaster(const Broadcaster&) = delete;
  Broadcaster& operator=(const Broadcaster&) = delete;

  // Hands `text` to every present receiver; answers how many there were. With none, the text
  // is dropped and 0 is answered.
  std::size_t send(std::shared_ptr<const std::string> text);
  std::size_t send(std::string text) { return send(std::make_shared<const std::string>(std::move(text))); }

  // A new receiver that sees every message sent from now on.
  std::unique_ptr<BroadcastReceiver> subscribe();

  std::size_t capacity() const { return slots_.size(); }
  // How many sends there have been, those that reached no receiver too.
  std::uint64_t sends() const { return sends_.load(std::memory_order_relaxed); }
  // Arranges for `hook` to be called, on the sending thread, after each send that reached no
  // receiver, once the text is let go.
  void on_sent_to_none(std::function<void()> hook);
  std::size_t receiver_count() const;
  // Messages still held for some receiver (the ring releases a slot's text once every
  // receiver it was sent to has taken it).
  std::size_t held_messages() const;

 private:
  friend class BroadcastReceiver;
  struct Slot {
    std::uint64_t seq = 0;
    std::size_t unread = 0;          // receivers that were present at the send and have not taken it
    std::uint64_t bytes_before = 0;  // bytes sent on the channel before this message
    std::shared_ptr<const std::string> text;
  };
  struct Waiter {
    std::uint64_t receiver_id;
    std::function<void()> wake;
  };

  Broadcaster(std::size_t slots, std::size_t byte_budget);
  std::uint64_t oldest_held_locked() const;
  void release_unread_locked(std::uint64_t from);
  void cut_off_locked(BroadcastReceiver& receiver, std::vector<std::function<void()>>& hooks);

  mutable std::mutex mutex_;
  std::vector<Slot> slots_;
  const std::size_t byte_budget_;
  std::atomic<std::uint64_t> sends_ = 0;
  std::uint64_t next_seq_ = 0;                 // sequence number the next send takes
  std::uint64_t sent_bytes_ = 0;               // bytes of every message sent so far
  std::vector<BroadcastReceiver*> receivers_;  // those that take messages: not cut off
  std::uint64_t next_receiver_id_ = 0;
  std::vector<Waiter> waiters_;
  std::function<void()> on_sent_to_none_;
};

// One subscriber's position in the channel. Owned by one task at a time.
class BroadcastReceiver {
 public:
  enum class Status { message, empty, lagged };
  struct Received {
    Status status;
    std::shared_ptr<const std::string> text;  // with `message`
    std::uint64_t missed = 0;                 // with `lagged`: how many were overwritten unread
  };

  ~BroadcastReceiver();
  BroadcastReceiver(const BroadcastReceiver&) = delete;
  BroadcastReceiver& operator=(const BroadcastReceiver&) = delete;

  // The next message, `empty` when none is waiting, or `lagged` when this receiver fell more
  // than the channel's capacity behind; after a lag it resumes at the oldest message still held.
  Received try_receive();

  // Arranges for `wake` to be called once, on the sending thread, at the next send. Answers
  // false and keeps nothing when a receive would not be empty already.
  bool wake_on_send(std::function<void()> wake);
  void cancel_wake();

  // Arranges for `hook` to be called once, on the sending thread, when this receiver is cut off
  // for the bytes waiting for it: its task may be stuck writing to a client that reads nothing,
  // and would never receive again. Not called when the cut came before.
  void on_cut_off(std::function<void()> hook);

 private:
  friend class Broadcaster;
  BroadcastReceiver(std::shared_ptr<Broadcaster> channel, std::uint64_t id, std::uint64_t next)
      : channel_(std::move(channel)), id_(id), next_(next) {}

  std::shared_ptr<Broadcaster> channel_;
  std::uint64_t id_;
  std::uint64_t next_;
  bool cut_off_ = false;
  std::uint64_t missed_ = 0;  // what was let go when it was cut off
  std::function<void()> on_cut_off_;
};

// The overlay channel as the setup hook creates it: kBroadcastCapacity rounded up and
// kBroadcastByteBudget a client, with no receiver, so that a send before any client connects
// is dropped.
std::shared_ptr<Broadcaster> create_broadcaster();

}  // namespace tarvelo
