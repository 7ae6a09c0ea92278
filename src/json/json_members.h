#pragma once
// An object read as its members' texts: each key decoded, each value left as the text it takes,
// so that a value is read later, straight into the record it stands for, or never. Used for the
// calls the program receives, whose arguments are read by the command that needs them:
//
//   JsonReader r(text);
//   std::vector<JsonMember> call, args;
//   NestedMembers nested{"args", &args};
//   if (!read_members(r, 512, call, &nested) || !r.finish()) ...   // not a text we read this way
//
// Every value is checked as a tree parser checks it (JsonReader::skip_checked_value), so a text
// read whole here is one a tree parser accepts too, with the same meaning.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_reader.h"

namespace tarvelo {

struct JsonMember {
  std::string key;
  std::string_view value;  // the value's text, a view into the text being read
};

// A member whose object value is read as members too, in the same pass (its value text is
// still listed with the outer members). When the key is repeated, the last object counts.
struct NestedMembers {
  std::string_view key;
  std::vector<JsonMember>* members;
};

// Reads the object under the reader's look-ahead into `out`, members in text order, a repeated
// key listed each time. The object and everything in it take at most `nesting_limit` levels.
bool read_members(JsonReader& r, std::size_t nesting_limit, std::vector<JsonMember>& out,
                  const NestedMembers* nested = nullptr);

// The value text of the last member named `key`, or nothing: a repeated key's last value counts,
// as in a tree parsed from the same text.
const std::string_view* find_member(const std::vector<JsonMember>& members, std::string_view key);

}  // namespace tarvelo
