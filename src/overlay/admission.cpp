/*
 * Takes and gives back places by atomic steps on a shared counter; a non-null count_ marks an
 * Admission that still holds its place.
 */
#include "overlay/admission.h"

#include <utility>

namespace tarvelo {

std::optional<Admission> Admission::try_admit(std::shared_ptr<std::atomic<std::uint64_t>> count,
                                              std::uint64_t& number) {
  std::uint64_t current = count->load();
  do {
    // A failed exchange reloads current, so the limit is checked again: of two callers racing at
    // 19, one takes 20 and the other then sees 20 and is refused.
    if (current >= kMaxOverlayClients) return std::nullopt;
  } while (!count->compare_exchange_weak(current, current + 1));
  number = current + 1;
  return Admission(std::move(count));
}

Admission::Admission(std::shared_ptr<std::atomic<std::uint64_t>> count) : count_(std::move(count)) {}

Admission::Admission(Admission&& other) noexcept : count_(std::exchange(other.count_, nullptr)) {}

Admission::~Admission() {
  if (count_) count_->fetch_sub(1);
}

std::optional<std::uint64_t> Admission::release() {
  if (!count_) return std::nullopt;
  const std::uint64_t remaining = count_->fetch_sub(1) - 1;
  count_.reset();
  return remaining;
}

}  // namespace tarvelo
