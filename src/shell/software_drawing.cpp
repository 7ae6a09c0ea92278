#include "shell/software_drawing.h"

#include <glib.h>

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

}  // namespace tarvelo::shell
