#pragma once

// The files of the overlay page that a streaming scene's browser source loads from the overlay
// server: overlay_page/index.html, styles.css, config.js and overlay.js, embedded in the program
// when it is built (the responder reads no files) and constant for the whole run. Every file has
// CRLF line ends and is UTF-8; sizes are in bytes, not characters. overlay_page/routes.json says
// which request path answers which file with which type; the stand-in server of the page's
// browser tests reads the same files and the same table.

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// One entry of routes.json. `fill` says what the server puts into the file before serving it:
// "references" (the page: each relative reference to another file of the table becomes that
// file's first path), "port" (the settings script: the server's own port), or nothing.
struct OverlayRoute {
  std::vector<std::string> paths;
  std::string file;
  std::string type;
  std::string fill;
};

const std::vector<OverlayRoute>& overlay_routes();

// The embedded file `name` of the overlay page folder, as routes.json names it (the files
// served unchanged, styles.css and overlay.js, are read through this only); the same bytes on
// every call.
std::string_view overlay_page_file(std::string_view name);

// The page markup as held in the program, NOT as served: its three references
// are relative (href="styles.css", src="config.js", src="overlay.js"). The
// responder rewrites them to "/trvl/styles.css", "/trvl/config.js" and
// "/trvl/overlay.js" so that the page also loads when asked for as "/trvl"
// without the final slash.
std::string_view overlay_page_template();

// The settings-script template, 48 lines. It holds "ws://localhost:<first overlay port>" once
// (in websocketUrl); the responder replaces it with "ws://localhost:<port>" to make
// "/trvl/config.js". With the first port the served script equals the template.
std::string_view overlay_config_js_template();

}  // namespace tarvelo
