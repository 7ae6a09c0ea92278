/*
 * Keeps the unanswered calls by id and hands each answer to its callback, which leaves the map
 * before it runs. Replies made here carry only the id, so an answer that comes after its call was
 * settled or rejected finds nothing and is dropped.
 */
#include "shell/pending_calls.h"

#include <utility>

#include "shell/main_thread.h"

namespace tarvelo::shell {

std::uint64_t PendingCalls::add(Answer answer) {
  const auto id = next_id_++;
  calls_.emplace(id, std::move(answer));
  return id;
}

bool PendingCalls::settle(std::uint64_t id, bool ok, const std::string& text) {
  auto it = calls_.find(id);
  if (it == calls_.end()) return false;
  // Taken out before it is called, so an answer that settles the same id again gets false and
  // cannot invalidate the iterator.
  Answer answer = std::move(it->second);
  calls_.erase(it);
  answer(ok, text);
  return true;
}

void PendingCalls::reject_all(const std::string& text) {
  // Answers may add or settle calls; take the whole set out first.
  auto calls = std::exchange(calls_, {});
  for (auto& [id, answer] : calls) answer(false, text);
}

Reply PendingCalls::make_reply(std::uint64_t id) {
  return Reply([self = shared_from_this(), id](bool ok, std::string text) {
    // The captured pointer keeps the registry alive until the posted task has run.
    post_to_main([self, id, ok, text = std::move(text)] { self->settle(id, ok, text); }, self->context_);
  });
}

}  // namespace tarvelo::shell
