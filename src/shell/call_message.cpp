/*
 * Turns the text of one page message into a command name and its arguments. The usual path leaves
 * the arguments as views into the text; whatever that path does not take is read again as a JSON
 * tree, which gives either the call or the refusal's words.
 */
#include "shell/call_message.h"

#include "json/json_value.h"

namespace tarvelo::shell {
namespace {

// The call as a tree, as it always was read: for texts the reading without a tree does not take,
// so every refusal keeps its words.
std::expected<CommandCall, std::string> parse_call_tree(std::string_view text) {
  // Checked on the text alone, so a tree nested too deep is never built.
  if (auto refusal = value_tree_nesting_refusal(text)) return std::unexpected("Malformed command call: " + *refusal);
  nlohmann::json message = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded() || !message.is_object()) return std::unexpected(std::string("Malformed command call"));
  auto name = message.find("name");
  if (name == message.end() || !name->is_string())
    return std::unexpected(std::string("Malformed command call: no command name"));
  CommandCall call{name->get<std::string>(), {}};
  // Missing and null arguments both leave call.args empty; any other value that is no object is
  // refused.
  if (auto args = message.find("args"); args != message.end() && !args->is_null()) {
    if (!args->is_object()) return std::unexpected("Arguments of command " + call.name + " must be a JSON object");
    call.args = CallArguments::from_tree(*args);
  }
  return call;
}

}  // namespace

std::expected<CommandCall, std::string> parse_command_call(std::string_view text, std::shared_ptr<const void> owner) {
  auto call = read_call_text(text, std::move(owner), "args");
  const std::string_view* name = call ? find_member(call->members, "name") : nullptr;
  auto name_text = name ? read_whole_text<TextKind>(*name) : JsonResult<std::string>();
  if (!name || !name_text) return parse_call_tree(text);
  return CommandCall{std::move(*name_text), std::move(call->args)};
}

std::expected<CommandCall, std::string> parse_command_call(std::string text) {
  // The text moves into shared storage before it is read, because the views must point at the copy
  // that the owner keeps alive.
  auto owned = std::make_shared<const std::string>(std::move(text));
  return parse_command_call(*owned, owned);
}

}  // namespace tarvelo::shell
