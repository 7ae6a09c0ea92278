#include "shell/event_delivery.h"

#include "json/json_writer.h"

#include "shell/main_thread.h"

namespace tarvelo::shell {
std::string event_script(std::string_view name, std::string_view payload_json) {
  return "window.__TARVELO__&&window.__TARVELO__.__emit(" + json_string(name) + "," + json_string(payload_json) + ");";
}

QueuedEventSink::QueuedEventSink(GMainContext* context) : context_(context) {}

void QueuedEventSink::attach(Deliver deliver) { state_->deliver = std::move(deliver); }

void QueuedEventSink::detach() {
  state_->deliver = nullptr;
  std::lock_guard lock(state_->mutex);
  state_->scripts.clear();
}

void QueuedEventSink::emit(std::string_view name, std::string payload_json) noexcept {
  try {
    std::string script = event_script(name, payload_json);
    bool post = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->scripts.push_back(std::move(script));
      post = !std::exchange(state_->drain_posted, true);
    }
    if (post) post_to_main([state = state_] { drain(state); }, context_);
  } catch (...) {
    // An event that cannot be queued is lost; the emitter is never the one to fail.
  }
}

void QueuedEventSink::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    std::string script;
    {
      std::lock_guard lock(state->mutex);
      if (state->scripts.empty()) {
        state->drain_posted = false;
        return;
      }
      script = std::move(state->scripts.front());
      state->scripts.pop_front();
    }
    if (state->deliver) {
      try {
        state->deliver(script);
      } catch (...) {
      }
    }
  }
}

}  // namespace tarvelo::shell
