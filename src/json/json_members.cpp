#include "json/json_members.h"

#include <ranges>

namespace tarvelo {

bool read_members(JsonReader& r, std::size_t nesting_limit, std::vector<JsonMember>& out, const NestedMembers* nested) {
  if (r.peek_ws() != '{') return r.fail_peeked("expected an object");
  if (nesting_limit == 0) return r.fail_peeked("recursion limit exceeded");
  r.bump();
  bool first = true;
  bool more = false;
  for (;;) {
    if (!r.next_key(first, more)) return false;
    if (!more) break;
    std::string_view key_text;
    if (!r.parse_string(key_text)) return false;
    // The key is copied before the value is read: the reader reuses its buffer for escapes.
    JsonMember& member = out.emplace_back(JsonMember{std::string(key_text), {}});
    if (!r.parse_colon()) return false;
    r.peek_ws();
    const std::size_t start = r.offset();
    if (nested && member.key == nested->key && r.peek() == '{') {
      nested->members->clear();
      if (!read_members(r, nesting_limit - 1, *nested->members)) return false;
    } else if (!r.skip_checked_value(nesting_limit - 1)) {
      return false;
    }
    member.value = r.text().substr(start, r.offset() - start);
  }
  return r.end_object();
}

const std::string_view* find_member(const std::vector<JsonMember>& members, std::string_view key) {
  // The last of a repeated key counts: search from the end.
  for (const JsonMember& member : std::views::reverse(members)) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

}  // namespace tarvelo
