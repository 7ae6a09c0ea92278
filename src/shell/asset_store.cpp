/*
 * Answers request paths of the web view from the resource bundle built into the program.
 * AssetStore::open decodes the path, lets resolve_asset_name choose a file by asking is_file about
 * each candidate, loads it and attaches a MIME type. The type follows the chosen file and not the
 * requested path, so a route answered with the page is sent as HTML. asset_response_headers is a
 * separate step that takes the type and the policy text.
 */
#include "shell/asset_store.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <gio/gio.h>

namespace tarvelo::shell {
namespace {

constexpr std::string_view kIndex = "index.html";

struct WebType {
  std::string_view extension;
  std::string_view mime;
};

// Extensions are in lower case because mime_type_for folds the name before comparing. The size has
// to match the rows: unused places would hold an empty extension, which a name ending in '.' would
// match.
constexpr std::array<WebType, 20> kWebTypes{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"wasm", "application/wasm"},
}};

bool is_text_type(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "application/manifest+json" ||
         mime == "image/svg+xml";
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// For "/setup" the candidates are "setup", "setup.html" and "setup/index.html", and the first that
// exists wins. The last answer is given without asking is_file, so the caller has to cope with a
// bundle that lacks it.
std::string resolve_asset_name(std::string_view request_path, const std::function<bool(const std::string&)>& is_file) {
  std::string name(request_path);
  if (name.starts_with('/')) name.erase(0, 1);
  if (name.empty()) return std::string(kIndex);
  if (is_file(name)) return name;
  if (is_file(name + ".html")) return name + ".html";
  // "docs/" names the folder "docs" as much as "docs" does: no doubled slash.
  std::string folder_index = name.ends_with('/') ? name + std::string(kIndex) : name + "/" + std::string(kIndex);
  if (is_file(folder_index)) return folder_index;
  return std::string(kIndex);
}

std::string mime_type_for(std::string_view name, const void* data, size_t size) {
  const auto slash = name.rfind('/');
  // Only the part after the last '/' is searched for a dot, so a folder such as "v1.2" in
  // "v1.2/readme" does not supply an extension.
  const auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string ext = lower(base.substr(dot + 1));
    for (const auto& t : kWebTypes)
      if (t.extension == ext) return std::string(t.mime);
  }
  const std::string file(name);
  gboolean uncertain = FALSE;
  // Reached only for names the table does not cover. Both strings from GLib are owned here and
  // freed after the result has been copied.
  gchar* content_type = g_content_type_guess(file.c_str(), static_cast<const guchar*>(data), size, &uncertain);
  gchar* mime = content_type ? g_content_type_get_mime_type(content_type) : nullptr;
  std::string result = mime ? mime : "application/octet-stream";
  g_free(mime);
  g_free(content_type);
  return result;
}

std::vector<std::pair<std::string, std::string>> asset_response_headers(const std::string& mime_type,
                                                                        const std::string& content_security_policy) {
  std::vector<std::pair<std::string, std::string>> headers;
  headers.emplace_back("Content-Type", is_text_type(mime_type) ? mime_type + "; charset=utf-8" : mime_type);
  if (!content_security_policy.empty()) headers.emplace_back("Content-Security-Policy", content_security_policy);
  return headers;
}

bool AssetStore::is_file(const std::string& name) const {
  // Folders are entries of the bundle too; only a name that is not one can be a file.
  if (name.empty() || name.ends_with('/')) return false;
  const std::string path = prefix_ + "/" + name;
  gsize size = 0;
  guint32 flags = 0;
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &size, &flags, nullptr);
}

std::optional<Asset> AssetStore::open(std::string_view request_path) const {
  // The request path arrives percent-encoded; a path that does not decode (an encoded NUL,
  // for one) names no file and gets the page.
  const std::string encoded(request_path);
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  // Decoding comes before the lookup because bundle names are plain: "/my%20page" has to be
  // searched as "my page". The "/" used on failure resolves to index.html.
  const std::string path = decoded ? decoded : "/";
  g_free(decoded);

  const std::string name = resolve_asset_name(path, [this](const std::string& n) { return is_file(n); });
  const std::string resource = prefix_ + "/" + name;
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  // The lookup handed over a reference, which BytesPtr now owns and releases with the asset; the
  // content may be read only while the asset lives.
  Asset asset{name, mime_type_for(name, data, size), BytesPtr(bytes)};
  return asset;
}

}  // namespace tarvelo::shell
