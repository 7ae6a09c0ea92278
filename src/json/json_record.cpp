/*
 * Reads strings, booleans and enumeration names from three sources: JSON text, an nlohmann value
 * tree and buffered content. Each reader branches on the kind of value it meets and produces
 * either the result or an error message. The text readers leave their errors in the JsonReader,
 * which adds the position, while the others fill `err` with a message alone. The enumeration
 * readers return an index into `spec.names`, or -1 after an error, which EnumKind casts to its
 * enum type.
 */
#include "json/json_record.h"

namespace tarvelo {

// --- text and boolean --------------------------------------------------------------------------

bool TextKind::from_json(JsonReader& r, std::string& out) {
  int c = detail::peek_value_or_eof(r);
  // The end-of-text error is already set in the reader by the peek, so returning false is enough.
  if (c < 0) return false;
  if (c == '"') return r.parse_string(out);
  return r.invalid_type("a string");
}

bool TextKind::from_value(const nlohmann::json& v, std::string& out, JsonError& err) {
  if (v.is_string()) {
    out = v.get_ref<const std::string&>();
    return true;
  }
  err = JsonError{invalid_type_message(describe_value(v), "a string")};
  return false;
}

bool TextKind::from_content(Content& c, std::string& out, JsonError& err) {
  if (c.kind == Content::Kind::string) {
    // Moves the text out of the content, so the same content cannot be read for it a second time.
    out = std::move(c.s);
    return true;
  }
  err = JsonError{invalid_type_message(c.describe(), "a string")};
  return false;
}

bool BoolKind::from_json(JsonReader& r, bool& out) {
  int c = detail::peek_value_or_eof(r);
  if (c < 0) return false;
  if (c == 't') {
    r.bump();
    // Set before the rest of the literal is checked: `trux` returns false with `out` already true,
    // so callers must go by the return value.
    out = true;
    return r.parse_ident("rue");
  }
  if (c == 'f') {
    r.bump();
    out = false;
    return r.parse_ident("alse");
  }
  return r.invalid_type("a boolean");
}

bool BoolKind::from_value(const nlohmann::json& v, bool& out, JsonError& err) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return true;
  }
  err = JsonError{invalid_type_message(describe_value(v), "a boolean")};
  return false;
}

bool BoolKind::from_content(Content& c, bool& out, JsonError& err) {
  if (c.kind == Content::Kind::boolean) {
    out = c.b;
    return true;
  }
  err = JsonError{invalid_type_message(c.describe(), "a boolean")};
  return false;
}

// --- enumerations ----------------------------------------------------------------------------

int enum_index_from_json(JsonReader& r, const EnumSpec& spec) {
  int c = r.peek_ws();
  if (c < 0) {
    r.fail_peeked("EOF while parsing a value");
    return -1;
  }
  if (c == '"') {
    std::string_view name;
    if (!r.parse_string(name)) return -1;
    // `name` may point into the reader's scratch buffer, so it is looked up and reported before
    // another string is read.
    int index = enum_index(spec, name);
    if (index < 0) r.fail_here(unknown_variant_message(name, spec.names));
    return index;
  }
  if (c != '{') {
    r.fail_peeked("expected value");
    return -1;
  }
  // {"name": null}
  if (!r.enter()) return -1;
  // The bracket is taken only after enter(), whose error points at the byte still under
  // look-ahead.
  r.bump();
  c = r.peek_ws();
  if (c < 0) {
    r.fail_peeked("EOF while parsing a value");
    return -1;
  }
  if (c != '"') {
    // A key that is not a string is named in the error: `{5: null}` reports integer `5` where a
    // variant identifier was expected.
    r.invalid_type("variant identifier");
    return -1;
  }
  std::string_view name;
  if (!r.parse_string(name)) return -1;
  int index = enum_index(spec, name);
  // The name is judged before its value is read, so `{"x": 5}` with an unknown `x` reports the
  // variant and not the 5.
  if (index < 0) {
    r.fail_here(unknown_variant_message(name, spec.names));
    return -1;
  }
  if (!r.parse_colon()) return -1;
  c = r.peek_ws();
  if (c < 0) {
    r.fail_peeked("EOF while parsing a value");
    return -1;
  }
  if (c == 'n') {
    r.bump();
    if (!r.parse_ident("ull")) return -1;
  } else {
    r.invalid_type("unit");
    return -1;
  }
  // Gives back the level taken by enter(). The error returns above skip this, which is harmless
  // because the reader keeps its first error and the read is abandoned.
  r.leave();
  c = r.peek_ws();
  // Only one entry is accepted: in `{"a": null, "b": null}` the comma ends up here and gives
  // "expected value".
  if (c == '}') {
    r.bump();
    return index;
  }
  // The offending byte itself is not taken: the error points just before it.
  if (c < 0) {
    r.fail_here("EOF while parsing an object");
  } else {
    r.fail_here("expected value");
  }
  return -1;
}

int enum_index_from_value(const nlohmann::json& v, const EnumSpec& spec, JsonError& err) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    int index = enum_index(spec, name);
    if (index < 0) err = JsonError{unknown_variant_message(name, spec.names)};
    return index;
  }
  if (v.is_object()) {
    if (v.size() != 1) {
      err = JsonError{invalid_value_message("map", "map with a single key")};
      return -1;
    }
    // The size check above guarantees an entry, so the iterator can be dereferenced.
    auto it = v.begin();
    int index = enum_index(spec, it.key());
    if (index < 0) {
      err = JsonError{unknown_variant_message(it.key(), spec.names)};
      return -1;
    }
    if (!it.value().is_null()) {
      err = JsonError{invalid_type_message(describe_value(it.value()), "unit")};
      return -1;
    }
    return index;
  }
  err = JsonError{invalid_type_message(describe_value(v), "string or map")};
  return -1;
}

int enum_index_from_content(Content& c, const EnumSpec& spec, JsonError& err) {
  if (c.kind == Content::Kind::string) {
    int index = enum_index(spec, c.s);
    if (index < 0) err = JsonError{unknown_variant_message(c.s, spec.names)};
    return index;
  }
  if (c.kind == Content::Kind::object) {
    if (c.members.size() != 1) {
      err = JsonError{invalid_value_message("map", "map with a single key")};
      return -1;
    }
    auto& member = c.members.front();
    int index = enum_index(spec, member.key);
    if (index < 0) {
      err = JsonError{unknown_variant_message(member.key, spec.names)};
      return -1;
    }
    const Content& value = member.value;
    // `{"a": {}}` passes here, though the text and tree readers refuse it; `{"a": {"b": 1}}` fails
    // as not a unit.
    bool unit = value.kind == Content::Kind::null || (value.kind == Content::Kind::object && value.members.empty());
    if (!unit) {
      err = JsonError{invalid_type_message(value.describe(), "unit")};
      return -1;
    }
    return index;
  }
  err = JsonError{invalid_type_message(c.describe(), "string or map")};
  return -1;
}

}  // namespace tarvelo
