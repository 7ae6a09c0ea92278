#pragma once
// Records described by a field table, read from JSON text, a value tree or buffered content and
// written compact or pretty, all by the same rules.
//
// A record declares its fields once, in declaration order (the written order, the order of the
// array form, the order in which absent keys are reported):
//
//   struct Deck { std::string id; std::string name; DeckType type; std::uint32_t order; };
//   constexpr FieldSpec<Deck> kDeckFields[] = {
//       field<&Deck::id, TextKind>("id"),
//       field<&Deck::name, TextKind>("name"),
//       field<&Deck::type, DeckTypeKind>("type"),
//       field<&Deck::order, U32Kind>("order"),
//   };
//   constexpr RecordSpec<Deck> kDeckSpec{"struct Deck", "struct Deck with 4 elements", kDeckFields};
//   using DeckKind = RecordKind<Deck, kDeckSpec>;     // a kind usable in other tables
//
// Kinds (TextKind, BoolKind, U16Kind, U32Kind, U64Kind, I64Kind, OptionalKind<K>, ListKind<K>,
// RecordKind<R, spec>, EnumKind<E, spec>) each give:
//   static bool from_json(JsonReader&, T&);                       // error kept in the reader
//   static bool from_value(const nlohmann::json&, T&, JsonError&); // no position
//   static bool from_content(Content&, T&, JsonError&);            // no position; consumes
//   static void write(CompactWriter&, const T&);  static void write(PrettyWriter&, const T&);
// Optional fields use OptionalKind<K> (std::optional<T>); `optional_field` marks their presence,
// `defaulted_field` gives the default for an absent key, and `.null_when_absent` writes an absent
// optional field as null instead of leaving it out.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json_content.h"
#include "json/json_error.h"
#include "json/json_fwd.h"
#include "json/json_reader.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace tarvelo {

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class R>
struct FieldSpec {
  std::string_view key;
  Presence presence = Presence::required;
  bool null_when_absent = false;
  bool (*from_json)(JsonReader&, R&) = nullptr;
  bool (*from_value)(const nlohmann::json&, R&, JsonError&) = nullptr;
  bool (*from_content)(Content&, R&, JsonError&) = nullptr;
  void (*absent)(R&) = nullptr;           // optional: clear; defaulted: the default
  bool (*has_value)(const R&) = nullptr;  // optional fields only
  void (*write)(CompactWriter&, const R&) = nullptr;
  void (*write_pretty)(PrettyWriter&, const R&) = nullptr;

  constexpr FieldSpec with_null_when_absent() const {
    FieldSpec copy = *this;
    copy.null_when_absent = true;
    return copy;
  }
};

template <class R>
struct RecordSpec {
  std::string_view expecting;    // "struct Deck"
  std::string_view length_text;  // "struct Deck with 4 elements"
  std::span<const FieldSpec<R>> fields;

  constexpr int find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == key) return static_cast<int>(i);
    }
    return -1;
  }
};

// A list read from a value tree or buffered content reserves room for at most this many bytes
// of elements up front, so that a huge claimed length cannot exhaust memory before it is read.
inline constexpr std::size_t kListReserveLimit = std::size_t{1024} * 1024;

namespace detail {

template <class T>
inline void cautious_reserve(std::vector<T>& v, std::size_t count) {
  v.reserve(std::min(count, kListReserveLimit / (sizeof(T) ? sizeof(T) : 1)));
}

inline int peek_value_or_eof(JsonReader& r) {
  int c = r.peek_ws();
  if (c < 0) r.fail_peeked("EOF while parsing a value");
  return c;
}

// --- integers, shared by the three paths -------------------------------------------------

template <class T, const char* Name>
struct IntKindImpl {
  using type = T;
  static constexpr std::string_view expected = Name;

  // Returns an error message for a number that is not a T, or an empty text.
  static std::string check(const JsonNumber& n, T& out) {
    switch (n.kind) {
      case JsonNumber::Kind::floating: return invalid_type_message(describe_float(n.f), expected);
      case JsonNumber::Kind::unsigned_integer:
        if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(n.u);
          return {};
        }
        return invalid_value_message(describe_unsigned(n.u), expected);
      case JsonNumber::Kind::signed_integer:
        if constexpr (std::is_signed_v<T>) {
          out = static_cast<T>(n.i);
          return {};
        } else {
          return invalid_value_message(describe_signed(n.i), expected);
        }
    }
    return {};
  }

  static bool from_json(JsonReader& r, T& out) {
    int c = peek_value_or_eof(r);
    if (c < 0) return false;
    if (c == '-' || (c >= '0' && c <= '9')) {
      JsonNumber n;
      if (!r.parse_number(n)) return false;
      std::string message = check(n, out);
      return message.empty() ? true : r.fail_here(std::move(message));
    }
    return r.invalid_type(expected);
  }

  static bool from_value(const nlohmann::json& v, T& out, JsonError& err) {
    JsonNumber n;
    switch (v.type()) {
      case nlohmann::json::value_t::number_unsigned:
        n.kind = JsonNumber::Kind::unsigned_integer;
        n.u = v.get<std::uint64_t>();
        break;
      case nlohmann::json::value_t::number_integer: {
        std::int64_t i = v.get<std::int64_t>();
        if (i >= 0) {
          n.kind = JsonNumber::Kind::unsigned_integer;
          n.u = static_cast<std::uint64_t>(i);
        } else {
          n.kind = JsonNumber::Kind::signed_integer;
          n.i = i;
        }
        break;
      }
      case nlohmann::json::value_t::number_float:
        n.kind = JsonNumber::Kind::floating;
        n.f = v.get<double>();
        break;
      default: err = JsonError{invalid_type_message(describe_value(v), expected)}; return false;
    }
    std::string message = check(n, out);
    if (message.empty()) return true;
    err = JsonError{std::move(message)};
    return false;
  }

  static bool from_content(Content& c, T& out, JsonError& err) {
    JsonNumber n;
    switch (c.kind) {
      case Content::Kind::unsigned_integer:
        n.kind = JsonNumber::Kind::unsigned_integer;
        n.u = c.u;
        break;
      case Content::Kind::signed_integer:
        n.kind = JsonNumber::Kind::signed_integer;
        n.i = c.i;
        break;
      case Content::Kind::floating:
        n.kind = JsonNumber::Kind::floating;
        n.f = c.f;
        break;
      default: err = JsonError{invalid_type_message(c.describe(), expected)}; return false;
    }
    std::string message = check(n, out);
    if (message.empty()) return true;
    err = JsonError{std::move(message)};
    return false;
  }

  template <class W>
  static void write(W& w, const T& v) {
    if constexpr (std::is_signed_v<T>) {
      w.signed_integer(v);
    } else {
      w.unsigned_integer(v);
    }
  }
};

inline constexpr char kU16Name[] = "u16";
inline constexpr char kU32Name[] = "u32";
inline constexpr char kU64Name[] = "u64";
inline constexpr char kI64Name[] = "i64";

}  // namespace detail

// --- scalar kinds ----------------------------------------------------------------------------

struct TextKind {
  using type = std::string;
  static bool from_json(JsonReader& r, std::string& out);
  static bool from_value(const nlohmann::json& v, std::string& out, JsonError& err);
  static bool from_content(Content& c, std::string& out, JsonError& err);
  static void write(CompactWriter& w, const std::string& v) { w.string(v); }
  static void write(PrettyWriter& w, const std::string& v) { w.string(v); }
};

struct BoolKind {
  using type = bool;
  static bool from_json(JsonReader& r, bool& out);
  static bool from_value(const nlohmann::json& v, bool& out, JsonError& err);
  static bool from_content(Content& c, bool& out, JsonError& err);
  static void write(CompactWriter& w, bool v) { w.boolean(v); }
  static void write(PrettyWriter& w, bool v) { w.boolean(v); }
};

using U16Kind = detail::IntKindImpl<std::uint16_t, detail::kU16Name>;
using U32Kind = detail::IntKindImpl<std::uint32_t, detail::kU32Name>;
using U64Kind = detail::IntKindImpl<std::uint64_t, detail::kU64Name>;
using I64Kind = detail::IntKindImpl<std::int64_t, detail::kI64Name>;

// --- optional and list ---------------------------------------------------------------------

template <class K>
struct OptionalKind {
  using type = std::optional<typename K::type>;

  static bool from_json(JsonReader& r, type& out) {
    if (r.peek_ws() == 'n') {
      r.bump();
      if (!r.parse_ident("ull")) return false;
      out.reset();
      return true;
    }
    return K::from_json(r, out.emplace());
  }
  static bool from_value(const nlohmann::json& v, type& out, JsonError& err) {
    if (v.is_null()) {
      out.reset();
      return true;
    }
    return K::from_value(v, out.emplace(), err);
  }
  static bool from_content(Content& c, type& out, JsonError& err) {
    if (c.kind == Content::Kind::null) {
      out.reset();
      return true;
    }
    return K::from_content(c, out.emplace(), err);
  }
  template <class W>
  static void write(W& w, const type& v) {
    if (v) {
      K::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class K>
struct ListKind {
  using type = std::vector<typename K::type>;
  static constexpr std::string_view expected = "a sequence";

  static bool from_json(JsonReader& r, type& out) {
    int c = detail::peek_value_or_eof(r);
    if (c < 0) return false;
    if (c != '[') return r.invalid_type(expected);
    if (!r.enter()) return false;
    r.bump();
    out.clear();
    // Past the first chunk, elements are read into fixed-size chunks and moved into place once
    // the array ends. Doubling a vector of large records frees its old block at every step, and
    // the allocator hands such blocks back to the system only to fault fresh pages in again,
    // which made reading a long track list several times slower.
    constexpr std::size_t chunk_size = std::max<std::size_t>(16, (std::size_t{64} * 1024) / sizeof(typename K::type));
    std::vector<type> chunks;
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.next_element(first, more)) return false;
      if (!more) break;
      typename K::type* slot;
      if (out.size() < chunk_size) {
        slot = &out.emplace_back();
      } else {
        if (chunks.empty() || chunks.back().size() == chunk_size) chunks.emplace_back().reserve(chunk_size);
        slot = &chunks.back().emplace_back();
      }
      if (!K::from_json(r, *slot)) return false;
    }
    if (!chunks.empty()) {
      std::size_t total = out.size();
      for (const auto& chunk : chunks) total += chunk.size();
      out.reserve(total);
      for (auto& chunk : chunks) std::move(chunk.begin(), chunk.end(), std::back_inserter(out));
    }
    r.leave();
    return r.end_array();
  }
  static bool from_value(const nlohmann::json& v, type& out, JsonError& err) {
    if (!v.is_array()) {
      err = JsonError{invalid_type_message(describe_value(v), expected)};
      return false;
    }
    out.clear();
    detail::cautious_reserve(out, v.size());
    for (const auto& element : v) {
      if (!K::from_value(element, out.emplace_back(), err)) return false;
    }
    return true;
  }
  static bool from_content(Content& c, type& out, JsonError& err) {
    if (c.kind != Content::Kind::array) {
      err = JsonError{invalid_type_message(c.describe(), expected)};
      return false;
    }
    out.clear();
    detail::cautious_reserve(out, c.items.size());
    for (auto& element : c.items) {
      if (!K::from_content(element, out.emplace_back(), err)) return false;
    }
    return true;
  }
  template <class W>
  static void write(W& w, const type& v) {
    w.begin_array();
    for (const auto& element : v) K::write(w, element);
    w.end_array();
  }
};

// --- enumerations ----------------------------------------------------------------------------

// The name of the value, or -1 when `name` matches none (byte for byte, case-sensitive).
inline int enum_index(const EnumSpec& spec, std::string_view name) {
  for (std::size_t i = 0; i < spec.names.size(); ++i) {
    if (spec.names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// Reads an enumeration from JSON text: a string naming a value, or `{"name": null}`.
// Any other value gives "expected value". Returns the index, or -1 after an error.
int enum_index_from_json(JsonReader& r, const EnumSpec& spec);
// From a value tree: a string, or an object with one entry whose value is null.
int enum_index_from_value(const nlohmann::json& v, const EnumSpec& spec, JsonError& err);
// From buffered content: as the value tree, and an empty object may stand for the null.
int enum_index_from_content(Content& c, const EnumSpec& spec, JsonError& err);

template <class E, const EnumSpec& Spec>
struct EnumKind {
  using type = E;

  static std::string_view name(E value) { return Spec.names[static_cast<std::size_t>(value)]; }
  static JsonResult<E> from_name(std::string_view text) {
    int i = enum_index(Spec, text);
    if (i < 0) return std::unexpected(JsonError{unknown_variant_message(text, Spec.names)});
    return static_cast<E>(i);
  }
  static bool from_json(JsonReader& r, E& out) {
    int i = enum_index_from_json(r, Spec);
    if (i < 0) return false;
    out = static_cast<E>(i);
    return true;
  }
  static bool from_value(const nlohmann::json& v, E& out, JsonError& err) {
    int i = enum_index_from_value(v, Spec, err);
    if (i < 0) return false;
    out = static_cast<E>(i);
    return true;
  }
  static bool from_content(Content& c, E& out, JsonError& err) {
    int i = enum_index_from_content(c, Spec, err);
    if (i < 0) return false;
    out = static_cast<E>(i);
    return true;
  }
  template <class W>
  static void write(W& w, E v) {
    w.string(name(v));
  }
};

// --- records ---------------------------------------------------------------------------------

namespace detail {

// Seen keys of one object; records have at most 64 fields.
using FieldSet = std::uint64_t;
inline constexpr FieldSet field_bit(std::size_t i) { return FieldSet{1} << i; }

// After an object: absent optional fields are cleared, defaulted ones take their default, and the
// first absent required field (in declaration order) is returned as an error message.
template <class R>
std::string settle_absent(const RecordSpec<R>& spec, FieldSet seen, R& out) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i) {
    if (seen & field_bit(i)) continue;
    const auto& f = spec.fields[i];
    if (f.presence == Presence::required) return missing_field_message(f.key);
    f.absent(out);
  }
  return {};
}

}  // namespace detail

template <class R>
bool record_from_json(JsonReader& r, const RecordSpec<R>& spec, R& out) {
  int c = detail::peek_value_or_eof(r);
  if (c < 0) return false;
  if (c == '{') {
    if (!r.enter()) return false;
    r.bump();
    detail::FieldSet seen = 0;
    bool first = true;
    bool more = false;
    for (;;) {
      if (!r.next_key(first, more)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.parse_string(key)) return false;
      int index = spec.find(key);
      if (index < 0) {
        if (!r.parse_colon() || !r.skip_value()) return false;
        continue;
      }
      const auto bit = detail::field_bit(static_cast<std::size_t>(index));
      if (seen & bit) {
        r.peek_ws();
        return r.fail_here(duplicate_field_message(key));
      }
      seen |= bit;
      if (!r.parse_colon()) return false;
      if (!spec.fields[static_cast<std::size_t>(index)].from_json(r, out)) return false;
    }
    r.leave();
    if (!r.end_object()) return false;
    std::string missing = detail::settle_absent(spec, seen, out);
    return missing.empty() ? true : r.fail_here(std::move(missing));
  }
  if (c == '[') {
    if (!r.enter()) return false;
    r.bump();
    bool first = true;
    bool more = false;
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      const auto& f = spec.fields[i];
      if (!r.next_element(first, more)) return false;
      if (!more) {
        if (f.presence == Presence::defaulted) {
          f.absent(out);
          continue;
        }
        r.end_array();
        return r.fail_here(invalid_length_message(i, spec.length_text));
      }
      if (!f.from_json(r, out)) return false;
    }
    r.leave();
    return r.end_array();
  }
  return r.invalid_type(spec.expecting);
}

template <class R>
bool record_from_value(const nlohmann::json& v, const RecordSpec<R>& spec, R& out, JsonError& err) {
  if (v.is_object()) {
    detail::FieldSet seen = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {
      int index = spec.find(it.key());
      if (index < 0) continue;
      seen |= detail::field_bit(static_cast<std::size_t>(index));
      if (!spec.fields[static_cast<std::size_t>(index)].from_value(it.value(), out, err)) return false;
    }
    std::string missing = detail::settle_absent(spec, seen, out);
    if (missing.empty()) return true;
    err = JsonError{std::move(missing)};
    return false;
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      const auto& f = spec.fields[i];
      if (i >= v.size()) {
        if (f.presence == Presence::defaulted) {
          f.absent(out);
          continue;
        }
        err = JsonError{invalid_length_message(i, spec.length_text)};
        return false;
      }
      if (!f.from_value(v[i], out, err)) return false;
    }
    if (v.size() > spec.fields.size()) {
      err = JsonError{invalid_length_message(v.size(), "fewer elements in array")};
      return false;
    }
    return true;
  }
  err = JsonError{invalid_type_message(describe_value(v), spec.expecting)};
  return false;
}

template <class R>
bool record_from_content(Content& c, const RecordSpec<R>& spec, R& out, JsonError& err) {
  if (c.kind == Content::Kind::object) {
    detail::FieldSet seen = 0;
    for (auto& member : c.members) {
      int index = spec.find(member.key);
      if (index < 0) continue;
      const auto bit = detail::field_bit(static_cast<std::size_t>(index));
      if (seen & bit) {
        err = JsonError{duplicate_field_message(member.key)};
        return false;
      }
      seen |= bit;
      if (!spec.fields[static_cast<std::size_t>(index)].from_content(member.value, out, err)) return false;
    }
    std::string missing = detail::settle_absent(spec, seen, out);
    if (missing.empty()) return true;
    err = JsonError{std::move(missing)};
    return false;
  }
  if (c.kind == Content::Kind::array) {
    for (std::size_t i = 0; i < spec.fields.size(); ++i) {
      const auto& f = spec.fields[i];
      if (i >= c.items.size()) {
        if (f.presence == Presence::defaulted) {
          f.absent(out);
          continue;
        }
        err = JsonError{invalid_length_message(i, spec.length_text)};
        return false;
      }
      if (!f.from_content(c.items[i], out, err)) return false;
    }
    if (c.items.size() > spec.fields.size()) {
      err = JsonError{invalid_length_message(c.items.size(), elements_in_sequence(spec.fields.size()))};
      return false;
    }
    return true;
  }
  err = JsonError{invalid_type_message(c.describe(), spec.expecting)};
  return false;
}

template <class W, class R>
void write_record(W& w, const RecordSpec<R>& spec, const R& record) {
  w.begin_object();
  for (const auto& f : spec.fields) {
    if (f.presence == Presence::optional && !f.null_when_absent && !f.has_value(record)) continue;
    w.key(f.key);
    if constexpr (std::is_same_v<W, PrettyWriter>) {
      f.write_pretty(w, record);
    } else {
      f.write(w, record);
    }
  }
  w.end_object();
}

template <class R, const RecordSpec<R>& Spec>
struct RecordKind {
  using type = R;
  static bool from_json(JsonReader& r, R& out) { return record_from_json(r, Spec, out); }
  static bool from_value(const nlohmann::json& v, R& out, JsonError& err) {
    return record_from_value(v, Spec, out, err);
  }
  static bool from_content(Content& c, R& out, JsonError& err) { return record_from_content(c, Spec, out, err); }
  static void write(CompactWriter& w, const R& v) { write_record(w, Spec, v); }
  static void write(PrettyWriter& w, const R& v) { write_record(w, Spec, v); }
};

// --- field construction --------------------------------------------------------------------

namespace detail {

template <class M>
struct member_traits;
template <class R, class T>
struct member_traits<T R::*> {
  using record = R;
  using value = T;
};

template <auto Member, class Kind>
struct FieldOps {
  using R = typename member_traits<decltype(Member)>::record;
  static bool from_json(JsonReader& r, R& rec) { return Kind::from_json(r, rec.*Member); }
  static bool from_value(const nlohmann::json& v, R& rec, JsonError& e) { return Kind::from_value(v, rec.*Member, e); }
  static bool from_content(Content& c, R& rec, JsonError& e) { return Kind::from_content(c, rec.*Member, e); }
  static void write(CompactWriter& w, const R& rec) { Kind::write(w, rec.*Member); }
  static void write_pretty(PrettyWriter& w, const R& rec) { Kind::write(w, rec.*Member); }
  static void clear(R& rec) { (rec.*Member).reset(); }
  static bool has_value(const R& rec) { return (rec.*Member).has_value(); }
};

template <auto Member, class Kind>
constexpr auto make_field(std::string_view key, Presence presence) {
  using Ops = FieldOps<Member, Kind>;
  FieldSpec<typename Ops::R> f;
  f.key = key;
  f.presence = presence;
  f.from_json = &Ops::from_json;
  f.from_value = &Ops::from_value;
  f.from_content = &Ops::from_content;
  f.write = &Ops::write;
  f.write_pretty = &Ops::write_pretty;
  return f;
}

}  // namespace detail

// A required field.
template <auto Member, class Kind>
constexpr auto field(std::string_view key) {
  return detail::make_field<Member, Kind>(key, Presence::required);
}

// An optional field (Kind is an OptionalKind): absent or null give no value.
template <auto Member, class Kind>
constexpr auto optional_field(std::string_view key) {
  auto f = detail::make_field<Member, Kind>(key, Presence::optional);
  f.absent = &detail::FieldOps<Member, Kind>::clear;
  f.has_value = &detail::FieldOps<Member, Kind>::has_value;
  return f;
}

// A defaulted field: an absent key (or an array form that ends before it) takes the value the
// member has in a default-constructed record, so each default is written once, in the record.
template <auto Member, class Kind>
constexpr auto defaulted_field(std::string_view key) {
  using Record = typename detail::member_traits<decltype(Member)>::record;
  auto f = detail::make_field<Member, Kind>(key, Presence::defaulted);
  f.absent = [](Record& record) {
    static const Record defaults{};
    record.*Member = defaults.*Member;
  };
  return f;
}

// --- whole texts -------------------------------------------------------------------------------

// Reads `text` whole as one value of the kind: the value, then only whitespace.
template <class Kind>
JsonResult<typename Kind::type> read_whole_text(std::string_view text) {
  JsonReader r(text);
  typename Kind::type out{};
  if (!Kind::from_json(r, out) || !r.finish()) return std::unexpected(r.take_error());
  return out;
}

// Reads one value at the reader's position; the error also stays in the reader.
template <class Kind>
JsonResult<typename Kind::type> read_at(JsonReader& r) {
  typename Kind::type out{};
  if (!Kind::from_json(r, out)) return std::unexpected(r.error());
  return out;
}

template <class Kind>
JsonResult<typename Kind::type> read_value(const nlohmann::json& v) {
  typename Kind::type out{};
  JsonError err;
  if (!Kind::from_value(v, out, err)) return std::unexpected(std::move(err));
  return out;
}

template <class Kind>
JsonResult<typename Kind::type> read_content(Content& c) {
  typename Kind::type out{};
  JsonError err;
  if (!Kind::from_content(c, out, err)) return std::unexpected(std::move(err));
  return out;
}

}  // namespace tarvelo
