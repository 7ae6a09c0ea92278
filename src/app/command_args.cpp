/*
 * Splits the text of one call into argument keys and value texts, then turns a value into a typed
 * result when a command binds it. read_call_text gathers the outer members and the members of the
 * argument object, and each CommandArgs binder looks up one key among the latter. A binder gives
 * the value's text to the typed reader first and builds a tree when that refuses, to word the
 * rejection or, for lists, to try again by the tree's rules. The path binders run the matching
 * text binder and then look for NUL. Values stay views into the call's text, so the owner held by
 * CallArguments must keep that text alive.
 */
#include "app/command_args.h"

#include <algorithm>
#include <cstdint>

#include "json/json_value.h"
#include "models/utf8_text.h"

namespace tarvelo {
namespace {

const char* kind_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    // The library's signed, unsigned and floating types all end here, so a refusal says "a number"
    // for 5 and 1.5 alike.
    default: return "a number";
  }
}

std::string expected_but(const char* wanted, const nlohmann::json& v) {
  return std::string("expected ") + wanted + ", found " + kind_name(v);
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

constexpr std::string_view kNulInPath = "a path may not hold a NUL character";

// A text that holds no escape stands in the call's text as it is, between its quotes.
bool plain_string(std::string_view text) {
  // Testing the opening quote is enough to know a string, because the text is expected to be one
  // complete JSON value. `"plain"` passes; `5` and `"a\nb"` with its backslash do not.
  return text.size() >= 2 && text.front() == '"' && text.find('\\') == std::string_view::npos;
}

}  // namespace

CallArguments CallArguments::from_tree(const nlohmann::json& args) {
  if (!args.is_object()) return {};
  // The dumped text lives in a shared string because the members found below are views into it.
  auto text = std::make_shared<const std::string>(args.dump());
  JsonReader reader(*text);
  std::vector<JsonMember> members;
  // A tree's own text: nothing in it is refused (its depth was checked before it was built).
  read_members(reader, SIZE_MAX, members);
  // This moves the shared pointer and not the string, so the views in `members` keep pointing at
  // the same characters.
  return CallArguments(std::move(text), std::move(members));
}

nlohmann::json CallArguments::tree() const {
  nlohmann::json tree = nlohmann::json::object();
  // A repeated key is assigned again, so its last value stays, the one `find` answers too.
  for (const auto& member : members_) tree[member.key] = nlohmann::json::parse(member.value);
  return tree;
}

// `text` must lie in memory that `owner` keeps alive, or outlive the result by other means: both
// the outer members and the arguments are views into it.
std::optional<CallText> read_call_text(std::string_view text, std::shared_ptr<const void> owner,
                                       std::string_view args_key) {
  if (!is_valid_utf8(text)) return std::nullopt;
  CallText call;
  std::vector<JsonMember> args;
  // Has the reader fill `args` while it walks the outer object, so the argument object needs no
  // second pass.
  const NestedMembers nested{args_key, &args};
  JsonReader reader(text);
  // `finish` refuses anything left after the object, as in `{"name":"c"} x`.
  if (!read_members(reader, kValueTreeNestingLimit, call.members, &nested) || !reader.finish()) return std::nullopt;
  const std::string_view* args_text = find_member(call.members, args_key);
  // A call without the key goes on with no arguments, while `null` or an array under it refuses
  // the whole text.
  if (args_text && !args_text->starts_with('{')) return std::nullopt;
  call.args = CallArguments(std::move(owner), std::move(args));
  return call;
}

nlohmann::json CommandArgs::tree_of(std::string_view text) { return nlohmann::json::parse(text); }

std::string CommandArgs::missing(std::string_view key) const {
  return "Missing argument '" + std::string(key) + "' for command " + std::string(command_);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return "Invalid argument '" + std::string(key) + "' for command " + std::string(command_) + ": " +
         std::string(reason);
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  const std::string_view* text = args_.find(key);
  if (!text) return std::unexpected(missing(key));
  if (auto read = read_whole_text<TextKind>(*text)) return std::move(*read);
  return std::unexpected(invalid(key, expected_but("a string", tree_of(*text))));
}

std::expected<TextArgument, std::string> CommandArgs::text_argument(std::string_view key) const {
  const std::string_view* text = args_.find(key);
  // The view leaves out the quotes: `"plain"` has 7 characters, so 5 are taken from index 1.
  // Missing keys, other kinds and strings with an escape go through `text`, which also words the
  // refusals.
  if (text && plain_string(*text)) return TextArgument(text->substr(1, text->size() - 2));
  auto decoded = this->text(key);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  return TextArgument(std::move(*decoded));
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  const std::string_view* text = args_.find(key);
  // A missing key gives the same empty optional as a `null` value, not a rejection.
  if (!text) return std::optional<std::string>();
  if (auto read = read_whole_text<OptionalKind<TextKind>>(*text)) return std::move(*read);
  return std::unexpected(invalid(key, expected_but("a string or null", tree_of(*text))));
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  const std::string_view* text = args_.find(key);
  if (!text) return std::unexpected(missing(key));
  if (auto read = read_whole_text<BoolKind>(*text)) return *read;
  return std::unexpected(invalid(key, expected_but("a boolean", tree_of(*text))));
}

std::expected<nlohmann::json, std::string> CommandArgs::any(std::string_view key) const {
  const std::string_view* text = args_.find(key);
  if (!text) return std::unexpected(missing(key));
  return tree_of(*text);
}

std::expected<std::vector<std::string>, std::string> CommandArgs::text_list(std::string_view key) const {
  const std::string_view* text = args_.find(key);
  if (!text) return std::unexpected(missing(key));
  if (auto read = read_whole_text<ListKind<TextKind>>(*text)) return std::move(*read);
  const nlohmann::json v = tree_of(*text);
  if (!v.is_array()) return std::unexpected(invalid(key, expected_but("an array of strings", v)));
  // The first item that is no string is the one named: `["a",true]` gives "found a boolean". If
  // all are strings, the list is accepted from the tree although the typed reader refused it.
  for (const auto& item : v) {
    if (!item.is_string()) return std::unexpected(invalid(key, expected_but("a string in the array", item)));
  }
  return v.get<std::vector<std::string>>();
}

std::expected<std::string, std::string> CommandArgs::path(std::string_view key) const {
  auto value = text(key);
  if (value && holds_nul(*value)) return std::unexpected(invalid(key, kNulInPath));
  return value;
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_path(std::string_view key) const {
  auto value = optional_text(key);
  if (!value) return value;
  if (const std::optional<std::string>& text = *value; text && holds_nul(*text)) {
    return std::unexpected(invalid(key, kNulInPath));
  }
  return value;
}

std::expected<std::vector<std::string>, std::string> CommandArgs::path_list(std::string_view key) const {
  auto values = text_list(key);
  // One entry with a NUL refuses the whole list, and the reason names the argument rather than the
  // entry.
  if (values && std::ranges::any_of(*values, holds_nul)) return std::unexpected(invalid(key, kNulInPath));
  return values;
}

}  // namespace tarvelo
