#include "json/json_value.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(ValueTreeNesting, CountsOnlyBracketsOutsideStrings) {
  const std::string refusal = "nested deeper than 512 levels";
  const std::string many_in_string = "\"" + nested(100000) + "\"";
  struct Case {
    std::string text;
    std::optional<std::string> refusal;
  } cases[] = {
      {nested(kValueTreeNestingLimit), std::nullopt},
      {nested(kValueTreeNestingLimit + 1), refusal},
      {nested(1000000), refusal},
      {"{\"a\":" + nested(kValueTreeNestingLimit, '{', '}') + "}", refusal},
      // Closed levels give their place back: width is not depth.
      {"[" + nested(kValueTreeNestingLimit - 1) + "," + nested(kValueTreeNestingLimit - 1) + "]", std::nullopt},
      {"[" + many_in_string + "]", std::nullopt},
      // An escaped quote does not end the string, so the brackets after it are still inside.
      {"[\"\\\"" + nested(1000) + "\"]", std::nullopt},
      // An escaped backslash does end it before the quote, so these count.
      {"[\"\\\\\"," + nested(1000) + "]", refusal},
  };
  for (const auto& c : cases) EXPECT_EQ(value_tree_nesting_refusal(c.text), c.refusal) << c.text.substr(0, 40);
}

}  // namespace
}  // namespace tarvelo
