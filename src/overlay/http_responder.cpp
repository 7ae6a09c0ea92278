/*
 * Turns a request target into the full bytes of an HTTP answer, with no socket work of its own.
 * Control enters with the target, which splits off the QR-code path; other paths are looked up in
 * the route table. A route's fill value then decides whether its file goes out with rewritten
 * references, with the port put in, or unchanged.
 */
#include "overlay/http_responder.h"

#include <algorithm>

#include "models/overlay_ports.h"
#include "overlay/overlay_page.h"

namespace tarvelo {
namespace {

// Searching resumes behind the inserted text, so a replacement that contains `from` is not matched
// again. That matters when both are equal, as with the first port: resuming at the match itself
// would never end. `from` must not be empty.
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

}  // namespace

std::string overlay_config_js(std::uint16_t port) {
  std::string script(overlay_config_js_template());
  const auto url = [](std::uint16_t p) { return "ws://localhost:" + std::to_string(p); };
  replace_all(script, url(kOverlayFirstPort), url(port));
  return script;
}

const std::string& overlay_page_served() {
  // Built on the first call and shared by later ones, which works because neither the template nor
  // the route table changes during a run.
  static const std::string page = [] {
    std::string text(overlay_page_template());
    // Absolute references, so that "/trvl" without the final slash loads the files too.
    for (const auto& route : overlay_routes())
      replace_all(text, "=\"" + route.file + "\"", "=\"" + route.paths.front() + "\"");
    return text;
  }();
  return page;
}

std::string http_answer(std::string_view path, std::uint16_t port) {
  for (const auto& route : overlay_routes()) {
    // The match is exact: case, a final slash and percent-encoding all count, so each accepted
    // spelling needs its own entry in the table.
    if (std::ranges::find(route.paths, path) == route.paths.end()) continue;
    if (route.fill == "references") return ok_answer(route.type, overlay_page_served());
    if (route.fill == "port") return ok_answer(route.type, overlay_config_js(port));
    return ok_answer(route.type, overlay_page_file(route.file));
  }
  return std::string(kHttpNotFound);
}

std::string http_answer(const RequestTarget& target, std::uint16_t port) {
  // A cut target matters for the QR-code path only, since page answers do not depend on the query.
  std::string answer = target.path != kQrCodePath ? http_answer(target.path, port)
                       : target.cut               ? std::string(kHttpUriTooLong)
                                                  : qr_code_answer(target.query);
  // A HEAD answer has no body; its Content-Length still tells what a GET would get.
  if (target.method == "HEAD") answer.resize(answer.find("\r\n\r\n") + 4);
  return answer;
}

}  // namespace tarvelo
