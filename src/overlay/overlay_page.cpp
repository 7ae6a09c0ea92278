/*
 * Gives out the embedded overlay page files and the route table that maps request paths to them.
 * The first lookup unpacks the whole resource folder into a map that stays for the run, and later
 * lookups return views into its bytes. The route table is itself one of those files, parsed from
 * JSON on first use.
 */
#include "overlay/overlay_page.h"

#include <map>
#include <stdexcept>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

// The overlay page folder as a resource bundle, generated when the program is built.
extern "C" GResource* tarvelo_overlay_page_get_resource(void);

namespace tarvelo {
namespace {

constexpr std::string_view kResourceFolder = "/com/tarvelo/app/overlay_page/";

using Files = std::map<std::string, GBytes*, std::less<>>;

// Every file of the folder, unpacked once (the bundle stores them compressed) and kept for the
// whole run.
Files unpack_all() {
  GResource* bundle = tarvelo_overlay_page_get_resource();
  const std::string folder(kResourceFolder);
  Files files;
  // Yields bare child names, hence the folder prefix, with its final slash, in each lookup. On
  // failure the result is null, which the loop condition and g_strfreev both accept.
  gchar** names = g_resource_enumerate_children(bundle, folder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  for (gchar** name = names; name && *name; ++name)
    files.emplace(*name,
                  g_resource_lookup_data(bundle, (folder + *name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  g_strfreev(names);
  return files;
}

}  // namespace

std::string_view overlay_page_file(std::string_view name) {
  static const Files files = unpack_all();
  // The map's transparent comparison lets a string_view be looked up without building a
  // std::string.
  const auto found = files.find(name);
  if (found == files.end() || !found->second)
    throw std::logic_error("the program holds no overlay page file " + std::string(name));
  // The references held in the map are not released, so the returned view stays valid.
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(found->second, &size));
  return {data, size};
}

const std::vector<OverlayRoute>& overlay_routes() {
  static const std::vector<OverlayRoute> routes = [] {
    std::vector<OverlayRoute> out;
    // A missing "paths", "file" or "type" throws, while a missing "fill" becomes an empty string,
    // meaning the file is served unchanged.
    for (const auto& entry : nlohmann::json::parse(overlay_page_file("routes.json")))
      out.push_back({entry.at("paths").get<std::vector<std::string>>(), entry.at("file").get<std::string>(),
                     entry.at("type").get<std::string>(), entry.value("fill", "")});
    return out;
  }();
  return routes;
}

std::string_view overlay_page_template() { return overlay_page_file("index.html"); }

std::string_view overlay_config_js_template() { return overlay_page_file("config.js"); }

}  // namespace tarvelo
