#include "overlay/broadcaster.h"

#include <algorithm>
#include <bit>

namespace tarvelo {

std::shared_ptr<Broadcaster> Broadcaster::create(std::size_t capacity) {
  return std::shared_ptr<Broadcaster>(new Broadcaster(std::bit_ceil(std::max<std::size_t>(capacity, 1))));
}

Broadcaster::Broadcaster(std::size_t slots) : slots_(slots) {}

std::size_t Broadcaster::send(std::shared_ptr<const std::string> text) {
  std::vector<Waiter> to_wake;
  std::size_t reached;
  {
    std::lock_guard lock(mutex_);
    reached = receivers_;
    if (reached == 0) return 0;
    Slot& slot = slots_[next_seq_ & (slots_.size() - 1)];
    slot.seq = next_seq_++;
    slot.unread = reached;
    slot.text = std::move(text);
    to_wake.swap(waiters_);
  }
  // Outside the lock: a woken task may receive (and lock) at once.
  for (auto& w : to_wake) w.wake();
  return reached;
}

std::unique_ptr<BroadcastReceiver> Broadcaster::subscribe() {
  std::lock_guard lock(mutex_);
  ++receivers_;
  return std::unique_ptr<BroadcastReceiver>(new BroadcastReceiver(shared_from_this(), next_receiver_id_++, next_seq_));
}

std::size_t Broadcaster::receiver_count() const {
  std::lock_guard lock(mutex_);
  return receivers_;
}

std::size_t Broadcaster::held_messages() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.text != nullptr; }));
}

void Broadcaster::release_unread_locked(std::uint64_t from) {
  const std::uint64_t oldest = next_seq_ > slots_.size() ? next_seq_ - slots_.size() : 0;
  for (std::uint64_t seq = std::max(from, oldest); seq < next_seq_; ++seq) {
    Slot& slot = slots_[seq & (slots_.size() - 1)];
    if (slot.seq == seq && slot.unread > 0 && --slot.unread == 0) slot.text.reset();
  }
}

BroadcastReceiver::~BroadcastReceiver() {
  std::lock_guard lock(channel_->mutex_);
  std::erase_if(channel_->waiters_, [&](const Broadcaster::Waiter& w) { return w.receiver_id == id_; });
  channel_->release_unread_locked(next_);
  --channel_->receivers_;
}

BroadcastReceiver::Received BroadcastReceiver::try_receive() {
  Broadcaster& ch = *channel_;
  std::lock_guard lock(ch.mutex_);
  if (next_ == ch.next_seq_) return {Status::empty, nullptr, 0};
  const std::uint64_t oldest = ch.next_seq_ > ch.slots_.size() ? ch.next_seq_ - ch.slots_.size() : 0;
  if (next_ < oldest) {
    const std::uint64_t missed = oldest - next_;
    next_ = oldest;
    return {Status::lagged, nullptr, missed};
  }
  Broadcaster::Slot& slot = ch.slots_[next_ & (ch.slots_.size() - 1)];
  ++next_;
  auto text = slot.text;
  if (slot.unread > 0 && --slot.unread == 0) slot.text.reset();
  return {Status::message, std::move(text), 0};
}

bool BroadcastReceiver::wake_on_send(std::function<void()> wake) {
  Broadcaster& ch = *channel_;
  std::lock_guard lock(ch.mutex_);
  if (next_ != ch.next_seq_) return false;
  std::erase_if(ch.waiters_, [&](const Broadcaster::Waiter& w) { return w.receiver_id == id_; });
  ch.waiters_.push_back({id_, std::move(wake)});
  return true;
}

void BroadcastReceiver::cancel_wake() {
  std::lock_guard lock(channel_->mutex_);
  std::erase_if(channel_->waiters_, [&](const Broadcaster::Waiter& w) { return w.receiver_id == id_; });
}

std::shared_ptr<Broadcaster> create_broadcaster() { return Broadcaster::create(kBroadcastCapacity); }

}  // namespace tarvelo
