#pragma once
// Helpers for the record tests: read a text by each of the three paths and report the error's
// display text ("" when the read succeeds), and write a record in either form.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/json_record.h"
#include "json/json_value.h"

namespace tarvelo::testing {

template <class Kind>
std::string text_error(std::string_view text) {
  auto result = read_whole_text<Kind>(text);
  return result ? std::string() : result.error().display();
}

// The value path gets the tree the command layer would build from the same text.
template <class Kind>
std::string value_error(std::string_view text) {
  auto result = read_value<Kind>(parse_value_tree(text));
  return result ? std::string() : result.error().display();
}

template <class Kind>
std::string content_error(std::string_view text) {
  JsonReader r(text);
  Content content;
  if (!content_from_json(r, content) || !r.finish()) return "content: " + r.error().display();
  auto result = read_content<Kind>(content);
  return result ? std::string() : result.error().display();
}

template <class Kind>
typename Kind::type read_text_ok(std::string_view text) {
  auto result = read_whole_text<Kind>(text);
  if (!result) throw std::runtime_error(result.error().display());
  return *result;
}

template <class Kind>
typename Kind::type read_value_ok(std::string_view text) {
  auto result = read_value<Kind>(parse_value_tree(text));
  if (!result) throw std::runtime_error(result.error().display());
  return *result;
}

template <class Kind>
std::string compact(const typename Kind::type& value) {
  std::string out;
  CompactWriter w(out);
  Kind::write(w, value);
  return out;
}

template <class Kind>
std::string pretty(const typename Kind::type& value) {
  std::string out;
  PrettyWriter w(out);
  Kind::write(w, value);
  return out;
}

}  // namespace tarvelo::testing
