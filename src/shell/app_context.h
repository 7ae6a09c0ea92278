#pragma once

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::shell {

inline constexpr const char* kScheme = "tarvelo";
inline constexpr const char* kOrigin = "tarvelo://localhost";
inline constexpr const char* kStartUrl = "tarvelo://localhost/";
// Where CMakeLists.txt embeds the built front-end and the manifest folder.
inline constexpr const char* kAssetPrefix = "/com/tarvelo/app/dist";
inline constexpr const char* kManifestResource = "/com/tarvelo/app/manifest/tarvelo.json";
inline constexpr const char* kWindowIconResource = "/com/tarvelo/app/manifest/icons/icon-512.png";
inline constexpr const char* kDefaultIconResource = "/com/tarvelo/app/manifest/icons/icon-32.png";

struct WindowSettings {
  std::string title = "Tarvelo";
  int width = 1200;
  int height = 800;
  bool center = true;
  bool resizable = true;
  bool devtools = true;
  // Sent with every embedded answer; empty sends none.
  std::string content_security_policy;
  // Where the embedded front-end sits in the program's resource bundle.
  std::string asset_prefix = kAssetPrefix;
};

// What the page of the main window may use of the shell's own facilities.
struct Grants {
  std::set<std::string> dialogs;               // "open", "save", "message", "confirm", ...
  std::vector<std::string> open_url_patterns;  // "https://*", ...
};

// The fixed settings of the run, built once at start-up from the embedded manifest.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowSettings window;
  Grants grants;
};

// Reads the manifest text. Throws std::runtime_error naming what is missing or malformed:
// a manifest that does not read is a broken build, not something to run without.
AppContext parse_app_context(std::string_view manifest_json);

// Builds the context from the manifest embedded in the program, and checks that the embedded
// front-end under `asset_prefix` has its index.html. Throws as parse_app_context does.
AppContext build_app_context(const std::string& asset_prefix = kAssetPrefix);

// The policy text "directive source source; directive ..." from the manifest's table, in its order.
std::string content_security_policy_text(std::string_view csp_object_json);

// The policy for one HTML answer: the hashes of the page's own inline scripts are added to
// the sources of scripts, so those scripts run while any other inline script stays refused.
std::string policy_for_page(const std::string& policy, std::string_view html);

// "'sha256-<base64>'" for the text of every inline <script> element (one without a src).
std::vector<std::string> inline_script_hashes(std::string_view html);

// Whether `open_url` may hand `url` to the default program: it must be an absolute address
// matching one of the granted patterns, its scheme compared without regard to case. The
// error is the text the call is refused with.
std::expected<void, std::string> check_open_url(std::string_view url, const std::vector<std::string>& patterns);

// A file-chooser pattern that matches the extension in any case: "json" gives "*.[jJ][sS][oO][nN]".
// Characters that mean something in a pattern are refused (nullopt-like empty answer).
std::string extension_pattern(std::string_view extension);

}  // namespace tarvelo::shell
