/*
 * Checks the rules for client bytes, the HTTP answers and the parsing of client messages, with
 * strings as input. Most tests list inputs beside their expected results in a local table and loop
 * over it, streaming the input so that a failing row can be found. Requests are first judged as
 * raw bytes, then as the path, query and cut flag that choose an HTTP answer; WebSocket messages
 * are checked apart from them. Expected page bodies come from the functions that supply the pages,
 * so editing a page needs no new text here.
 */
#include "overlay/overlay_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "overlay/http_responder.h"
#include "overlay/overlay_page.h"
#include "overlay/qr_code.h"
#include "overlay/remote_command.h"

namespace tarvelo {
namespace {

using std::nullopt;
using std::optional;
using std::string;

TEST(OverlayRules, AllowedOrigins) {
  struct Case {
    // nullopt and "" differ: a request without the header is let in, while a header with an empty
    // value equals no allowed origin and is refused.
    optional<string> origin;
    bool allowed;
  };
  const Case cases[] = {
      {nullopt, true},
      // Sent by a sandboxed frame of any web page and by a page opened from a file.
      {"null", false},
      {"tarvelo://localhost", true},
      {"http://localhost", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1", true},
      {"http://127.0.0.1:9876", true},
      {"http://127.0.0.1:65535", true},
      {"https://localhost", false},
      {"https://127.0.0.1:9876", false},
      {"http://localhost.evil.example", false},
      {"http://localhost.evil.example:80", false},
      {"http://127.0.0.1.nip.io", false},
      {"http://localhostx", false},
      {"http://localhost:", false},
      {"http://localhost:abc", false},
      {"http://localhost:99999", false},
      {"http://localhost/", false},
      {"http://evil.example", false},
      {"HTTP://localhost", false},
      {"Null", false},
      {"", false},
      {"tarvelo://localhost:1", false},
      {"tarvelo://other", false},
      {"http://tarvelo.localhost", false},
      {"file://", false},
  };
  // The conditional keeps an empty optional from being dereferenced when the row without an origin
  // is printed.
  for (const auto& c : cases) EXPECT_EQ(is_allowed_origin(c.origin), c.allowed) << (c.origin ? *c.origin : "<none>");
}

// The name is matched at the start of a line, so "X-Origin:" does not count, and the scan stops at
// the first empty line, so text after the head cannot supply an origin. Lines may end in LF alone
// or in CR LF. The value keeps its letter case, which matters to the later comparison.
TEST(OverlayRules, OriginIsTheFirstOriginHeaderOfTheHeadTrimmed) {
  struct Case {
    string head;
    // A header with nothing after its colon must give "", not nullopt; folding the two together
    // would admit what is_allowed_origin refuses.
    optional<string> origin;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: x\r\nOrigin: http://localhost:3000\r\n\r\n", "http://localhost:3000"},
      {"GET / HTTP/1.1\r\nORIGIN:   null  \r\n\r\n", "null"},
      {"GET / HTTP/1.1\r\norigin:http://a\r\nOrigin: http://b\r\n\r\n", "http://a"},
      {"GET / HTTP/1.1\nOrigin: http://LocalHost\n\n", "http://LocalHost"},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", nullopt},
      {"GET / HTTP/1.1\r\nX-Origin: http://a\r\n\r\n", nullopt},
      {"GET / HTTP/1.1\r\nHost: x\r\n\r\nOrigin: http://after-the-head\r\n", nullopt},
      {"GET / HTTP/1.1\r\nOrigin:\r\n\r\n", ""},
      {"GET / HTTP/1.1\r\nOrigin: \xe3\x80\x80http://a\xc2\xa0\r\n\r\n", "http://a"},  // Unicode spaces trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(request_origin(c.head), c.origin) << c.head;
}

// The search is for one exact text with a single space, so a header with no space or two after the
// colon is not found. Decoding comes before lower-casing, which lets a non-ASCII letter such as
// the Kelvin sign fold to "k"; folding ASCII bytes alone would fail that row.
TEST(OverlayRules, WebSocketRequestsAreToldByTheirUpgradeHeader) {
  struct Case {
    string bytes;
    bool websocket;
  };
  // The Kelvin sign row is split into two literals because a hex escape takes every hex digit that
  // follows: joined, the "e" of "et" would become part of the escape.
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nUpgrade: websocket\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nUPGRADE: WebSocket\r\n\r\n", true},
      {"GET /trvl?upgrade: websocket HTTP/1.1\r\n\r\n", true},  // anywhere in the bytes
      {"GET / HTTP/1.1\r\nUpgrade:websocket\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nUpgrade:  websocket\r\n\r\n", false},
      {"GET /trvl HTTP/1.1\r\n\r\n", false},
      {"", false},
      {"\xff\xfeupgrade: websocket", true},  // invalid UTF-8 before it does not hide it
      {"Upgrade: websoc\xe2\x84\xaa"
       "et",
       true},  // KELVIN SIGN lower-cases to k
  };
  for (const auto& c : cases) EXPECT_EQ(is_websocket_request(c.bytes), c.websocket) << c.bytes;
}

// Pieces are counted within the first line only. "GET\n/trvl HTTP/1.1" has one piece there, so its
// path falls back to "/", while "GET ?only-query" has two and keeps an empty path. In "GET /a\rb
// HTTP/1.1" the inner CR ends the second piece at "/a" and "b" becomes an ignored third. Percent
// escapes and "#" pass through undecoded.
TEST(OverlayRules, RequestTarget) {
  struct Case {
    string request;
    string path;
    string query;
    // Depends solely on whether a line feed was seen, so "GET /a%20b#frag HTTP/1.1" counts as cut
    // although its target is followed by a further piece.
    bool cut;
  };
  const Case cases[] = {
      {"GET /trvl HTTP/1.1\r\nHost: x\r\n\r\n", "/trvl", "", false},
      {"POST /trvl/overlay.js HTTP/1.1\r\n\r\n", "/trvl/overlay.js", "", false},
      {"GET /trvl/config.js?v=3&x=?y HTTP/1.1\r\n", "/trvl/config.js", "v=3&x=?y", false},
      {"GET   \t/trvl/   HTTP/1.1\r\n", "/trvl/", "", false},
      {"  GET /a", "/a", "", true},
      {"GET /a%20b#frag HTTP/1.1", "/a%20b#frag", "", true},
      {"GET //trvl HTTP/1.1", "//trvl", "", true},
      {"GET\xe3\x80\x80/unicode-space HTTP/1.1", "/unicode-space", "", true},
      {"GET /a\rb HTTP/1.1", "/a", "", true},  // a lone CR is white space
      {"GET", "/", "", true},
      {"", "/", "", true},
      {"\r\n", "/", "", false},
      {"GET\n/trvl HTTP/1.1", "/", "", false},
      {"GET ?only-query HTTP/1.1\n", "", "only-query", false},
      // A first line that the bytes read do not end: its query may be cut off.
      {"GET /v1/create-qr-code/?size=200x200&data=https%3A%2F%2Fexa", "/v1/create-qr-code/",
       "size=200x200&data=https%3A%2F%2Fexa", true},
  };
  for (const auto& c : cases) {
    const RequestTarget target = request_target(c.request);
    EXPECT_EQ(target.path, c.path) << c.request;
    EXPECT_EQ(target.query, c.query) << c.request;
    EXPECT_EQ(target.cut, c.cut) << c.request;
    // request_path must agree with the path of request_target on every row, including the fallback
    // to "/".
    EXPECT_EQ(request_path(c.request), c.path) << c.request;
  }
}

// The query keeps the bytes sent, for its reader to judge; the path is text, as the console
// line shows it and the routes are matched.
TEST(OverlayRules, RequestTargetKeepsTheMethodAndTheQueryAsSent) {
  struct Case {
    string request;
    string method;
    string path;
    string query;
  };
  // In the second row the path's byte FF becomes EF BF BD, while the query still holds raw FF and
  // C3 and the undecoded text "%FF". The third row shows that invalid bytes do not separate
  // pieces: FF FE stays together as the method.
  const Case cases[] = {
      {"HEAD /trvl HTTP/1.1\r\n", "HEAD", "/trvl", ""},
      {"GET /a\xFF?d=\xFF\xC3%FF HTTP/1.1\r\n", "GET", "/a\xEF\xBF\xBD", "d=\xFF\xC3%FF"},
      {"\xFF\xFE /x?\xC3\xA9 HTTP/1.1\r\n", "\xFF\xFE", "/x", "\xC3\xA9"},
      {"\r\n", "", "/", ""},
  };
  for (const auto& c : cases) {
    const RequestTarget target = request_target(c.request);
    EXPECT_EQ(target.method, c.method) << c.request;
    EXPECT_EQ(target.path, c.path) << c.request;
    EXPECT_EQ(target.query, c.query) << c.request;
  }
}

// Text is walked by code point and whatever needs no escape is copied as its original bytes, so é
// remains C3 A9. Line breaks come out as visible escapes, which keeps a refused origin on a single
// console line.
TEST(OverlayRules, OriginDebugFormEscapesLikeAQuotedString) {
  struct Case {
    optional<string> origin;
    string shown;
  };
  // The row with a NUL passes its length, 4, since a string built from the bare literal would stop
  // at the NUL and hold only "n". The C1 row is split because "b" would otherwise be read as
  // another hex digit of the escape.
  const Case cases[] = {
      {"https://evil.example", R"(Some("https://evil.example"))"},
      {"a\"b\\c", R"(Some("a\"b\\c"))"},
      {string("t\tx\x01y\x7f", 6), R"(Some("t\tx\u{1}y\u{7f}"))"},
      {"h\xc3\xa9", "Some(\"h\xc3\xa9\")"},
      // Whole characters here: a C1 control is escaped, not passed on.
      {"a\xc2\x85"
       "b",
       R"(Some("a\u{85}b"))"},
      {std::string("n\0\r\n", 4), R"(Some("n\0\r\n"))"},
      {"", R"(Some(""))"},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_debug_form(c.origin), c.shown);
}

// The whole answer is compared, so a header added, dropped or reordered fails the test. The port
// passed in matters to the config.js row, whose body names it.
TEST(OverlayHttpAnswers, FoundPathsCarryTheirTypeAndByteLength) {
  struct Case {
    string path;
    string content_type;
    string body;
  };
  const Case cases[] = {
      {"/trvl", "text/html; charset=utf-8", overlay_page_served()},
      {"/trvl/", "text/html; charset=utf-8", overlay_page_served()},
      {"/trvl/styles.css", "text/css; charset=utf-8", string(overlay_page_file("styles.css"))},
      {"/trvl/config.js", "application/javascript; charset=utf-8", overlay_config_js(9877)},
      {"/trvl/overlay.js", "application/javascript; charset=utf-8", string(overlay_page_file("overlay.js"))},
  };
  for (const auto& c : cases) {
    // The length is the body's size in bytes, not characters; the two differ as soon as a body
    // holds non-ASCII text.
    const string expected = "HTTP/1.1 200 OK\r\nContent-Type: " + c.content_type +
                            "\r\nContent-Length: " + std::to_string(c.body.size()) +
                            "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n" + c.body;
    EXPECT_EQ(http_answer(c.path, 9877), expected) << c.path;
  }
  // Routes match exactly: letter case counts, a doubled slash is not collapsed and "%2F" is not
  // decoded to a slash.
  for (string path : {"/", "/TRVL", "/trvl/index.html", "/Trvl/", "/trvl//", "/trvl%2F", ""})
    EXPECT_EQ(http_answer(path, 9877), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n") << path;
}

// The targets are filled by position as path, query and cut, leaving the method empty; reordering
// the fields of RequestTarget would break these rows.
TEST(OverlayHttpAnswers, TheQrCodePathAnswersPicturesOfWholeQueriesOnly) {
  const string query = "size=200x200&data=https%3A%2F%2Fexample.com";
  // Comparing with qr_code_answer checks the routing alone, not the picture itself.
  EXPECT_EQ(http_answer(RequestTarget{"/v1/create-qr-code/", query, false}, 9877), qr_code_answer(query));
  // The same query marked as cut is refused, since a code drawn from a shortened query could carry
  // the wrong data.
  EXPECT_EQ(http_answer(RequestTarget{"/v1/create-qr-code/", query, true}, 9877),
            "HTTP/1.1 414 URI Too Long\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Only that path: the page files keep theirs, whatever the query.
  EXPECT_EQ(http_answer(RequestTarget{"/v1/create-qr-code", query, false}, 9877), string(kHttpNotFound));
  EXPECT_EQ(http_answer(RequestTarget{"/trvl/overlay.js", query, false}, 9877), http_answer("/trvl/overlay.js", 9877));
}

// The page is served at both /trvl and /trvl/. From the former a browser resolves a bare
// "styles.css" to /styles.css, not /trvl/styles.css, so the references must be rooted and no
// relative ones may remain.
TEST(OverlayHttpAnswers, ServedPageReferencesItsFilesUnderTrvl) {
  const string& page = overlay_page_served();
  for (string ref : {R"(href="/trvl/styles.css")", R"(src="/trvl/config.js")", R"(src="/trvl/overlay.js")"})
    EXPECT_NE(page.find(ref), string::npos) << ref;
  for (string ref : {R"(href="styles.css")", R"(src="config.js")", R"(src="overlay.js")"})
    EXPECT_EQ(page.find(ref), string::npos) << ref;
}

TEST(OverlayHttpAnswers, SettingsScriptNamesTheBoundPortAndNothingElseChanges) {
  const string tmpl(overlay_config_js_template());
  // The template already names port 9876, so asking for that port must return it unchanged.
  EXPECT_EQ(overlay_config_js(9876), tmpl);
  string expected = tmpl;
  const auto at = expected.find("ws://localhost:9876");
  ASSERT_NE(at, string::npos);
  expected.replace(at, 19, "ws://localhost:9877");
  EXPECT_EQ(overlay_config_js(9877), expected);
  // A five-digit port makes the script one byte longer than the template, and the line must still
  // end in CR LF.
  EXPECT_NE(overlay_config_js(40000).find("  websocketUrl: 'ws://localhost:40000',\r\n"), string::npos);
}

// The payload passed on holds only the field the command uses: "extra" and "ignored" are dropped.
// Key order does not matter and an empty deck_id is accepted, but a payload object is required
// even by commands that take nothing from it. Trailing white space is allowed, a second JSON value
// is not.
TEST(OverlayRemoteCommands, EachClientMessageBecomesItsLineAndEvent) {
  struct Case {
    string text;
    optional<RemoteAction> action;
  };
  auto act = [](string line, string event, string payload) {
    return optional<RemoteAction>(RemoteAction{std::move(line), std::move(event), std::move(payload)});
  };
  // In the PLAY_TRACK row the id is t"1. Inside the raw strings the backslash belongs to the JSON,
  // while in the console line it is only C++ escaping, so the console shows the bare quote.
  const Case cases[] = {
      {R"({"type":"TOGGLE_DECK","payload":{"deck_id":"deck-1"}})",
       act("[WS] Toggle deck: deck-1", "ws:toggle-deck", R"({"deck_id":"deck-1"})")},
      {R"({"payload":{"deck_id":"d2"},"type":"GET_DECK_CANDIDATES"})",
       act("[WS] Get deck candidates: d2", "ws:get-deck-candidates", R"({"deck_id":"d2"})")},
      {R"({"type":"PLAY_TRACK","payload":{"track_id":"t\"1","extra":1}})",
       act("[WS] Play track: t\"1", "ws:play-track", R"({"track_id":"t\"1"})")},
      {R"({"type":"STOP_DECK","payload":{"deck_id":""}})",
       act("[WS] Stop deck: ", "ws:stop-deck", R"({"deck_id":""})")},
      {R"({"type":"GET_DECKS_CONFIG","payload":{}})", act("[WS] Get decks config", "ws:get-decks-config", "{}")},
      {R"({"type":"RESET_SESSION","payload":{"ignored":true}})", act("[WS] Reset session", "ws:reset-session", "{}")},
      {R"({"type":"START_RECORDING","payload":{}})", act("[WS] Start recording", "ws:start-recording", "{}")},
      {R"({"type":"STOP_RECORDING","payload":{}})", act("[WS] Stop recording", "ws:stop-recording", "{}")},
      {R"({"type":"SAVE_PLAYLIST","payload":{}} )", act("[WS] Save playlist", "ws:save-playlist", "{}")},
      {R"({"type":"GET_DECKS_CONFIG","unknown":1,"payload":{}})",
       act("[WS] Get decks config", "ws:get-decks-config", "{}")},
      // Ignored: what the server itself sends, and anything that is not a valid message.
      {R"({"type":"PLAYING_UPDATE","payload":{"tracks":[]}})", nullopt},
      {R"({"type":"RECORDING_STATUS","payload":{"is_recording":true}})", nullopt},
      {R"({"type":"GET_DECKS_CONFIG"})", nullopt},
      {R"({"type":"TOGGLE_DECK","payload":{}})", nullopt},
      {R"({"type":"TOGGLE_DECK","payload":{"deck_id":7}})", nullopt},
      {R"({"type":"PLAY_TRACK","payload":{"deck_id":"d"}})", nullopt},
      {R"({"type":"toggle_deck","payload":{"deck_id":"d"}})", nullopt},
      {R"({"type":"NOPE","payload":{}})", nullopt},
      {R"({"type":"SAVE_PLAYLIST","payload":{}} {})", nullopt},
      {R"([1,2])", nullopt},
      {"not json", nullopt},
      {"", nullopt},
  };
  for (const auto& c : cases) {
    const auto got = remote_action_for(c.text);
    // Must be fatal: past this point both sides hold a value or neither does, so the single check
    // of got below also guards the dereference of c.action.
    ASSERT_EQ(got.has_value(), c.action.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->console_line, c.action->console_line) << c.text;
    EXPECT_EQ(got->event, c.action->event) << c.text;
    EXPECT_EQ(got->payload_json, c.action->payload_json) << c.text;
  }
}

}  // namespace
}  // namespace tarvelo
