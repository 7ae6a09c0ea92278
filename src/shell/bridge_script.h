#pragma once

namespace tarvelo::shell {

// Name of the page's message handler: window.webkit.messageHandlers.tarvelo.
inline constexpr const char* kChannelName = "tarvelo";

// The script injected at document start that defines window.__TARVELO__:
//   invoke(name, args) -> Promise resolved with the command's JSON answer, or rejected with
//                         its error text (a string);
//   listen(name, callback) -> unlisten function; callback receives the event's payload.
// A call travels as the JSON text {"name": ..., "args": {...}}; the answer comes back as JSON text.
const char* bridge_script();

}  // namespace tarvelo::shell
