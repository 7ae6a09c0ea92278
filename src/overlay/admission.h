#pragma once

// The limit on the overlay server's WebSocket clients, and an admitted client's place in their
// count. The count is a shared cell (the server's status publishes it), taken and given back
// in single atomic steps, so clients arriving together never push it past the limit.
//
//   std::uint64_t number = 0;
//   std::optional<Admission> place = Admission::try_admit(count, number);
//   if (!place) ...                                    // every place is taken
//   if (auto left = place->release()) ...              // the client went; *left remain

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace tarvelo {

inline constexpr std::uint64_t kMaxOverlayClients = 20;

// Given back exactly once: by `release`, which answers the count left, or silently when it is
// destroyed without that. A moved-from place holds nothing.
class Admission {
 public:
  // A place in `count` while fewer than kMaxOverlayClients hold one; `number` becomes the count
  // with this client in it. Nothing (and `count` untouched) when all places are taken.
  static std::optional<Admission> try_admit(std::shared_ptr<std::atomic<std::uint64_t>> count, std::uint64_t& number);

  Admission(Admission&& other) noexcept;
  Admission& operator=(Admission&&) = delete;
  ~Admission();

  // Gives the place back and answers how many remain; nothing when it was given back already.
  std::optional<std::uint64_t> release();

 private:
  explicit Admission(std::shared_ptr<std::atomic<std::uint64_t>> count);

  std::shared_ptr<std::atomic<std::uint64_t>> count_;
};

}  // namespace tarvelo
