#pragma once

#include <string>
#include <string_view>

namespace tarvelo {

// Named events for the front-end. `payload_json` is a compact JSON text. Callable from any
// thread; a sink delivers events in the order they were emitted and swallows its failures.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view name, std::string payload_json) noexcept = 0;
};

}  // namespace tarvelo
