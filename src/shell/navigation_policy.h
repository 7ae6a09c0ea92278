#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo::shell {

enum class NavigationVerdict {
  allow,         // load it in the web view
  open_outside,  // hand it to the system's default program, keep the page
  refuse,        // keep the page, do nothing else
};

struct NavigationRequest {
  std::string uri;
  bool new_window = false;    // a link with a new-window target, or window.open
  unsigned mouse_button = 0;  // 0: not a click; 1: the main button
  bool ctrl_or_shift = false;
  bool meta_or_alt = false;
};

// Where a navigation of the page may go. The page lives at tarvelo://localhost and stays
// there: its session is in memory, so any load of another address (a dropped file among
// them) would lose it. Addresses the opener may open (`open_url_patterns`) go to the default
// program when the DJ clearly asked for a new window: a main-button click on a new-window
// link or with Ctrl or Shift held (not with Meta or Alt), or the page's window.open.
NavigationVerdict decide_navigation(const NavigationRequest& request,
                                    const std::vector<std::string>& open_url_patterns);

// Whether `uri` is on the page's own origin.
bool is_own_origin(std::string_view uri);

}  // namespace tarvelo::shell
