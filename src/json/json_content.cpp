/*
 * Turns JSON text into a tree of Content nodes, and names such a node for error messages. The
 * reading function looks at the first byte of a value, sets the node's kind, fills the field that
 * goes with it and calls itself for elements and member values. Failure travels up as a false
 * return, while the message and position stay in the reader.
 */
#include "json/json_content.h"

namespace tarvelo {

std::string Content::describe() const {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return describe_bool(b);
    case Kind::unsigned_integer: return describe_unsigned(u);
    case Kind::signed_integer: return describe_signed(i);
    case Kind::floating: return describe_float(f);
    case Kind::string: return describe_string(s);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  // Reached only when `kind` holds a value outside the enumeration, as the switch covers every
  // named one.
  return {};
}

// Recursion is bounded: every container takes a nesting level, and the reader refuses the 128th.
bool content_from_json(JsonReader& r, Content& out) {
  int c = r.peek_ws();
  if (c < 0) return r.fail_peeked("EOF while parsing a value");
  switch (c) {
    case 'n':
      r.bump();
      out.kind = Content::Kind::null;
      return r.parse_ident("ull");
    case 't':
      r.bump();
      out.kind = Content::Kind::boolean;
      out.b = true;
      return r.parse_ident("rue");
    case 'f':
      r.bump();
      out.kind = Content::Kind::boolean;
      out.b = false;
      return r.parse_ident("alse");
    case '"': out.kind = Content::Kind::string; return r.parse_string(out.s);
    case '[': {
      // The level is taken before the bracket is consumed, so a refusal is placed at the bracket
      // itself.
      if (!r.enter()) return false;
      r.bump();
      out.kind = Content::Kind::array;
      bool first = true;
      bool more = false;
      for (;;) {
        if (!r.next_element(first, more)) return false;
        if (!more) break;
        if (!content_from_json(r, out.items.emplace_back())) return false;
      }
      r.leave();
      return r.end_array();
    }
    case '{': {
      if (!r.enter()) return false;
      r.bump();
      out.kind = Content::Kind::object;
      bool first = true;
      bool more = false;
      for (;;) {
        if (!r.next_key(first, more)) return false;
        if (!more) break;
        // The reference stays valid while the value is read: the recursion grows the vectors
        // inside `member.value`, not `out.members`.
        auto& member = out.members.emplace_back();
        if (!r.parse_string(member.key) || !r.parse_colon()) return false;
        if (!content_from_json(r, member.value)) return false;
      }
      r.leave();
      return r.end_object();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        JsonNumber n;
        if (!r.parse_number(n)) return false;
        switch (n.kind) {
          case JsonNumber::Kind::unsigned_integer:
            out.kind = Content::Kind::unsigned_integer;
            out.u = n.u;
            break;
          case JsonNumber::Kind::signed_integer:
            out.kind = Content::Kind::signed_integer;
            out.i = n.i;
            break;
          case JsonNumber::Kind::floating:
            out.kind = Content::Kind::floating;
            out.f = n.f;
            break;
        }
        return true;
      }
      return r.fail_peeked("expected value");
  }
}

// Stops right behind the value; text after it is left for the caller to read on or to refuse with
// `finish`. On failure the half-filled tree is dropped.
JsonResult<Content> content_from_json(JsonReader& reader) {
  Content out;
  if (!content_from_json(reader, out)) return std::unexpected(reader.error());
  return out;
}

}  // namespace tarvelo
