#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_args.h"

namespace tarvelo::shell {

struct CommandCall {
  std::string name;
  CallArguments args;  // left as text, read by the command that binds them
};

// Reads one call from the page's channel, the JSON text {"name": "...", "args": {...}}, whose
// bytes `owner` keeps alive: the arguments stay views into them. The error is the text the call
// is rejected with.
std::expected<CommandCall, std::string> parse_command_call(std::string_view text, std::shared_ptr<const void> owner);
// The same for a text the call owns from now on.
std::expected<CommandCall, std::string> parse_command_call(std::string text);

}  // namespace tarvelo::shell
