#pragma once

// The four fixed texts of the overlay page that a streaming scene's browser
// source loads from the overlay server. They are built into the program (the
// responder reads no files) and stay constant for the whole run. Every text
// has CRLF line ends and is UTF-8; sizes are in bytes, not characters.

#include <string_view>

namespace tarvelo {

// The page markup as held in the program, NOT as served: its three references
// are relative (href="styles.css", src="config.js", src="overlay.js"). The
// responder rewrites them to "/trvl/styles.css", "/trvl/config.js" and
// "/trvl/overlay.js" so that the page also loads when asked for as "/trvl"
// without the final slash.
std::string_view overlay_page_template();

// The style sheet, served unchanged as "/trvl/styles.css".
std::string_view overlay_styles_css();

// The settings-script template, 48 lines. It holds "ws://localhost:9876" once
// (in websocketUrl); the responder replaces it with "ws://localhost:<port>" to
// make "/trvl/config.js". With port 9876 the served script equals the template.
std::string_view overlay_config_js_template();

// The page script, served unchanged as "/trvl/overlay.js".
std::string_view overlay_js();

}  // namespace tarvelo
