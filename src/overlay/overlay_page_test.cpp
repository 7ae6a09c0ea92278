/*
 * Pins down the embedded page files, since the responder and the page's scripts depend on exact
 * pieces of their text. The tests read the files through the same accessors as the server and
 * compare bytes, lines and counts of substrings. Two small helpers do the cutting and counting;
 * the rest looks for texts that must occur once, in a given order, or not at all.
 */
#include "overlay/overlay_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "overlay/qr_code.h"

namespace tarvelo {
namespace {

// Every file of the page folder that a browser loads.
const char* const all_files[] = {"index.html", "styles.css", "config.js", "overlay.js"};

// The returned lines are views into `text`, without their line ends. A final CRLF adds no empty
// line: "a\r\nb\r\n" gives "a" and "b", and so does "a\r\nb".
std::vector<std::string_view> crlf_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find("\r\n");
    if (end == std::string_view::npos) {
      lines.push_back(text);
      break;
    }
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

// The search moves on by one character, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count(std::string_view text, std::string_view needle) {
  size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// A lone LF or CR would change the bytes that browsers and the tests count.
TEST(OverlayPageTexts, EveryLineEndsWithCrlfAndTheLastLineToo) {
  for (const char* name : all_files) {
    std::string_view text = overlay_page_file(name);
    SCOPED_TRACE(name);
    ASSERT_GT(text.size(), 2u);
    EXPECT_TRUE(text.ends_with("\r\n"));
    for (size_t i = 0; i < text.size(); ++i) {
      // Both directions are checked, LF needing a CR before it and CR needing an LF after it; the
      // index tests keep the first and last byte from reading outside the text.
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at byte " << i;
      }
      if (text[i] == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at byte " << i;
      }
    }
  }
}

TEST(OverlayPageTexts, AreTheSameBytesOnEveryCall) {
  for (const char* name : all_files) {
    SCOPED_TRACE(name);
    // Comparing addresses as well as contents makes the test fail if a call were to return a fresh
    // copy with equal bytes.
    EXPECT_EQ(overlay_page_file(name).data(), overlay_page_file(name).data());
    EXPECT_EQ(overlay_page_file(name), overlay_page_file(name));
  }
  EXPECT_EQ(overlay_page_template().data(), overlay_page_file("index.html").data());
  EXPECT_EQ(overlay_config_js_template().data(), overlay_page_file("config.js").data());
}

TEST(OverlayConfigTemplate, HasItsFortyEightLinesWithThePortOnceInTheAddress) {
  std::string_view text = overlay_config_js_template();
  auto lines = crlf_lines(text);
  // Stops the test here on a wrong count, because the fixed indexes below reach up to 47.
  ASSERT_EQ(lines.size(), 48u);
  EXPECT_EQ(lines[0], "// Tarvelo - Configuration de l'overlay OBS");
  EXPECT_EQ(lines[2], "window.OVERLAY_CONFIG = {");
  EXPECT_EQ(lines[3], "  websocketUrl: 'ws://localhost:9876',");
  EXPECT_EQ(lines[46], "  customFonts: {}");
  EXPECT_EQ(lines[47], "};");
  EXPECT_EQ(count(text, "ws://localhost:9876"), 1u);
  // The bare number is counted as well, because the responder replaces only the full address: a
  // port written elsewhere in the script would keep its old value when the server binds another
  // one.
  EXPECT_EQ(count(text, "9876"), 1u);
}

// The French comments are UTF-8: the served length is in bytes, not characters.
TEST(OverlayConfigTemplate, KeepsItsAccentedLettersAsUtf8) {
  auto lines = crlf_lines(overlay_config_js_template());
  ASSERT_EQ(lines.size(), 48u);
  // The literal is split because a hex escape takes in every hex digit that follows: without the
  // break, the "e" of "es" would become part of \xA9. The same goes for the "f" of "faut" below.
  EXPECT_EQ(lines[1],
            "// Ces valeurs seront envoy\xC3\xA9"
            "es par le serveur WebSocket");
  EXPECT_EQ(lines[4],
            "  // Valeurs par d\xC3\xA9"
            "faut, seront mises \xC3\xA0 jour par le serveur");
}

TEST(OverlayConfigTemplate, GivesEveryStyleSettingItsDefault) {
  struct Case {
    const char* line;
  };
  const Case cases[] = {
      {"  backgroundColor: '#000000',"},
      {"  backgroundOpacity: 70,"},
      {"  fontSize: 18,"},
      {"  artistFontSize: 15,"},
      {"  artistColor: '#cccccc',"},
      {"  stackDirection: 'down', // 'down' or 'up'"},
      {"  animation: 'fade', // 'fade', 'slide', 'none'"},
      {"  animationDuration: 500,"},
      {"  elementSize: 60,"},
      {"  paddingLeft: 12,"},
      {"  borderBottomRightRadius: 4,"},
      {"  showImage: true,"},
  };
  auto lines = crlf_lines(overlay_config_js_template());
  for (const auto& c : cases) {
    // Whole lines are compared, so indentation, the final comma and any trailing remark must match
    // too, and a setting given twice fails like a missing one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string_view(c.line)), 1) << c.line;
  }
}

// The responder rewrites exactly these three texts; if the page said anything
// else the served page would load nothing.
TEST(OverlayPageTemplate, ReferencesItsThreeFilesRelativelyOnce) {
  std::string_view page = overlay_page_template();
  EXPECT_EQ(count(page, "href=\"styles.css\""), 1u);
  EXPECT_EQ(count(page, "src=\"config.js\""), 1u);
  EXPECT_EQ(count(page, "src=\"overlay.js\""), 1u);
  EXPECT_EQ(count(page, "/trvl"), 0u);
  // Scripts with neither async nor defer run in page order, so this puts the assignment of
  // window.OVERLAY_CONFIG ahead of overlay.js. The counts above have to hold as well: a missing
  // second text would give npos, the largest value, and pass this comparison.
  EXPECT_LT(page.find("src=\"config.js\""), page.find("src=\"overlay.js\""));
}

TEST(OverlayPageTemplate, HoldsTheElementsTheScriptFills) {
  std::string_view page = overlay_page_template();
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n"));
  EXPECT_NE(page.find("<html lang=\"en\">"), std::string_view::npos);
  EXPECT_NE(page.find("<title>Tarvelo - OBS Overlay</title>"), std::string_view::npos);
  // The element is matched as one string, so even a change in the order of its attributes fails
  // here.
  EXPECT_NE(page.find("<div id=\"connection-status\" class=\"disconnected\" title=\"Connection status\"></div>"),
            std::string_view::npos);
  EXPECT_NE(page.find("<div id=\"tracks-container\"></div>"), std::string_view::npos);
  EXPECT_LT(page.find("id=\"connection-status\""), page.find("id=\"tracks-container\""));
}

// Message texts must never reach the markup parser.
TEST(OverlayScript, NeverParsesMarkup) {
  std::string_view script = overlay_page_file("overlay.js");
  // This is a plain text search, so a mention in a script comment counts too. The bracket in
  // "eval(" keeps longer words such as "evaluate" from matching.
  for (std::string_view sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval("}) {
    EXPECT_EQ(count(script, sink), 0u) << sink;
  }
}

// The pictures come from the page's own server (a path, not an address), which draws that size.
TEST(OverlayScript, TakesQrCodesFromItsOwnServer) {
  std::string_view script = overlay_page_file("overlay.js");
  // The quotes are part of the search, so the path must be a whole string literal; an address with
  // a host in front of it would not match. Path and size come from the server's constants, so
  // changing them on one side alone fails the test.
  EXPECT_EQ(count(script, "'" + std::string(kQrCodePath) + "'"), 1u);
  EXPECT_EQ(count(script, "'?size=" + std::string(kQrCodeSize) + "&data='"), 1u);
}

}  // namespace
}  // namespace tarvelo
