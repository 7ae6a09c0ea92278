/*
 * Answers a request path with a complete HTTP response holding the overlay's page, styles,
 * configuration or script. The page and the configuration are templates whose references and port
 * are replaced first; the other two go out as they are.
 */
#include "services/websocket/http_responder.h"

#include <utility>

#include "services/websocket/overlay_page.h"

namespace tarvelo {
namespace {

// `from` must not be empty, or the loop never ends. The search resumes behind the inserted text,
// so a replacement containing `from` is not matched again: with port 9876 the configuration's
// address is replaced by itself.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

std::string ok_answer(std::string_view content_type, std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\nContent-Type: ";
  out += content_type;
  out += "\r\nContent-Length: ";
  out += std::to_string(body.size());
  out += "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
  out += body;
  return out;
}

constexpr std::string_view JS_TYPE = "application/javascript; charset=utf-8";

}  // namespace

std::string overlay_config_js(std::uint16_t port) {
  std::string script(overlay_config_js_template());
  replace_all(script, "ws://localhost:9876", "ws://localhost:" + std::to_string(port));
  return script;
}

// Built on the first call and kept, so the reference stays valid between calls.
const std::string& overlay_page_served() {
  static const std::string page = [] {
    std::string text(overlay_page_template());
    // Absolute references, so that "/trvl" without the final slash loads the files too.
    replace_all(text, R"(href="styles.css")", R"(href="/trvl/styles.css")");
    // Seen from "/trvl", a relative "config.js" would mean "/config.js", which `http_answer` does
    // not know.
    replace_all(text, R"(src="config.js")", R"(src="/trvl/config.js")");
    replace_all(text, R"(src="overlay.js")", R"(src="/trvl/overlay.js")");
    return text;
  }();
  return page;
}

// Paths are compared whole, so a query string left on `path` leads to the not-found answer.
std::string http_answer(std::string_view path, std::uint16_t port) {
  if (path == "/trvl" || path == "/trvl/") return ok_answer("text/html; charset=utf-8", overlay_page_served());
  if (path == "/trvl/styles.css") return ok_answer("text/css; charset=utf-8", overlay_styles_css());
  if (path == "/trvl/config.js") return ok_answer(JS_TYPE, overlay_config_js(port));
  if (path == "/trvl/overlay.js") return ok_answer(JS_TYPE, overlay_js());
  return std::string(HTTP_NOT_FOUND);
}

}  // namespace tarvelo
