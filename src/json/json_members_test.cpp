/*
 * Checks how an object is read into member texts: what is kept, what is refused and how deep it
 * may go. Each reader works over a text that outlives it, since the members hold views into that
 * text. Where a whole text is judged, `finish` must succeed too, because `read_members` stops
 * behind the closing brace.
 */
#include "json/json_members.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

// Copies the views into strings so that whole lists can be compared at once.
std::vector<std::pair<std::string, std::string>> pairs(const std::vector<JsonMember>& members) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(members.size());
  for (const auto& m : members) out.emplace_back(m.key, std::string(m.value));
  return out;
}

TEST(ReadMembers, KeepsEachValueAsItsTextAndReadsTheNestedObjectInTheSamePass) {
  const std::string text = R"( {"id": 7, "a\u0062": [1, {"x": null}] , "args" : {"p": "v", "q": [true]}, "id": "x"} )";
  JsonReader r(text);
  std::vector<JsonMember> outer, args;
  const NestedMembers nested{"args", &args};
  ASSERT_TRUE(read_members(r, 512, outer, &nested)) << r.error().display();
  ASSERT_TRUE(r.finish());
  using P = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(pairs(outer),
            (P{{"id", "7"}, {"ab", R"([1, {"x": null}])"}, {"args", R"({"p": "v", "q": [true]})"}, {"id", R"("x")"}}));
  EXPECT_EQ(pairs(args), (P{{"p", R"("v")"}, {"q", "[true]"}}));
  EXPECT_EQ(*find_member(outer, "id"), R"("x")");  // the last of a repeated key
  EXPECT_EQ(find_member(outer, "none"), nullptr);
}

TEST(ReadMembers, RefusesWhatATreeParserRefuses) {
  const char* refused[] = {
      R"({"a": 1e400})",     // beyond the double range
      R"({"a": "\udc00"})",  // half a surrogate pair
      R"({"a": ["\ud800x"]})",
      R"({"\ud800": 1})",
      R"({"a": 1,})",  // syntax
      R"([1])",        // not an object
  };
  for (const char* text : refused) {
    JsonReader r(text);
    std::vector<JsonMember> members;
    EXPECT_FALSE(read_members(r, 512, members) && r.finish()) << text;
  }
  // The first underflows to zero, the surrogate pair is the one character U+1D11E, and the
  // 30-digit integer falls back to a double.
  const char* accepted[] = {R"({"a": 1e-400})", R"({"a": "\ud834\udd1e"})", R"({"a": 123456789012345678901234567890})"};
  for (const char* text : accepted) {
    JsonReader r(text);
    std::vector<JsonMember> members;
    EXPECT_TRUE(read_members(r, 512, members) && r.finish()) << text;
  }
}

TEST(ReadMembers, CountsNestingFromTheOuterObject) {
  auto nested_text = [](std::size_t depth) {
    // The object counts as a level: depth 3 gives `{"a":[[1]]}`, one object around two arrays.
    return R"({"a":)" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}";
  };
  for (std::size_t limit : {1u, 2u, 512u}) {
    const std::string within_text = nested_text(limit);
    const std::string beyond_text = nested_text(limit + 1);
    JsonReader within(within_text);
    std::vector<JsonMember> members;
    EXPECT_TRUE(read_members(within, limit, members)) << limit;
    JsonReader beyond(beyond_text);
    // `read_members` appends, so the entries of the first reading are removed here.
    members.clear();
    EXPECT_FALSE(read_members(beyond, limit, members)) << limit;
  }
}

}  // namespace
}  // namespace tarvelo
