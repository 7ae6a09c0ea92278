/*
 * Checks the manifest reader, the page policy, the address check, the file-chooser patterns and
 * the navigation verdicts, mostly through tables of inputs and expected results. The manifest is
 * tested both as a file on disk and as an embedded resource, so the tests need a suitable working
 * directory and a resource bundle linked in or registered. One list of address patterns is shared:
 * it is what the real manifest must grant, and the address and navigation tests judge by it.
 */
#include "shell/app_context.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "shell/navigation_policy.h"

namespace tarvelo::shell {
namespace {

// The path is relative to the working directory. A file that cannot be opened gives an empty text,
// which then shows up as a parse error in the test that uses it.
std::string read_text(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The manifest test compares this list with the granted patterns as a vector, so their order
// counts too.
const std::vector<std::string> kOpener = {"mailto:*", "tel:*", "http://*", "https://*"};

TEST(AppContext, TheManifestGivesTheWindowPolicyAndGrants) {
  const AppContext context = parse_app_context(read_text("manifest/tarvelo.json"));
  EXPECT_EQ(context.product_name, "Tarvelo");
  EXPECT_EQ(context.version, "0.7.0");
  EXPECT_EQ(context.identifier, "com.tarvelo.app");
  EXPECT_EQ(context.window.title, "Tarvelo");
  EXPECT_EQ(context.window.width, 1200);
  EXPECT_EQ(context.window.height, 800);
  // The reader falls back to false for "center", so this holds only if the manifest sets it.
  EXPECT_TRUE(context.window.center);
  EXPECT_TRUE(context.window.resizable);
  // The whole text is compared, so reordering directives or sources in the manifest fails here
  // even where a browser would treat both the same.
  EXPECT_EQ(context.window.content_security_policy,
            "default-src 'self'; img-src 'self' data: blob: http://127.0.0.1:* tarvelo:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
            "connect-src 'self' ws://127.0.0.1:* http://127.0.0.1:* http://localhost:*; "
            "script-src 'self' 'unsafe-eval'");
  // The grants are held in a set, so the order in the manifest does not matter and the names
  // compare in sorted order.
  EXPECT_EQ(context.grants.dialogs, (std::set<std::string>{"ask", "confirm", "message", "open", "save"}));
  EXPECT_EQ(context.grants.open_url_patterns, kOpener);
}

TEST(AppContext, TheEmbeddedManifestNeedsItsFrontEnd) {
  // Both calls read the same embedded manifest and only the prefix differs, so the throw below
  // comes from the missing index.html.
  EXPECT_EQ(build_app_context("/com/tarvelo/test/dist").window.asset_prefix, "/com/tarvelo/test/dist");
  EXPECT_THROW(build_app_context("/com/tarvelo/nothing"), std::runtime_error);
}

TEST(AppContext, AManifestThatDoesNotReadIsAnError) {
  const std::string window = R"("window":{"title":"T","width":10,"height":10})";
  const std::string security = R"("security":{"csp":{"default-src":["'self'"]}})";
  const std::string capabilities = R"("capabilities":{"main":{}})";
  const std::string identity = R"("productName":"T","version":"1","identifier":"x")";
  // Joins the window and security parts under test with an identity and capabilities that are
  // valid, so each case built with it has a single reason to fail.
  const auto manifest = [&](const std::string& w, const std::string& s) {
    return "{" + identity + "," + w + "," + s + "," + capabilities + "}";
  };
  // Shows that the shared pieces are accepted; without this, a mistake in them would make every
  // case below throw for the wrong reason.
  EXPECT_NO_THROW(parse_app_context(manifest(window, security)));
  // The empty text fails in the JSON parser and must still arrive as std::runtime_error. "[]"
  // parses but has no members, and the third case lacks the product name, version and identifier.
  // The rest break one value each: a width of 0 or of the wrong type, a flag given as text,
  // sources not in a list, a source holding a separator, and no policy table.
  const std::string cases[] = {
      "",
      "[]",
      "{" + window + "," + security + "," + capabilities + "}",
      manifest(R"("window":{"title":"T","width":0,"height":10})", security),
      manifest(R"("window":{"title":"T","width":"wide","height":10})", security),
      manifest(R"("window":{"title":"T","width":10,"height":10,"center":"yes"})", security),
      manifest(window, R"("security":{"csp":{"default-src":"'self'"}})"),
      manifest(window, R"("security":{"csp":{"default-src":["'self'; script-src *"]}})"),
      manifest(window, R"("security":{})"),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_app_context(text), std::runtime_error);
  }
}

TEST(PagePolicy, InlineScriptsAreHashedAndOthersAreNot) {
  // sha256 of "alert(1)" and of "" in Base64.
  const std::string one = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
  // An element without text still counts as an inline script, so its empty text gets a hash of its
  // own.
  const std::string empty = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";
  struct Case {
    const char* html;
    std::vector<std::string> hashes;
  };
  // The cases cover where an element is recognised: tag names in any case, an end tag with a space
  // before its '>', and "src" with or without quotes. "data-src" is a different attribute, so that
  // script is still hashed, while "<scripts>" is another element and a script without an end tag
  // gives nothing.
  const Case cases[] = {
      {"<p>no scripts</p>", {}},
      {"<script>alert(1)</script>", {one}},
      {"<SCRIPT type=\"module\">alert(1)</Script >", {one}},
      {"<script src=\"/a.js\"></script><script>alert(1)</script>", {one}},
      {"<script type=module crossorigin src=/a.js></script>", {}},
      {"<script data-src=\"x\">alert(1)</script>", {one}},
      {"<script></script>", {empty}},
      {"<scripts>alert(1)</scripts>", {}},
      {"<script>alert(1)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(inline_script_hashes(c.html), c.hashes);
  }
}

TEST(PagePolicy, HashesJoinTheScriptSources) {
  const std::string hash = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
  struct Case {
    std::string policy;
    std::string html;
    std::string expected;
  };
  // In order: the hash is appended to an existing script-src, a script-src is made from the
  // sources of default-src and put last, and script-src-elem is passed over in favour of
  // script-src. A page without inline scripts and an empty policy both give the policy back
  // unchanged.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'", "<script>alert(1)</script>",
       "default-src 'self'; script-src 'self' " + hash},
      {"default-src 'self'; style-src 'self' 'unsafe-inline'", "<script>alert(1)</script>",
       "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' " + hash},
      {"script-src-elem 'self'; script-src 'self'", "<script>alert(1)</script>",
       "script-src-elem 'self'; script-src 'self' " + hash},
      {"default-src 'self'; script-src 'self'", "<p>none</p>", "default-src 'self'; script-src 'self'"},
      {"", "<script>alert(1)</script>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.policy);
    EXPECT_EQ(policy_for_page(c.policy, c.html), c.expected);
  }
}

TEST(OpenUrl, OnlyTheGrantedKindsOfAddressOpen) {
  // The capitals in "HTTPS:" and "MailTo:" show that only the scheme is folded before matching,
  // since the granted patterns are in lower case.
  const char* allowed[] = {"https://example.com/",   "http://example.com/a?b=1#c", "HTTPS://Example.com/x",
                           "mailto:dj@example.com",  "MailTo:dj@example.com",      "tel:+33123456789",
                           "https://127.0.0.1:9876/"};
  for (const char* url : allowed) EXPECT_TRUE(check_open_url(url, kOpener).has_value()) << url;
  const char* refused[] = {"file:///etc/passwd",
                           "javascript:alert(1)",
                           "ftp://example.com/",
                           "data:text/html,x",
                           "smb://host/share",
                           "/etc/passwd",
                           "example.com",
                           "",
                           "https://",
                           "http:///path",
                           "https://exa mple.com",
                           "https://example.com/\nx",
                           "httpx://example.com",
                           "mailto",
                           "tarvelo://localhost/"};
  for (const char* url : refused) {
    const auto r = check_open_url(url, kOpener);
    // An assertion and not an expectation, because reading error() from a result that holds a
    // value is undefined; it leaves the test before the next line.
    ASSERT_FALSE(r.has_value()) << url;
    EXPECT_EQ(r.error(), std::string("Not allowed to open \"") + url +
                             "\": only mailto:, tel:, http:// and https:// addresses can be opened");
  }
  // An address that passes with the full list is refused without patterns, so nothing is open by
  // default.
  EXPECT_FALSE(check_open_url("https://example.com/", {}).has_value());
}

TEST(FileFilter, ExtensionsMatchInAnyCase) {
  struct Case {
    const char* extension;
    const char* pattern;
  };
  // Characters with a meaning in a pattern, a slash or a space give an empty answer for the whole
  // extension, not a pattern with that character left out.
  const Case cases[] = {{"json", "*.[jJ][sS][oO][nN]"},
                        {"woff2", "*.[wW][oO][fF][fF]2"},
                        {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
                        {"", ""},
                        {"j*n", ""},
                        {"[a]", ""},
                        {"a/b", ""},
                        {"a b", ""}};
  for (const auto& c : cases) EXPECT_EQ(extension_pattern(c.extension), c.pattern) << c.extension;
}

TEST(Navigation, ThePageStaysAtItsOrigin) {
  using V = NavigationVerdict;
  struct Case {
    const char* label;
    NavigationRequest request;
    V verdict;
  };
  const Case cases[] = {
      {"own page", {"tarvelo://localhost/setup"}, V::allow},
      {"own page, any case", {"TARVELO://LOCALHOST/"}, V::allow},
      {"blank frame", {"about:blank"}, V::allow},
      {"own page in a new window", {"tarvelo://localhost/", true, 1}, V::refuse},
      {"other host on the scheme", {"tarvelo://elsewhere/"}, V::refuse},
      {"port on the origin", {"tarvelo://localhost:8080/"}, V::refuse},
      {"dropped file", {"file:///home/dj/set.json"}, V::refuse},
      {"plain click on a web link", {"https://example.com/", false, 1}, V::refuse},
      {"script navigation", {"https://example.com/"}, V::refuse},
      {"ctrl click on a web link", {"https://example.com/", false, 1, true}, V::open_outside},
      {"ctrl click with alt", {"https://example.com/", false, 1, true, true}, V::refuse},
      {"middle click with ctrl", {"https://example.com/", false, 2, true}, V::refuse},
      {"new-window link", {"https://example.com/", true, 1}, V::open_outside},
      {"new-window link, mail", {"mailto:dj@example.com", true, 1}, V::open_outside},
      {"new-window link with meta", {"https://example.com/", true, 1, false, true}, V::refuse},
      {"window.open", {"http://example.com/", true, 0}, V::open_outside},
      {"ctrl click on a file link", {"file:///etc/passwd", false, 1, true}, V::refuse},
      {"new-window file link", {"file:///etc/passwd", true, 1}, V::refuse},
      {"data address", {"data:text/html,<p>x</p>", true, 0}, V::refuse},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.request, kOpener), c.verdict) << c.label;
}

}  // namespace
}  // namespace tarvelo::shell
