#pragma once
// The value tree: a JSON value parsed whole (nlohmann::json with std::map objects: each key
// once, keys in ascending byte order). Command arguments are read from their text by our reader;
// the tree reads the few that it leaves, so that their refusals keep the tree's words.
// Record readers over it are in json_record.h; their errors carry no position.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tarvelo {

// `text` parsed whole into a tree, as nlohmann::json::parse(text) does (a parse_error is thrown
// for what is not JSON). Compiled once here: the parser's templates take seconds to compile in
// each file that calls parse itself, the tests' many small texts among them.
nlohmann::json parse_value_tree(std::string_view text);

// How a value of the tree is named in "invalid type" and "invalid value" messages.
std::string describe_value(const nlohmann::json& value);

// The deepest nesting a text from outside may bring into the tree. The tree parses without
// recursion, but its copies, comparisons and writers recurse once per level: a text nested a
// hundred thousand deep would end the process on its stack. No argument, record or payload
// comes near this.
inline constexpr std::size_t kValueTreeNestingLimit = 512;

// Checked on the text before the tree is built from it:
//
//   if (auto refusal = value_tree_nesting_refusal(line)) return std::unexpected(*refusal);
//   auto tree = nlohmann::json::parse(line);
//
// The refusal text, or nothing when the text may be parsed. Only brackets outside strings are
// counted; whether the text is JSON at all is the parser's to say.
std::optional<std::string> value_tree_nesting_refusal(std::string_view text);

}  // namespace tarvelo
