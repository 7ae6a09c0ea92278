/*
 * Keeps messages in a ring of slots guarded by one mutex. The low bits of a message's sequence
 * number pick its slot, and each receiver remembers the number it takes next, so its lag is the
 * distance to next_seq_. A send fills a slot and collects the registered wake-ups; try_receive
 * takes the text, which the slot drops once its unread count reaches zero. Callbacks are gathered
 * under the lock and run after it is released, because they may call back into the channel.
 */
#include "overlay/broadcaster.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace tarvelo {

std::shared_ptr<Broadcaster> Broadcaster::create(std::size_t capacity, std::size_t byte_budget) {
  // A power of two lets seq & (size - 1) pick the slot: 100 becomes 128, and message 130 goes to
  // slot 2.
  return std::shared_ptr<Broadcaster>(new Broadcaster(std::bit_ceil(std::max<std::size_t>(capacity, 1)), byte_budget));
}

Broadcaster::Broadcaster(std::size_t slots, std::size_t byte_budget) : slots_(slots), byte_budget_(byte_budget) {}

std::size_t Broadcaster::send(std::shared_ptr<const std::string> text) {
  std::vector<Waiter> to_wake;
  std::vector<std::function<void()>> cut_hooks;
  std::size_t reached;
  sends_.fetch_add(1, std::memory_order_relaxed);
  {
    std::unique_lock lock(mutex_);
    reached = receivers_.size();
    if (reached == 0) {
      // Copied under the lock, since another thread may replace the hook once it is released.
      const auto hook = on_sent_to_none_;
      lock.unlock();
      text.reset();
      if (hook) hook();
      return 0;
    }
    Slot& slot = slots_[next_seq_ & (slots_.size() - 1)];
    slot.seq = next_seq_++;
    slot.unread = reached;
    slot.bytes_before = sent_bytes_;
    slot.text = std::move(text);
    sent_bytes_ += slot.text->size();
    to_wake.swap(waiters_);
    if (byte_budget_ != kNoByteBudget) {
      const std::uint64_t oldest = oldest_held_locked();
      // Runs downwards because cut_off_locked erases the current entry, which shifts only those
      // already visited.
      for (std::size_t i = receivers_.size(); i-- > 0;) {
        BroadcastReceiver& r = *receivers_[i];
        // The total sent less bytes_before of the second waiting message is what waits behind the
        // first. With a budget of 10 and waiting messages of 50, 4 and 7 bytes, the 50 is not
        // counted, and 4 + 7 = 11 cuts the receiver off.
        const std::uint64_t second = std::max(r.next_, oldest) + 1;
        if (second < next_seq_ && sent_bytes_ - slots_[second & (slots_.size() - 1)].bytes_before > byte_budget_)
          cut_off_locked(r, cut_hooks);
      }
    }
  }
  // Outside the lock: a woken task may receive (and lock) at once.
  for (auto& w : to_wake) w.wake();
  for (auto& hook : cut_hooks) hook();
  return reached;
}

void Broadcaster::on_sent_to_none(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  on_sent_to_none_ = std::move(hook);
}

std::unique_ptr<BroadcastReceiver> Broadcaster::subscribe() {
  std::lock_guard lock(mutex_);
  std::unique_ptr<BroadcastReceiver> receiver(
      new BroadcastReceiver(shared_from_this(), next_receiver_id_++, next_seq_));
  receivers_.push_back(receiver.get());
  return receiver;
}

std::size_t Broadcaster::receiver_count() const {
  std::lock_guard lock(mutex_);
  return receivers_.size();
}

std::size_t Broadcaster::held_messages() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.text != nullptr; }));
}

std::uint64_t Broadcaster::oldest_held_locked() const {
  // With 128 slots and next_seq_ at 130, messages 0 and 1 are overwritten and 2 is the oldest.
  return next_seq_ > slots_.size() ? next_seq_ - slots_.size() : 0;
}

void Broadcaster::release_unread_locked(std::uint64_t from) {
  for (std::uint64_t seq = std::max(from, oldest_held_locked()); seq < next_seq_; ++seq) {
    Slot& slot = slots_[seq & (slots_.size() - 1)];
    if (slot.seq == seq && slot.unread > 0 && --slot.unread == 0) slot.text.reset();
  }
}

void Broadcaster::cut_off_locked(BroadcastReceiver& receiver, std::vector<std::function<void()>>& hooks) {
  // Must come before next_ moves: both the release and the missed count start from its old value.
  release_unread_locked(receiver.next_);
  receiver.missed_ = next_seq_ - std::max(receiver.next_, oldest_held_locked());
  receiver.next_ = next_seq_;
  receiver.cut_off_ = true;
  std::erase(receivers_, &receiver);
  std::erase_if(waiters_, [&](const Waiter& w) { return w.receiver_id == receiver.id_; });
  if (receiver.on_cut_off_) hooks.push_back(std::exchange(receiver.on_cut_off_, nullptr));
}

BroadcastReceiver::~BroadcastReceiver() {
  std::lock_guard lock(channel_->mutex_);
  std::erase_if(channel_->waiters_, [&](const Broadcaster::Waiter& w) { return w.receiver_id == id_; });
  // A cut-off receiver has already given up its unread shares, and later messages do not count it;
  // releasing again would use up the shares of other receivers.
  if (cut_off_) return;
  channel_->release_unread_locked(next_);
  std::erase(channel_->receivers_, this);
}

BroadcastReceiver::Received BroadcastReceiver::try_receive() {
  Broadcaster& ch = *channel_;
  std::lock_guard lock(ch.mutex_);
  if (cut_off_) return {Status::lagged, nullptr, missed_};
  if (next_ == ch.next_seq_) return {Status::empty, nullptr, 0};
  const std::uint64_t oldest = ch.oldest_held_locked();
  if (next_ < oldest) {
    const std::uint64_t missed = oldest - next_;
    next_ = oldest;
    return {Status::lagged, nullptr, missed};
  }
  Broadcaster::Slot& slot = ch.slots_[next_ & (ch.slots_.size() - 1)];
  ++next_;
  // Copied, not moved, because other receivers may still have to take the same slot.
  auto text = slot.text;
  if (slot.unread > 0 && --slot.unread == 0) slot.text.reset();
  return {Status::message, std::move(text), 0};
}

bool BroadcastReceiver::wake_on_send(std::function<void()> wake) {
  Broadcaster& ch = *channel_;
  std::lock_guard lock(ch.mutex_);
  // Checked under the same lock that registers the wake, so no send can slip in between and be
  // missed. A cut-off receiver gets false too, as its next receive answers lagged at once.
  if (cut_off_ || next_ != ch.next_seq_) return false;
  std::erase_if(ch.waiters_, [&](const Broadcaster::Waiter& w) { return w.receiver_id == id_; });
  ch.waiters_.push_back({id_, std::move(wake)});
  return true;
}

void BroadcastReceiver::cancel_wake() {
  std::lock_guard lock(channel_->mutex_);
  std::erase_if(channel_->waiters_, [&](const Broadcaster::Waiter& w) { return w.receiver_id == id_; });
}

void BroadcastReceiver::on_cut_off(std::function<void()> hook) {
  std::lock_guard lock(channel_->mutex_);
  if (!cut_off_) on_cut_off_ = std::move(hook);
}

std::shared_ptr<Broadcaster> create_broadcaster() {
  return Broadcaster::create(kBroadcastCapacity, kBroadcastByteBudget);
}

}  // namespace tarvelo
