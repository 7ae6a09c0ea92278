/*
 * Checks how a request path becomes a file of the bundle, its type and its response headers. The
 * first three tests call the plain functions with tables of cases, and the path rules take their
 * view of the files from a callback, so no bundle is needed there. The fixture tests then send
 * paths through a real AssetStore, where decoding, lookup, fallback to the page and decompression
 * work together. The last test opens a prefix that holds no page, the one case here where open()
 * gives nothing.
 */
#include "shell/asset_store.h"

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace tarvelo::shell {
namespace {

TEST(ResolveAssetName, FollowsFileThenHtmlThenFolderIndexThenPage) {
  // The set stands for the bundle. With "a.html.html" in it and no "a.html", the path "/a.html"
  // finds no file of its own name and gets ".html" added once more.
  const std::set<std::string> files{"index.html",    "about.html", "docs/index.html",
                                    "assets/app.js", "setup",      "a.html.html"};
  auto is_file = [&](const std::string& n) { return files.contains(n); };
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/app.js", "assets/app.js"},
      {"/about", "about.html"},
      {"/about.html", "about.html"},
      {"/docs", "docs/index.html"},
      {"/docs/", "docs/index.html"},
      {"/setup", "setup"},                   // a file of that very name wins over the route
      {"/preview", "index.html"},            // a route of the page's router
      {"/assets/missing.js", "index.html"},  // unknown files under assets/ too
      {"/a.html", "a.html.html"},
      {"//index.html", "index.html"},  // only one leading slash is removed
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_asset_name(c.path, is_file), c.expected) << c.path;
}

// "assets/index.CSS" shows that the ending is matched whatever its case, and "a.b/c" that a dot in
// a folder's name is not taken for a file's ending.
TEST(MimeTypeFor, WebTypesDoNotDependOnTheSystemDatabase) {
  struct Case {
    const char* name;
    const char* expected;
  } cases[] = {
      {"index.html", "text/html"},
      {"assets/index-3f2a.js", "text/javascript"},
      {"x.mjs", "text/javascript"},
      {"assets/index.CSS", "text/css"},
      {"fonts/Olney-Light.woff2", "font/woff2"},
      {"fonts/Olney-Light.woff", "font/woff"},
      {"images/flag-fr.svg", "image/svg+xml"},
      {"images/artist.jpg", "image/jpeg"},
      {"images/TRVL_logo.png", "image/png"},
      {"site.webmanifest", "application/manifest+json"},
      {"a.b/c", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.name), c.expected) << c.name;
  // Beyond the web types the system's guess stands: plain text is still text.
  EXPECT_EQ(mime_type_for("robots.txt", "User-agent: *\n", 14), "text/plain");
}

TEST(AssetResponseHeaders, CarryTheTypeAndThePolicyWhenThereIsOne) {
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // An empty policy leaves its header out instead of sending it empty. The charset is added to
  // text/html, while image/png below goes out unchanged.
  EXPECT_EQ(asset_response_headers("text/html", ""), (Headers{{"Content-Type", "text/html; charset=utf-8"}}));
  EXPECT_EQ(asset_response_headers("image/png", "default-src 'self'"),
            (Headers{{"Content-Type", "image/png"}, {"Content-Security-Policy", "default-src 'self'"}}));
}

// The bundle built from testdata/dist and linked into this test program.
class AssetStoreTest : public ::testing::Test {
 protected:
  AssetStore store{"/com/tarvelo/test/dist"};

  std::string text_of(const Asset& a) {
    gsize size = 0;
    // The pointer belongs to the GBytes, so the text is copied out with its explicit size, which
    // also keeps zero bytes.
    const auto* data = static_cast<const char*>(g_bytes_get_data(a.bytes.get(), &size));
    return std::string(data, size);
  }
};

TEST_F(AssetStoreTest, ServesDecompressedBytesWithTheirType) {
  auto js = store.open("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->name, "assets/app.js");
  EXPECT_EQ(js->mime_type, "text/javascript");
  const std::string text = text_of(*js);
  EXPECT_TRUE(text.starts_with("console.log(\"line 0 of")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("line 199 of a script long enough to be stored compressed\");\n"));
}

// An encoded zero byte, a step above the root and a malformed escape are answered with the page
// like any unknown route, not with an error.
TEST_F(AssetStoreTest, UnknownPathsAndFoldersAnswerThePage) {
  for (const char* path :
       {"/", "/setup", "/assets/missing.js", "/assets", "/assets/", "/images/%00x.svg", "/../index.html", "/%zz"}) {
    auto a = store.open(path);
    ASSERT_TRUE(a) << path;
    EXPECT_EQ(a->name, "index.html") << path;
    EXPECT_EQ(a->mime_type, "text/html") << path;
    EXPECT_EQ(text_of(*a), "<!doctype html><title>index</title>\n") << path;
  }
}

TEST_F(AssetStoreTest, RouteAndFolderRules) {
  EXPECT_EQ(store.open("/about")->name, "about.html");
  EXPECT_EQ(store.open("/docs")->name, "docs/index.html");
  EXPECT_EQ(store.open("/docs/")->name, "docs/index.html");
}

// The name is looked up after decoding: "%20" has to match the space in the stored file's name.
TEST_F(AssetStoreTest, PercentEncodedNamesAreDecoded) {
  auto font = store.open("/images/my%20font.woff2");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->name, "images/my font.woff2");
  EXPECT_EQ(font->mime_type, "font/woff2");
  EXPECT_EQ(text_of(*font), "font");
}

// The fallback is itself a file of the bundle, so without index.html even an unknown path has
// nothing to answer.
TEST(AssetStore, ABundleWithoutThePageAnswersNothing) {
  AssetStore empty{"/com/tarvelo/nothing"};
  EXPECT_FALSE(empty.open("/"));
  EXPECT_FALSE(empty.open("/assets/app.js"));
}

}  // namespace
}  // namespace tarvelo::shell
