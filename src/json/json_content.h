#pragma once
// Buffered content: a JSON value held as a tree while its meaning is not yet known (an overlay
// message payload that arrives before the message type). Unlike the value tree, objects keep
// their members in the order of the text, repeated keys included.
//
//   JsonResult<Content> c = content_from_json(reader);   // syntax, nesting, range errors here
//   Deck d; JsonError e;
//   if (!DeckKind::from_content(*c, d, e)) reader.fail_here(std::move(e));   // e has no position
//
// Readers of buffered content consume it (texts are moved out) and give errors without position;
// the message reader places them where it stands.

#include <cstdint>
#include <string>
#include <vector>

#include "json/json_error.h"
#include "json/json_reader.h"

namespace tarvelo {

struct ContentMember;

struct Content {
  enum class Kind : std::uint8_t { null, boolean, unsigned_integer, signed_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
  std::string s;
  std::vector<Content> items;          // array
  std::vector<ContentMember> members;  // object, in text order, repeats kept

  // "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"a\"", "sequence", "map".
  std::string describe() const;
};

struct ContentMember {
  std::string key;
  Content value;
};

// Reads one whole value at the reader's position into buffered content. Every `{` and `[` takes a
// nesting level; numbers beyond the double range and lone surrogates in `\u` escapes fail here.
bool content_from_json(JsonReader& reader, Content& out);
JsonResult<Content> content_from_json(JsonReader& reader);

}  // namespace tarvelo
