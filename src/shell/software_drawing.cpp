#include "shell/software_drawing.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <glib.h>
#include <xcb/xcb.h>

#include "core/console.h"
#include "shell/egl_probe.h"

namespace tarvelo::shell {
namespace {

std::vector<const char*>& switches_set() {
  static std::vector<const char*> names;
  return names;
}

// Whether GDK_GL's flags (comma- or space-separated) leave GDK without OpenGL. Any other value
// ("always" above all) would have GDK draw the window through OpenGL, which software drawing
// does not set up: the window stays one flat colour.
bool gdk_gl_disabled(std::string_view flags) {
  for (std::size_t at = 0; at <= flags.size();) {
    const std::size_t end = std::min(flags.find_first_of(", ", at), flags.size());
    if (flags.substr(at, end - at) == "disable") return true;
    at = end + 1;
  }
  return false;
}

// Every page process sets up EGL, in software too. Where OpenGL did not start with the driver the
// machine or the environment names (GALLIUM_DRIVER naming a broken or missing one), the page's
// process would abort as well: OpenGL is pointed at its software rasteriser instead. Asked only
// then: the check costs a start of the software rasteriser, a third of a second of CPU.
// `on_gpu` is what asking on the GPU gave: a driver that did not answer is not asked again as
// it is, as it would hold the start as long once more. Both questions share the start's deadline.
void make_software_egl_start(EglAnswer on_gpu, EglDeadline deadline) {
  if (on_gpu != EglAnswer::no_answer && egl_comes_up({}, deadline)) return;
  g_setenv("GALLIUM_DRIVER", "llvmpipe", TRUE);
  g_setenv("LIBGL_ALWAYS_SOFTWARE", "1", TRUE);
  g_unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
  if (egl_comes_up({}, deadline)) {
    console_err(
        "OpenGL does not start with the drivers the environment names: the page draws on its software rasteriser");
    return;
  }
  console_err(
      "OpenGL (EGL) does not start on this machine, not even its software rasteriser: the page cannot be drawn "
      "(Mesa's EGL drivers are needed, Debian's libegl-mesa0)");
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
    const char* held = g_getenv(each.name);
    if (held && (std::string_view(each.name) != "GDK_GL" || gdk_gl_disabled(held))) continue;
    if (held) console_err(std::string("GDK_GL=") + held + " is set aside: the window is drawn in software");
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
  const EglDeadline deadline = egl_deadline();
  EglAnswer on_gpu = EglAnswer::up;
  const auto ask_on_gpu = [&](const std::string& render_node) {
    on_gpu = ask_egl(render_node, deadline);
    return on_gpu == EglAnswer::up;
  };
  DrawingChoice choice = choose_drawing(read_drawing_facts(), probe_display, ask_on_gpu);
  if (choice.path == DrawingPath::software) {
    use_software_drawing();
    if (choice.egl_fails) {
      console_err("OpenGL (EGL) does not start on this machine: the window is drawn in software");
      make_software_egl_start(on_gpu, deadline);
    }
  }
  return choice;
}

}  // namespace tarvelo::shell
