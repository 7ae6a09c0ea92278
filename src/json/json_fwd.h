#pragma once
// What a record's header needs of the JSON layer to declare how the record is read and written,
// and nothing of the machinery that does it:
//
//   #include "json/json_fwd.h"
//   struct DeckKind {
//     static bool from_json(JsonReader& r, Deck& out);   // defined beside the record's field table
//     ...
//   };
//   using DeckListKind = ListKind<DeckKind>;
//
// Most of the tree includes the record headers only to hold records; the field tables, the
// reader, the writers and nlohmann's tree (json_record.h) are included where records are read
// and written, so that a record header stays cheap to compile and to change.

#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/json_error.h"

namespace tarvelo {

class JsonReader;
struct Content;
class CompactWriter;
class PrettyWriter;

// Value names in declaration order; a value's index is its place in the list.
struct EnumSpec {
  std::span<const std::string_view> names;
};

// The kinds made of other kinds; json_record.h defines them.
template <class K>
struct OptionalKind;
template <class K>
struct ListKind;
template <class E, const EnumSpec& Spec>
struct EnumKind;

}  // namespace tarvelo
