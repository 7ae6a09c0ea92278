#pragma once

// What the server does with a text message from an overlay client: a console line and an
// event for the front-end, or nothing.

#include <optional>
#include <string>
#include <string_view>

namespace tarvelo {

struct RemoteAction {
  std::string console_line;  // standard output
  std::string event;         // "ws:…"
  std::string payload_json;  // compact
};

// nullopt for text that is not a valid overlay message and for the messages the server
// itself sends (a client has no business sending those; they are ignored).
std::optional<RemoteAction> remote_action_for(std::string_view text);

}  // namespace tarvelo
