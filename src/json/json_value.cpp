/*
 * Parses text into a value tree, names tree values for messages, and measures bracket nesting on
 * raw text. parse_value_tree does not run the nesting check itself, so a caller holding outside
 * text runs the check first.
 */
#include "json/json_value.h"

#include "json/json_error.h"

namespace tarvelo {

nlohmann::json parse_value_tree(std::string_view text) { return nlohmann::json::parse(text); }

std::string describe_value(const nlohmann::json& value) {
  using t = nlohmann::json::value_t;
  switch (value.type()) {
    case t::null:
    case t::discarded: return "null";
    case t::boolean: return describe_bool(value.get<bool>());
    case t::number_integer: return describe_signed(value.get<std::int64_t>());
    case t::number_unsigned: return describe_unsigned(value.get<std::uint64_t>());
    case t::number_float: return describe_float(value.get<double>());
    case t::string: return describe_string(value.get_ref<const std::string&>());
    case t::array: return "sequence";
    case t::object: return "map";
    case t::binary: return "byte array";
  }
  return {};
}

std::optional<std::string> value_tree_nesting_refusal(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // A backslash skips the byte after it, whatever it is; if it ends the text, the loop simply
      // stops.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth rises before the comparison, so the 512th open bracket passes and the 513th is
      // refused without reading further.
      if (++depth > kValueTreeNestingLimit)
        return "nested deeper than " + std::to_string(kValueTreeNestingLimit) + " levels";
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The count is unsigned, so a stray closer at depth 0 must not lower it.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace tarvelo
