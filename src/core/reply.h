#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace tarvelo {

// The one-shot answer of a command call: a compact JSON text, or an error text. Copies share
// one answer; only the first resolve/reject is delivered. Callable from any thread.
class Reply {
 public:
  using Handler = std::function<void(bool ok, std::string text)>;

  explicit Reply(Handler handler) : state_(std::make_shared<State>(std::move(handler))) {}

  void resolve(std::string json_text) const { deliver(true, std::move(json_text)); }
  void reject(std::string error_text) const { deliver(false, std::move(error_text)); }
  bool answered() const { return state_->done.load(); }

 private:
  struct State {
    explicit State(Handler h) : handler(std::move(h)) {}
    Handler handler;
    std::atomic<bool> done{false};
  };

  void deliver(bool ok, std::string text) const {
    if (state_->done.exchange(true)) return;
    auto handler = std::move(state_->handler);
    if (handler) handler(ok, std::move(text));
  }

  std::shared_ptr<State> state_;
};

}  // namespace tarvelo
