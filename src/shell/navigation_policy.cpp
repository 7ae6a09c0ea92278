/*
 * Decides whether a navigation loads in the page, goes to the system's default program or is
 * refused. The page's own origin is tested first, then the blank documents, and what remains needs
 * both a clear user request and a match with the allowed patterns.
 */
#include "shell/navigation_policy.h"

#include <glib.h>

#include "shell/app_context.h"

namespace tarvelo::shell {

bool is_own_origin(std::string_view uri) {
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool own = scheme && g_ascii_strcasecmp(scheme, kScheme) == 0 && host &&
                   g_ascii_strcasecmp(host, "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
                   !g_uri_get_userinfo(parsed);
  g_uri_unref(parsed);
  return own;
}

NavigationVerdict decide_navigation(const NavigationRequest& request,
                                    const std::vector<std::string>& open_url_patterns) {
  // An own address in a new window is refused, as there is just the one page.
  if (is_own_origin(request.uri)) return request.new_window ? NavigationVerdict::refuse : NavigationVerdict::allow;
  // Frames and documents start out blank before their content arrives.
  if (request.uri == "about:blank" || request.uri == "about:srcdoc") return NavigationVerdict::allow;

  // Button 0 with a new window is window.open. A Ctrl-click on a plain link (button 1) also
  // counts; a middle click (button 2) does not.
  const bool asked_outside =
      !request.meta_or_alt && ((request.new_window && (request.mouse_button == 0 || request.mouse_button == 1)) ||
                               (request.ctrl_or_shift && request.mouse_button == 1));
  if (asked_outside && check_open_url(request.uri, open_url_patterns)) return NavigationVerdict::open_outside;
  return NavigationVerdict::refuse;
}

}  // namespace tarvelo::shell
