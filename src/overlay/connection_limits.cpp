/*
 * Keeps an oldest-first list of connections and gives each a movable place that erases its entry
 * when released. `wait_for_room` must be asked before `take`, which does not check the limit
 * itself. One mutex guards the list and the stored `resume_`; callbacks are moved out under it and
 * called after it is unlocked, so they can call back into this object without deadlock.
 */
#include "overlay/connection_limits.h"

#include <algorithm>
#include <utility>

namespace tarvelo {

PendingConnections::Place::Place(Place&& other) noexcept
    : owner_(std::move(other.owner_)), id_(std::exchange(other.id_, 0)) {}

PendingConnections::Place& PendingConnections::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    // The place held so far is given back first; overwriting its id would leave its entry in the
    // list for good.
    release();
    owner_ = std::move(other.owner_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void PendingConnections::Place::head_received() {
  if (owner_) owner_->head_received(id_);
}

void PendingConnections::Place::release() {
  // Emptying `owner_` first makes a second release, or the destructor after it, do nothing.
  if (auto owner = std::exchange(owner_, nullptr)) owner->release(id_);
}

bool PendingConnections::wait_for_room(std::function<void()> resume) {
  std::function<void()> evict;
  {
    std::lock_guard lock(mutex_);
    if (entries_.size() < max_) return true;
    // Stored before `evict` runs, so a place freed during that call already finds it. A later wait
    // replaces it.
    resume_ = std::move(resume);
    // Connections past their head end by themselves within moments: with none waiting for its
    // head, the next of those to end makes the room.
    // (An entry's `evict` is emptied once used, or once its head came.)
    auto oldest = std::find_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.evict != nullptr; });
    if (oldest != entries_.end()) evict = std::exchange(oldest->evict, nullptr);
  }
  if (evict) evict();
  return false;
}

PendingConnections::Place PendingConnections::take(std::function<void()> evict) {
  std::lock_guard lock(mutex_);
  const std::uint64_t id = next_id_++;
  entries_.push_back({id, std::move(evict)});
  return Place(shared_from_this(), id);
}

std::size_t PendingConnections::held() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void PendingConnections::head_received(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
  if (it != entries_.end()) it->evict = nullptr;
}

void PendingConnections::release(std::uint64_t id) {
  std::function<void()> resume;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    if (it == entries_.end()) return;
    entries_.erase(it);
    resume = std::exchange(resume_, nullptr);
  }
  if (resume) resume();
}

}  // namespace tarvelo
