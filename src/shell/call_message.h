#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo::shell {

struct CommandCall {
  std::string name;
  nlohmann::json args;  // always an object
};

// Reads one call from the page's channel, the JSON text {"name": "...", "args": {...}}.
// The error is the text the call is rejected with.
std::expected<CommandCall, std::string> parse_command_call(std::string_view text);

}  // namespace tarvelo::shell
