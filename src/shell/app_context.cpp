/*
 * Turns the embedded JSON manifest into the settings the shell runs with, and applies the rules
 * that depend on them. build_app_context fetches the manifest text, and parse_app_context reads it
 * through small checking helpers that throw on the first bad value, so a context is returned
 * complete or not at all. The policy text made there is later the input of policy_for_page, and
 * the granted patterns are the input of check_open_url. These two and extension_pattern keep no
 * state, and they report a refusal through their return value instead of throwing.
 */
#include "shell/app_context.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

namespace tarvelo::shell {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void malformed(const std::string& what) { throw std::runtime_error("manifest: " + what); }

// The gate for required values: a parent that is not an object fails here as well, so the manifest
// "[]" is reported as having no "productName". The reference points into the parsed document and
// is valid only while that lives.
const Json& member(const Json& object, const char* key, const char* where) {
  if (!object.is_object() || !object.contains(key)) malformed(std::string(where) + " has no \"" + key + "\"");
  return object.at(key);
}

std::string text_member(const Json& object, const char* key, const char* where) {
  const Json& v = member(object, key, where);
  if (!v.is_string()) malformed(std::string(where) + "." + key + " is not a text");
  return v.get<std::string>();
}

std::vector<std::string> text_list(const Json& v, const std::string& where) {
  if (!v.is_array()) malformed(where + " is not a list");
  std::vector<std::string> out;
  for (const Json& item : v) {
    if (!item.is_string()) malformed(where + " holds something other than a text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// An absent key gives `otherwise`, but a present key of another type throws, so "center":"yes" is
// an error and not a silent default.
bool optional_flag(const Json& object, const char* key, bool otherwise) {
  if (!object.contains(key)) return otherwise;
  if (!object.at(key).is_boolean()) malformed(std::string("window.") + key + " is not true or false");
  return object.at(key).get<bool>();
}

int window_length(const Json& window, const char* key) {
  const Json& v = member(window, key, "window");
  // The integer test comes first so that 10.5 or "wide" is refused before it is converted. The
  // range is tested as long long, which keeps the later narrowing to int from changing the value.
  if (!v.is_number_integer() || v.get<long long>() < 1 || v.get<long long>() > 100000)
    malformed(std::string("window.") + key + " is not a size in pixels");
  return static_cast<int>(v.get<long long>());
}

bool ieq_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

size_t ifind(std::string_view text, std::string_view needle, size_t from) {
  for (size_t i = from; i + needle.size() <= text.size(); ++i)
    if (ieq_prefix(text.substr(i), needle)) return i;
  return std::string_view::npos;
}

// Whether the attribute text of a tag (what lies between its name and ">") names `attribute`.
bool has_attribute(std::string_view attributes, std::string_view attribute) {
  // Each hit must stand as a whole word, otherwise the search goes on one character later. In `
  // data-src="x"` the hit for "src" follows a '-', so it does not count; in ` crossorigin
  // src=/a.js` it follows a space and is followed by '=', so it does.
  for (size_t at = ifind(attributes, attribute, 0); at != std::string_view::npos;
       at = ifind(attributes, attribute, at + 1)) {
    const bool starts =
        at == 0 || std::isspace(static_cast<unsigned char>(attributes[at - 1])) || attributes[at - 1] == '/';
    const size_t end = at + attribute.size();
    const bool ends = end == attributes.size() || attributes[end] == '=' || attributes[end] == '/' ||
                      std::isspace(static_cast<unsigned char>(attributes[end]));
    if (starts && ends) return true;
  }
  return false;
}

std::string sha256_source(std::string_view text) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
  guint8 digest[32];
  // Goes in as the room in `digest` and comes back as the bytes written, 32 for SHA-256, which
  // Base64 turns into 44 characters.
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string out = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return out;
}

}  // namespace

std::string content_security_policy_text(std::string_view csp_object_json) {
  const Json csp = Json::parse(csp_object_json);
  if (!csp.is_object()) malformed("security.csp is not a table");
  std::string policy;
  for (const auto& [directive, sources] : csp.items()) {
    const auto list = text_list(sources, "security.csp." + directive);
    // Sources are joined with spaces and directives with "; ", so a name or source holding a
    // separator could add directives of its own. "'self'; script-src *" is refused for its ';' and
    // its spaces; an empty text is refused too.
    const auto plain = [](const std::string& s) {
      return !s.empty() &&
             std::ranges::none_of(s, [](unsigned char c) { return c == ';' || c == ',' || c < 0x21 || c == 0x7f; });
    };
    if (!plain(directive) || !std::ranges::all_of(list, plain))
      malformed("security.csp." + directive + " holds a source that would break the policy text");
    if (!policy.empty()) policy += "; ";
    policy += directive;
    for (const auto& source : list) policy += " " + source;
  }
  return policy;
}

AppContext parse_app_context(std::string_view manifest_json) {
  Json manifest;
  // The parser's exceptions do not derive from std::runtime_error, so they are turned into the one
  // type that callers are promised.
  try {
    manifest = Json::parse(manifest_json);
  } catch (const Json::exception& e) {
    malformed(std::string("not JSON: ") + e.what());
  }
  AppContext context;
  context.product_name = text_member(manifest, "productName", "manifest");
  context.version = text_member(manifest, "version", "manifest");
  context.identifier = text_member(manifest, "identifier", "manifest");

  const Json& window = member(manifest, "window", "manifest");
  context.window.title = text_member(window, "title", "window");
  context.window.width = window_length(window, "width");
  context.window.height = window_length(window, "height");
  // These fallbacks replace the initial values in WindowSettings: a manifest without "center" or
  // "devtools" gives false, although the struct starts both as true.
  context.window.center = optional_flag(window, "center", false);
  context.window.resizable = optional_flag(window, "resizable", true);
  context.window.devtools = optional_flag(window, "devtools", false);

  const Json& security = member(manifest, "security", "manifest");
  // The table is written back to text because content_security_policy_text takes text. The ordered
  // JSON type keeps the directives in manifest order through both steps.
  context.window.content_security_policy = content_security_policy_text(member(security, "csp", "security").dump());

  const Json& capability = member(member(manifest, "capabilities", "manifest"), "main", "capabilities");
  // Both grants are optional, and leaving one out grants nothing: the set or list stays empty, and
  // check_open_url refuses every address when it has no patterns.
  if (capability.contains("dialog"))
    for (auto& d : text_list(capability.at("dialog"), "capabilities.main.dialog")) context.grants.dialogs.insert(d);
  if (capability.contains("opener") && capability.at("opener").contains("open_url"))
    context.grants.open_url_patterns =
        text_list(capability.at("opener").at("open_url"), "capabilities.main.opener.open_url");
  return context;
}

AppContext build_app_context(const std::string& asset_prefix) {
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(kManifestResource, G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (!bytes) {
    // The message is copied before the error that owns it is freed; in the same way the manifest
    // text below is copied before its bytes are released.
    const std::string why = error ? error->message : "not found";
    g_clear_error(&error);
    throw std::runtime_error("the manifest is not embedded: " + why);
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string text(data, size);
  g_bytes_unref(bytes);

  AppContext context = parse_app_context(text);
  context.window.asset_prefix = asset_prefix;
  // The manifest and the front-end are looked up separately, so a readable manifest does not prove
  // that the pages are there. Checking now makes a wrong prefix fail at start-up.
  const std::string index = asset_prefix + "/index.html";
  if (!g_resources_get_info(index.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr))
    throw std::runtime_error("the front-end is not embedded: no " + index);
  return context;
}

std::vector<std::string> inline_script_hashes(std::string_view html) {
  std::vector<std::string> hashes;
  size_t at = 0;
  // For "<script>alert(1)</script>" the name ends at 7, the tag closes at 7 and the end tag starts
  // at 16, so the 8 characters from 8 on are hashed and the search resumes at 24. Going on behind
  // the end tag keeps a "<script" inside the script's own text from counting as another element. A
  // tag or element that is never closed ends the search without a hash.
  while ((at = ifind(html, "<script", at)) != std::string_view::npos) {
    const size_t name_end = at + 7;
    // "<scripts>" or "<script-x>" is another element.
    if (name_end < html.size() && !std::isspace(static_cast<unsigned char>(html[name_end])) && html[name_end] != '>' &&
        html[name_end] != '/') {
      at = name_end;
      continue;
    }
    const size_t tag_end = html.find('>', name_end);
    if (tag_end == std::string_view::npos) break;
    const size_t close = ifind(html, "</script", tag_end + 1);
    if (close == std::string_view::npos) break;
    if (!has_attribute(html.substr(name_end, tag_end - name_end), "src"))
      hashes.push_back(sha256_source(html.substr(tag_end + 1, close - tag_end - 1)));
    at = close + 8;
  }
  return hashes;
}

std::string policy_for_page(const std::string& policy, std::string_view html) {
  const auto hashes = inline_script_hashes(html);
  if (hashes.empty() || policy.empty()) return policy;
  std::string extra;
  // Each hash brings its own leading space, so the whole text can be appended directly to a list
  // of sources.
  for (const auto& h : hashes) extra += " " + h;

  // Directives are separated by "; "; the hashes join script-src, or a copy of default-src
  // when the policy has no script-src of its own.
  std::vector<std::string> directives;
  for (size_t start = 0; start <= policy.size();) {
    size_t end = policy.find(';', start);
    if (end == std::string::npos) end = policy.size();
    std::string d = policy.substr(start, end - start);
    // A piece of spaces only is erased whole, because find_first_not_of then gives npos; it is
    // dropped, so a trailing ';' leaves no empty directive.
    d.erase(0, d.find_first_not_of(' '));
    if (!d.empty()) directives.push_back(d);
    start = end + 1;
  }
  // The name must be the whole directive or be followed by a space, otherwise "script-src-elem
  // 'self'" would be taken for script-src and receive the hashes.
  const auto named = [&](std::string_view name) {
    return std::ranges::find_if(directives, [&](const std::string& d) {
      return d == name || (d.starts_with(name) && d.size() > name.size() && d[name.size()] == ' ');
    });
  };
  if (auto script = named("script-src"); script != directives.end()) {
    *script += extra;
  } else if (auto fallback = named("default-src"); fallback != directives.end()) {
    // "default-src" is 11 characters long, so substr(11) keeps the sources with their leading
    // space: "default-src 'self'" gives "script-src 'self'" plus the hashes. The copy is needed
    // because a script-src replaces default-src for scripts and does not add to it.
    directives.push_back("script-src" + fallback->substr(11) + extra);
  } else {
    // With neither directive there is no list to extend, and a new script-src made of hashes alone
    // would be a restriction the policy did not have.
    return policy;
  }
  std::string out;
  for (const auto& d : directives) out += (out.empty() ? "" : "; ") + d;
  return out;
}

std::expected<void, std::string> check_open_url(std::string_view url, const std::vector<std::string>& patterns) {
  const std::string text(url);
  const auto refused = [&] {
    return std::unexpected("Not allowed to open \"" + text +
                           "\": only mailto:, tel:, http:// and https:// addresses can be opened");
  };
  // NUL counts as a control character here, so from this point on c_str() covers the whole text in
  // the GLib calls.
  if (text.empty() || std::ranges::any_of(text, [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; }))
    return refused();
  // A valid URI has a scheme, which guarantees the ':' that the lower-casing below relies on;
  // "example.com" and "mailto" end here.
  if (!g_uri_is_valid(text.c_str(), G_URI_FLAGS_NONE, nullptr)) return refused();
  // Schemes are case-insensitive: compare them in lower case, the rest as written.
  std::string normal = text;
  const size_t colon = normal.find(':');
  std::transform(normal.begin(), normal.begin() + static_cast<long>(colon), normal.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& pattern : patterns)
    if (g_pattern_match_simple(pattern.c_str(), normal.c_str())) {
      // "http://" alone names no host to open.
      if (normal.starts_with("http") && normal.find("://") != std::string::npos) {
        GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
        const bool has_host = uri && g_uri_get_host(uri) && *g_uri_get_host(uri);
        if (uri) g_uri_unref(uri);
        if (!has_host) return refused();
      }
      return {};
    }
  return refused();
}

// Digits and the few accepted signs stand for themselves, so "woff2" gives "*.[wW][oO][fF][fF]2".
// One unsupported character empties the whole answer, so callers never get a partial pattern.
std::string extension_pattern(std::string_view extension) {
  if (extension.empty()) return {};
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (std::isdigit(c) || c == '_' || c == '-' || c == '.' || c == '+') {
      pattern += static_cast<char>(c);
    } else {
      return {};
    }
  }
  return pattern;
}

}  // namespace tarvelo::shell
