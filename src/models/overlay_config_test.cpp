/*
 * Checks the overlay settings and their four enum kinds by reading the same JSON as text and as a
 * value tree, then comparing records, written output and exact error messages. Most inputs are
 * built from a fragment holding the ten required keys, to which a test adds the member it is
 * about. Where the two paths report differently, both messages are spelled out, so a change to the
 * shared record or enum readers shows up here as a changed string.
 */
#include "models/overlay_config.h"

#include <gtest/gtest.h>

#include "models/record_test_support.h"

namespace tarvelo {
namespace {

using namespace tarvelo::testing;

// The ten required settings without braces. Each value except showQrCode differs from the struct's
// default, so a required key that was skipped would show up in the comparison.
constexpr const char* required_ten =
    R"("backgroundColor":"#111111","textColor":"#222222","fontFamily":"Inter","fontSize":20,"animation":"slide",)"
    R"("animationDuration":300,"elementSize":50,"showDeckBadge":false,"showQrCode":true,"showImage":false)";

// `extra` has to begin with its own comma, because the fragment ends without one; an empty `extra`
// gives the smallest object that reads.
std::string with(const std::string& extra) { return "{" + std::string(required_ten) + extra + "}"; }

// The 24 absent settings must come out with the struct's initial values, and the two paths must
// agree on the whole record.
TEST(OverlayConfig, RequiredKeysOnlyTakeTheDefaults) {
  OverlayConfig c = read_text_ok<OverlayConfigKind>(with(""));
  EXPECT_EQ(read_value_ok<OverlayConfigKind>(with("")), c);
  // Pins the full key order: backgroundOpacity, absent from the input, is written second, in its
  // declared place, and not after the keys that were given.
  EXPECT_EQ(
      compact<OverlayConfigKind>(c),
      R"({"backgroundColor":"#111111","backgroundOpacity":70,"textColor":"#222222","fontFamily":"Inter",)"
      R"("fontSize":20,"titleFontFamily":"sans-serif","titleFontSize":18,"titleColor":"#ffffff",)"
      R"("titleStrokeColor":"#000000","titleItalic":false,"artistFontFamily":"sans-serif","artistFontSize":15,)"
      R"("artistColor":"#cccccc","artistStrokeColor":"#000000","artistItalic":false,"elementsPosition":"right",)"
      R"("textAlign":"left","stackDirection":"down","animation":"slide","animationDuration":300,"elementSize":50,)"
      R"("showDeckBadge":false,"deckBadgeIconColor":"#ffffff","deckBadgeTextColor":"#ffffff","showQrCode":true,)"
      R"("showImage":false,"paddingTop":8,"paddingBottom":8,"paddingLeft":12,"paddingRight":12,)"
      R"("borderTopLeftRadius":4,"borderTopRightRadius":4,"borderBottomLeftRadius":4,"borderBottomRightRadius":4})");
  // The default style is the default-constructed record.
  EXPECT_EQ(compact<OverlayConfigKind>(OverlayConfig{}).rfind(R"({"backgroundColor":"#000000",)", 0), 0u);
}

// The values sit at the edges of what the kinds accept: 4294967295 is the largest u32, an opacity
// of 250 and a size of 0 pass, and "red" is as good a text as a hex colour. No range or colour
// format is checked when reading.
TEST(OverlayConfig, RoundTripsThroughEveryWriterAndReader) {
  OverlayConfig c;
  c.textAlign = TextAlign::right;
  c.elementsPosition = ElementsPosition::left;
  c.stackDirection = StackDirection::up;
  c.animation = Animation::none;
  c.backgroundOpacity = 250;
  c.elementSize = 0;
  c.textColor = "red";
  c.fontSize = 4294967295u;
  // Both writers' output goes through both readers, so the pretty form's extra white space must
  // not change the record.
  for (const std::string& text : {compact<OverlayConfigKind>(c), pretty<OverlayConfigKind>(c)}) {
    EXPECT_EQ(read_text_ok<OverlayConfigKind>(text), c);
    EXPECT_EQ(read_value_ok<OverlayConfigKind>(text), c);
  }
  // The first 32 characters are the brace and newline (2), the indent (2), the quoted key (17),
  // the colon and space (2) and the quoted colour (9).
  EXPECT_EQ(pretty<OverlayConfigKind>(c).substr(0, 32), "{\n  \"backgroundColor\": \"#000000\"");
}

// Text errors carry a position and tree errors do not, so the table compares bare messages and the
// position is checked apart. For a repeated key the column is that of the key's closing quote:
// `with("")` counts the final brace, whose place the comma takes, and the quoted `textColor` adds
// 11.
TEST(OverlayConfig, Errors) {
  struct Case {
    std::string text;
    const char* from_text;  // message only
    const char* from_value;
  };
  // Three results need explaining. `FontSize` is skipped as an unknown key, so `fontSize` is
  // missing. The added `fontSize` of 18.5 is a duplicate in the text, while the tree holds one
  // entry per key and fails on the number itself. For short arrays the length is the index of the
  // first required setting without an element: `["#000"]` fills index 0, index 1 takes its
  // default, and textColor at index 2 fails, giving 2; with five elements, indexes 5 to 17 take
  // defaults and `animation` fails at 18.
  const Case cases[] = {
      {"{}", "missing field `backgroundColor`", "missing field `backgroundColor`"},
      {R"({"backgroundColor":"#1","textColor":"#2","fontFamily":"f","animationDuration":1,"elementSize":1,)"
       R"("showDeckBadge":true,"showQrCode":true,"showImage":true,"FontSize":18})",
       "missing field `fontSize`", "missing field `fontSize`"},
      {with(R"(,"titleColor":null)"), "invalid type: null, expected a string", "invalid type: null, expected a string"},
      {with(R"(,"elementsPosition":null)"), "expected value", "invalid type: null, expected string or map"},
      {with(R"(,"textAlign":"middle")"), "unknown variant `middle`, expected `left` or `right`",
       "unknown variant `middle`, expected `left` or `right`"},
      {with(R"(,"stackDirection":"")"), "unknown variant ``, expected `down` or `up`",
       "unknown variant ``, expected `down` or `up`"},
      {with(R"(,"paddingTop":-1)"), "invalid value: integer `-1`, expected u32",
       "invalid value: integer `-1`, expected u32"},
      {with(R"(,"fontSize":18.5)"), "duplicate field `fontSize`", "invalid type: floating point `18.5`, expected u32"},
      {"[]", "invalid length 0, expected struct OverlayConfig with 34 elements",
       "invalid length 0, expected struct OverlayConfig with 34 elements"},
      {R"(["#000"])", "invalid length 2, expected struct OverlayConfig with 34 elements",
       "invalid length 2, expected struct OverlayConfig with 34 elements"},
      {R"(["#000",70,"#fff","f",18])", "invalid length 18, expected struct OverlayConfig with 34 elements",
       "invalid length 18, expected struct OverlayConfig with 34 elements"},
      {"null", "invalid type: null, expected struct OverlayConfig",
       "invalid type: null, expected struct OverlayConfig"},
      {"true", "invalid type: boolean `true`, expected struct OverlayConfig",
       "invalid type: boolean `true`, expected struct OverlayConfig"},
  };
  for (const auto& c : cases) {
    auto text = read_whole_text<OverlayConfigKind>(c.text);
    ASSERT_FALSE(text.has_value()) << c.text;
    EXPECT_EQ(text.error().message, c.from_text) << c.text;
    // Shows that the text path filled in a position; the exact columns are pinned only in a few
    // other checks.
    EXPECT_NE(text.error().line, 0u) << c.text;
    EXPECT_EQ(value_error<OverlayConfigKind>(c.text), c.from_value) << c.text;
  }
  // A repeated key fails even with equal values, and before a malformed second value is looked at.
  EXPECT_EQ(text_error<OverlayConfigKind>(with(R"(,"textColor":"#222222")")),
            "duplicate field `textColor` at line 1 column " + std::to_string(with("").size() + 11));
  EXPECT_EQ(read_whole_text<OverlayConfigKind>(with(R"(,"showImage":@@@)")).error().message,
            "duplicate field `showImage`");
  // Unknown keys are skipped and not written back.
  OverlayConfig skipped =
      read_text_ok<OverlayConfigKind>(with(R"(,"customFonts":{"a.ttf":"data:"},"websocketUrl":"ws://x")"));
  EXPECT_EQ(compact<OverlayConfigKind>(skipped).find("customFonts"), std::string::npos);
  // Wrong values under two keys: text order on the text path, key order on the value path.
  std::string two_wrong = R"({"backgroundColor":1,"animation":2})";
  // Eight required keys are absent too, yet the wrong type is reported: absent keys are looked for
  // only once the keys present have been read.
  EXPECT_EQ(read_whole_text<OverlayConfigKind>(two_wrong).error().message,
            "invalid type: integer `1`, expected a string");
  // `animation` sorts before `backgroundColor`, so here the 2 is met before the 1.
  EXPECT_EQ(value_error<OverlayConfigKind>(two_wrong), "invalid type: integer `2`, expected string or map");
}

// An array has no keys, so an element can be left out only from the end. The last required
// setting, showImage, is the 26th, which makes 26 the shortest array that reads; the eight
// paddings and radii after it may be absent.
TEST(OverlayConfig, ArrayFormTakesDefaultsOnlyAtTheTail) {
  // Spells out the struct's own initial values in declaration order, so the record read must equal
  // a default-constructed one. Changing a default in the struct means changing it here as well.
  std::string first26 =
      R"(["#000000",70,"#ffffff","sans-serif",18,"sans-serif",18,"#ffffff","#000000",false,"sans-serif",15,)"
      R"("#cccccc","#000000",false,"right","left","down","fade",500,60,true,"#ffffff","#ffffff",true,true)";
  OverlayConfig c = read_text_ok<OverlayConfigKind>(first26 + "]");
  EXPECT_EQ(c, OverlayConfig{});
  EXPECT_EQ(read_value_ok<OverlayConfigKind>(first26 + "]"), OverlayConfig{});
  // Cuts at the last comma and so drops showImage, leaving 25 elements and a gap at index 25.
  std::string twenty_five = first26.substr(0, first26.rfind(','));
  EXPECT_EQ(read_whole_text<OverlayConfigKind>(twenty_five + "]").error().message,
            "invalid length 25, expected struct OverlayConfig with 34 elements");
  // The eight added numbers fill paddingTop to borderBottomRightRadius in order, so the last
  // radius reads as 8.
  std::string all34 = first26 + ",1,2,3,4,5,6,7,8";
  EXPECT_EQ(read_text_ok<OverlayConfigKind>(all34 + "]").borderBottomRightRadius, 8u);
  // The text reader stops at the 35th element without counting further, and tells an extra value
  // from a bare comma before the bracket.
  EXPECT_EQ(read_whole_text<OverlayConfigKind>(all34 + ",9]").error().message, "trailing characters");
  EXPECT_EQ(read_whole_text<OverlayConfigKind>(all34 + ",]").error().message, "trailing comma");
  // A tree array knows its size, so the message gives the full count: 34 + 1 = 35.
  EXPECT_EQ(value_error<OverlayConfigKind>(all34 + ",9]"), "invalid length 35, expected fewer elements in array");
}

// A choice is written as its name, but it also reads from an object with that name as its single
// key and null as the value. Names match exactly, including case and spaces.
TEST(OverlayEnums, FormsOnEachPath) {
  struct Case {
    const char* text;
    const char* from_text;  // "" when it reads
    const char* from_value;
  };
  // A null third entry marks text that is not valid JSON, for which no value tree exists. Columns
  // count from 1: in `{"slide":0}` the brace is 1, the quoted name 2 to 8, the colon 9, and the
  // refused 0 is 10.
  const Case cases[] = {
      {R"("Slide")", "unknown variant `Slide`, expected one of `fade`, `slide`, `none` at line 1 column 7",
       "unknown variant `Slide`, expected one of `fade`, `slide`, `none`"},
      {R"(" slide")", "unknown variant ` slide`, expected one of `fade`, `slide`, `none` at line 1 column 8",
       "unknown variant ` slide`, expected one of `fade`, `slide`, `none`"},
      {R"({"slide":null})", "", ""},
      {R"( { "slide" : null } )", "", ""},
      {R"({"slide":0})", "invalid type: integer `0`, expected unit at line 1 column 10",
       "invalid type: integer `0`, expected unit"},
      {R"({"Slide":0})", "unknown variant `Slide`, expected one of `fade`, `slide`, `none` at line 1 column 8",
       "unknown variant `Slide`, expected one of `fade`, `slide`, `none`"},
      {R"({"fade":null,"none":null})", "expected value at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {R"({"fade":null)", "EOF while parsing an object at line 1 column 12", nullptr},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {"[\"fade\"]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
      {"{1:null}", "invalid type: integer `1`, expected variant identifier at line 1 column 2", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<AnimationKind>(c.text), c.from_text) << c.text;
    if (c.from_value) {
      EXPECT_EQ(value_error<AnimationKind>(c.text), c.from_value) << c.text;
    }
  }
  // With no input at all, no character has been counted, so the column is 0.
  EXPECT_EQ(text_error<AnimationKind>(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_text_ok<StackDirectionKind>(R"({"up":null})"), StackDirection::up);
  EXPECT_EQ(read_value_ok<StackDirectionKind>(R"({"up":null})"), StackDirection::up);
  // TextAlign and ElementsPosition share one list of names but are separate enum types, so each
  // kind is checked for itself.
  EXPECT_EQ(read_text_ok<TextAlignKind>(R"("left")"), TextAlign::left);
  EXPECT_EQ(read_text_ok<ElementsPositionKind>(R"("left")"), ElementsPosition::left);
  // A lookup by name has no text to point into, so its error is the bare message.
  EXPECT_EQ(ElementsPositionKind::from_name("middle").error().message,
            "unknown variant `middle`, expected `left` or `right`");

  // Writes each choice as a member of an object opened by hand; the keys come out in the order of
  // the calls, with the commas supplied by the writer.
  std::string out;
  CompactWriter w(out);
  w.begin_object();
  w.key("animation");
  AnimationKind::write(w, Animation::slide);
  w.key("stackDirection");
  StackDirectionKind::write(w, StackDirection::up);
  w.key("textAlign");
  TextAlignKind::write(w, TextAlign::right);
  w.key("elementsPosition");
  ElementsPositionKind::write(w, ElementsPosition::left);
  w.end_object();
  EXPECT_EQ(out, R"({"animation":"slide","stackDirection":"up","textAlign":"right","elementsPosition":"left"})");
}

}  // namespace
}  // namespace tarvelo
