/*
 * Turns the JSON arguments of one command call into C++ values or into the text that rejects the
 * call. A reader looks its key up with find, checks the JSON type where it needs a certain one,
 * and only then converts, so get is not reached with a wrong type. The path readers build on the
 * text readers and add the NUL check to what those accept. Error texts are put together in one
 * place and name both the key and the command.
 */
#include "lib/command_args.h"

#include <algorithm>

namespace tarvelo {
namespace {

const char* kind_name(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "an array";
    case nlohmann::json::value_t::object: return "an object";
    // Signed, unsigned and floating numbers are separate types in the library but share one name
    // here.
    default: return "a number";
  }
}

std::string expected_but(const char* wanted, const nlohmann::json& v) {
  return std::string("expected ") + wanted + ", found " + kind_name(v);
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

constexpr std::string_view kNulInPath = "a path may not hold a NUL character";

}  // namespace

// Arguments that are not an object hold no key, so a required argument is then reported as
// missing. The pointer leads into the caller's tree and is valid only as long as that tree is
// unchanged.
const nlohmann::json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  return it == args_.end() ? nullptr : &*it;
}

std::string CommandArgs::missing(std::string_view key) const {
  return "Missing argument '" + std::string(key) + "' for command " + std::string(command_);
}

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return "Invalid argument '" + std::string(key) + "' for command " + std::string(command_) + ": " +
         std::string(reason);
}

std::expected<std::string, std::string> CommandArgs::text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_string()) return std::unexpected(invalid(key, expected_but("a string", *v)));
  return v->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_text(std::string_view key) const {
  const nlohmann::json* v = find(key);
  // An absent key and an explicit null mean the same here: success without a value, not an error.
  if (!v || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return std::unexpected(invalid(key, expected_but("a string or null", *v)));
  return std::optional<std::string>(v->get<std::string>());
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_boolean()) return std::unexpected(invalid(key, expected_but("a boolean", *v)));
  return v->get<bool>();
}

// Only an absent key is an error. A null that is present is returned as a value, and the result is
// a copy of the subtree.
std::expected<nlohmann::json, std::string> CommandArgs::any(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  return *v;
}

std::expected<std::vector<std::string>, std::string> CommandArgs::text_list(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::unexpected(missing(key));
  if (!v->is_array()) return std::unexpected(invalid(key, expected_but("an array of strings", *v)));
  std::vector<std::string> out;
  out.reserve(v->size());
  // The first item that is not a string rejects the whole list, so a caller never gets part of it.
  // An empty array gives an empty list.
  for (const auto& item : *v) {
    if (!item.is_string()) return std::unexpected(invalid(key, expected_but("a string in the array", item)));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::expected<std::string, std::string> CommandArgs::path(std::string_view key) const {
  auto value = text(key);
  // The result is tested before it is dereferenced, and an error from text passes through
  // unchanged.
  if (value && holds_nul(*value)) return std::unexpected(invalid(key, kNulInPath));
  return value;
}

std::expected<std::optional<std::string>, std::string> CommandArgs::optional_path(std::string_view key) const {
  auto value = optional_text(key);
  // There are three outcomes to tell apart: an error, no value, and a text. Only the last is
  // searched for a NUL.
  if (value && *value && holds_nul(**value)) return std::unexpected(invalid(key, kNulInPath));
  return value;
}

std::expected<std::vector<std::string>, std::string> CommandArgs::path_list(std::string_view key) const {
  auto values = text_list(key);
  if (values && std::ranges::any_of(*values, holds_nul)) return std::unexpected(invalid(key, kNulInPath));
  return values;
}

}  // namespace tarvelo
