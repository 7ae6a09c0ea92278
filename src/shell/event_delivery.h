#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <glib.h>

#include "core/event_sink.h"

namespace tarvelo::shell {

// The function the shell calls in the page for each event, with the event's name and its payload
// (JSON text, which the page parses itself) as the arguments `name` and `payload`. A page without
// the bridge ignores the event. One body for every event: the page compiles it once, where a
// script of its own for each event (the texts inside it) was compiled anew and kept in the web
// view's code cache, a little more memory at every play of a live set.
inline constexpr std::string_view kEventFunctionBody = "window.__TARVELO__&&window.__TARVELO__.__emit(name,payload);";

// The arguments of one event for that function: a floating a{sv} of two strings. They travel as
// values, so no text of an event can become script; bytes that are not UTF-8 become U+FFFD.
GVariant* event_arguments(std::string_view name, std::string_view payload_json);

// Queues events from any thread and hands them, one at a time and in the order they were
// emitted, to `deliver` on the thread that owns the main context.
class QueuedEventSink final : public EventSink {
 public:
  using Deliver = std::function<void(const std::string& name, const std::string& payload_json)>;

  explicit QueuedEventSink(GMainContext* context = nullptr);

  // Main thread only. Events that come up for delivery while no deliverer is attached are
  // dropped: with no page there is nobody to hear them.
  void attach(Deliver deliver);
  void detach();

  void emit(std::string_view name, std::string payload_json) noexcept override;

 private:
  struct Event {
    std::string name;
    std::string payload_json;
  };
  struct State {
    std::mutex mutex;
    std::deque<Event> events;
    bool drain_posted = false;
    Deliver deliver;  // touched on the main thread only
  };
  static void drain(const std::shared_ptr<State>& state);

  GMainContext* context_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarvelo::shell
