#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

namespace tarvelo::shell {

// Picks the embedded file that answers a request path: the path without its leading "/"
// (the empty path meaning "index.html"), then that name + ".html", then that name +
// "/index.html", and finally "index.html", so that a reload at a route of the page's
// history-mode router gets the page again.
std::string resolve_asset_name(std::string_view request_path, const std::function<bool(const std::string&)>& is_file);

// The MIME type the web view needs for a file name. Module scripts are refused under any
// type other than a JavaScript one, so the web types do not depend on the system's MIME
// database; other files are guessed from name and content.
std::string mime_type_for(std::string_view name, const void* data = nullptr, size_t size = 0);

// Header lines sent with every embedded answer. An empty policy sends no policy header.
std::vector<std::pair<std::string, std::string>> asset_response_headers(const std::string& mime_type,
                                                                        const std::string& content_security_policy);

struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

struct Asset {
  std::string name;  // path inside the bundle, without leading "/"
  std::string mime_type;
  BytesPtr bytes;  // decompressed content
};

// The front-end files of a registered GResource bundle under `prefix`. Stored compressed;
// answered decompressed, since the web view does not decode a Content-Encoding on custom schemes.
class AssetStore {
 public:
  explicit AssetStore(std::string prefix) : prefix_(std::move(prefix)) {}

  bool is_file(const std::string& name) const;
  // nullopt only when not even index.html is in the bundle.
  std::optional<Asset> open(std::string_view request_path) const;

 private:
  std::string prefix_;
};

}  // namespace tarvelo::shell
