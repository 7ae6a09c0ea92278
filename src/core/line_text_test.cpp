#include "core/line_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using namespace std::string_literals;

TEST(LineText, EscapesEveryControlCharacterAndNothingElse) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"plain text, \\ and \" and [brackets] - kept", "plain text, \\ and \" and [brackets] - kept"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"a\r\n{\"id\":9999}", "a\\r\\n{\"id\":9999}"},
      {"tab\there", "tab\\there"},
      {"\x1b]0;title\x07", "\\u001b]0;title\\u0007"},
      {"\x1b[2J", "\\u001b[2J"},
      {"nul\0byte"s, "nul\\u0000byte"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\\u007f"},
      // C1 controls in UTF-8: NEL (a line break to many readers), CSI and the ends of the range.
      {"a\xc2\x85"
       "b",
       "a\\u0085b"},
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f",
       "\\u009b2J \\u0080\\u009f"},
      // Neighbours that are no controls: U+00A0, U+00E9, U+2028, and bytes that are not UTF-8.
      {"\xc2\xa0\xc3\xa9\xe2\x80\xa8", "\xc2\xa0\xc3\xa9\xe2\x80\xa8"},
      {"\x85 \xc2", "\x85 \xc2"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_line_text(c.text), c.escaped) << c.text;
    EXPECT_EQ(needs_line_escape(c.text), c.escaped != c.text) << c.text;
  }
}

// What is escaped has no control character left: escaping twice changes nothing more, which is
// what keeps a line escaped by the session log the same on the console.
TEST(LineText, EscapedTextIsLeftAsItIs) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  every_byte += "\xc2\x85\xc2\x9f";
  const std::string once = escape_line_text(every_byte);
  EXPECT_FALSE(needs_line_escape(once));
  EXPECT_EQ(escape_line_text(once), once);
}

}  // namespace
}  // namespace tarvelo
