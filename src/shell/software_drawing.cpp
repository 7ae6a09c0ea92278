#include "shell/software_drawing.h"

#include <cstdlib>
#include <cstring>

#include <glib.h>
#include <xcb/xcb.h>

namespace tarvelo::shell {
namespace {

std::vector<const char*>& switches_set() {
  static std::vector<const char*> names;
  return names;
}

}  // namespace

void use_software_drawing() {
  struct Switch {
    const char* name;
    const char* value;
  };
  static constexpr Switch kSwitches[] = {
      // GDK would set up GLX when the display opens.
      {"GDK_GL", "disable"},
      // The page process hands its pictures over in shared memory rather than GPU buffers.
      {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
      // WebKit would set up OpenGL in this process only to learn which GPU device to hand to
      // the page process; naming one that is no device spares that, as nothing draws on a GPU.
      {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
  };
  for (const auto& each : kSwitches) {
    if (g_getenv(each.name)) continue;
    g_setenv(each.name, each.value, TRUE);
    switches_set().push_back(each.name);
  }
}

const std::vector<const char*>& software_drawing_switches() { return switches_set(); }

DisplayKind probe_display() {
  // GTK tries Wayland before X11 when a Wayland display is named and GDK_BACKEND allows it.
  const char* backend = g_getenv("GDK_BACKEND");
  const bool wayland_allowed = !backend || std::strstr(backend, "wayland") || std::strchr(backend, '*');
  const bool x11_allowed = !backend || std::strstr(backend, "x11") || std::strchr(backend, '*');
  if (wayland_allowed && g_getenv("WAYLAND_DISPLAY")) return DisplayKind::wayland;
  if (!x11_allowed || !g_getenv("DISPLAY")) return DisplayKind::unknown;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return DisplayKind::unknown;
  }
  // A server that takes its clients' GPU buffers has DRI3, or DRI2 on older servers; Xvfb, VNC
  // servers and displays forwarded over the network have neither.
  bool direct = false;
  xcb_query_extension_cookie_t cookies[] = {xcb_query_extension(connection, 4, "DRI3"),
                                            xcb_query_extension(connection, 4, "DRI2")};
  for (const auto cookie : cookies) {
    if (xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
      direct = direct || reply->present;
      std::free(reply);
    }
  }
  xcb_disconnect(connection);
  return direct ? DisplayKind::x11_direct : DisplayKind::x11_indirect;
}

DrawingChoice prepare_drawing() {
  DrawingChoice choice = choose_drawing(read_drawing_facts(), probe_display);
  if (choice.path == DrawingPath::software) use_software_drawing();
  return choice;
}

}  // namespace tarvelo::shell
