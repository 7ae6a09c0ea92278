#include "models/utf8_text.h"

#include <string>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

TEST(IsValidUtf8, TellsValidFromInvalidBytesAtEveryPlaceOfAWord) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  } cases[] = {
      {"empty", "", true},
      {"ascii", "plain text", true},
      {"two bytes", "caf\xC3\xA9", true},
      {"three bytes", "\xE2\x9C\x93", true},
      {"four bytes", "\xF0\x9F\x8E\xB5", true},
      {"overlong", "\xC0\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"cut short", "\xE2\x9C", false},
  };
  // Each case after 0 to 16 ASCII bytes and before some more: the eight-byte steps must not
  // step over a bad byte wherever it falls.
  for (const auto& c : cases) {
    for (std::size_t lead = 0; lead <= 16; ++lead) {
      const std::string text = std::string(lead, 'a') + c.bytes + "tail";
      EXPECT_EQ(is_valid_utf8(text), c.valid) << c.name << " after " << lead;
    }
  }
}

}  // namespace
}  // namespace tarvelo
