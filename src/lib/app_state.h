#pragma once

#include "lib/platform/event_sink.h"
#include "lib/runtime.h"

namespace tarvelo {

// What the shell hands to every command call: the event sink, the shared runtime and the
// shared states created by the setup hook.
struct AppState {
  EventSink& events;
  Runtime& runtime;
};

}  // namespace tarvelo
