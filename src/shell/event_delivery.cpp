/*
 * Turns an event into call arguments and queues events from many threads for delivery by one drain
 * on the thread that owns the main context. Emitters append under the mutex and post a drain when
 * none is pending; the drain works the queue off and clears that flag. The posted task holds the
 * shared state itself, so it can still run after the sink is gone.
 */
#include "shell/event_delivery.h"

#include "shell/main_thread.h"

namespace tarvelo::shell {
namespace {

GVariant* utf8_string(std::string_view text) {
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  // Hands the allocated string to the variant, so it must not be freed here.
  return g_variant_new_take_string(valid);
}

}  // namespace

GVariant* event_arguments(std::string_view name, std::string_view payload_json) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&builder, "{sv}", "name", utf8_string(name));
  g_variant_builder_add(&builder, "{sv}", "payload", utf8_string(payload_json));
  return g_variant_builder_end(&builder);
}

QueuedEventSink::QueuedEventSink(GMainContext* context) : context_(context) {}

void QueuedEventSink::attach(Deliver deliver) { state_->deliver = std::move(deliver); }

void QueuedEventSink::detach() {
  state_->deliver = nullptr;
  std::lock_guard lock(state_->mutex);
  state_->events.clear();
}

void QueuedEventSink::emit(std::string_view name, std::string payload_json) noexcept {
  try {
    Event event{std::string(name), std::move(payload_json)};
    bool post = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->events.push_back(std::move(event));
      // Of three emits before the drain runs, the first finds false and posts; the other two only
      // append.
      post = !std::exchange(state_->drain_posted, true);
    }
    if (post) post_to_main([state = state_] { drain(state); }, context_);
  } catch (...) {
    // An event that cannot be queued is lost; the emitter is never the one to fail.
  }
}

void QueuedEventSink::drain(const std::shared_ptr<State>& state) {
  for (;;) {
    Event event;
    {
      std::lock_guard lock(state->mutex);
      if (state->events.empty()) {
        // Cleared under the same lock that saw the queue empty; otherwise an emit in between could
        // append its event and post no drain for it.
        state->drain_posted = false;
        return;
      }
      event = std::move(state->events.front());
      state->events.pop_front();
    }
    // The mutex is free by now, so a deliverer may emit: the flag is still set, and this loop
    // picks the new event up.
    if (state->deliver) {
      try {
        state->deliver(event.name, event.payload_json);
      } catch (...) {
      }
    }
  }
}

}  // namespace tarvelo::shell
