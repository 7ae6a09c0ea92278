#include "shell/call_message.h"

#include "models/json_value.h"

namespace tarvelo::shell {

std::expected<CommandCall, std::string> parse_command_call(std::string_view text) {
  if (auto refusal = value_tree_nesting_refusal(text)) return std::unexpected("Malformed command call: " + *refusal);
  nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected(std::string("Malformed command call"));
  auto name = message.find("name");
  if (name == message.end() || !name->is_string())
    return std::unexpected(std::string("Malformed command call: no command name"));
  CommandCall call{name->get<std::string>(), nlohmann::json::object()};
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object())
      return std::unexpected("Arguments of command " + call.name + " must be a JSON object");
    call.args = std::move(*args);
  }
  return call;
}

}  // namespace tarvelo::shell
