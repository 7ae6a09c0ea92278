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

// The script that hands one event to the page's bridge. The name and the payload text both
// travel as JSON string literals, so no text of an event can become script; the page parses
// the payload itself. A page without the bridge ignores the event.
std::string event_script(std::string_view name, std::string_view payload_json);

// Queues events from any thread and hands their scripts, one at a time and in the order they
// were emitted, to `deliver` on the thread that owns the main context.
class QueuedEventSink final : public EventSink {
 public:
  using Deliver = std::function<void(const std::string& script)>;

  explicit QueuedEventSink(GMainContext* context = nullptr);

  // Main thread only. Events that come up for delivery while no deliverer is attached are
  // dropped: with no page there is nobody to hear them.
  void attach(Deliver deliver);
  void detach();

  void emit(std::string_view name, std::string payload_json) noexcept override;

 private:
  struct State {
    std::mutex mutex;
    std::deque<std::string> scripts;
    bool drain_posted = false;
    Deliver deliver;  // touched on the main thread only
  };
  static void drain(const std::shared_ptr<State>& state);

  GMainContext* context_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tarvelo::shell
