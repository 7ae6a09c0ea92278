#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glib.h>

#include "core/reply.h"

namespace tarvelo::shell {

// The page's command calls still waiting for their answer. Every member runs on the main
// thread; answers from worker threads reach it through `make_reply`. A call whose page has
// gone away is rejected at once (so the channel's reply object is released), and the late
// answer of its command is then dropped.
class PendingCalls : public std::enable_shared_from_this<PendingCalls> {
 public:
  using Answer = std::function<void(bool ok, const std::string& text)>;

  explicit PendingCalls(GMainContext* context = nullptr) : context_(context) {}

  std::uint64_t add(Answer answer);
  // False when the call is no longer pending (already answered, or its page is gone).
  bool settle(std::uint64_t id, bool ok, const std::string& text);
  void reject_all(const std::string& text);
  bool contains(std::uint64_t id) const { return calls_.contains(id); }
  std::size_t size() const { return calls_.size(); }

  // A Reply, callable from any thread, whose answer settles call `id` on the main thread.
  Reply make_reply(std::uint64_t id);

 private:
  GMainContext* context_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Answer> calls_;
};

inline constexpr const char* kPageGoneText = "The page was closed before the command answered";

}  // namespace tarvelo::shell
