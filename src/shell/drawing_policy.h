#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvelo::shell {

// How the window is drawn. `webkit_default` leaves WebKit its own policy, which draws on the GPU
// where it can; `software` draws every frame on the CPU (see software_drawing.h).
enum class DrawingPath { webkit_default, software };

// The display the window will be on, as far as drawing is concerned.
enum class DisplayKind {
  unknown,       // no display named, or one of a kind that takes no GPU buffers
  x11_direct,    // an X server that takes GPU buffers from its clients (DRI3 or DRI2)
  x11_indirect,  // an X server that does not: Xvfb, a VNC server, a display forwarded over the network
  wayland,
};

// A render node and the kernel driver behind it, "" where that is unknown.
struct RenderNode {
  std::string path;
  std::string driver;
  bool operator==(const RenderNode&) const = default;
};

// What the machine and the user say about drawing, read before the display is opened.
struct DrawingFacts {
  // TARVELO_SOFTWARE_DRAWING, when set: "0" leaves WebKit its own policy whatever the machine
  // looks like, any other value that is not empty forces software drawing.
  std::optional<std::string> user_setting;
  // The user has turned WebKit's compositing off (WEBKIT_DISABLE_COMPOSITING_MODE): WebKit
  // draws in software whatever this program decides.
  bool webkit_compositing_disabled = false;
  // The user has asked OpenGL for its software rasteriser (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER).
  bool software_gl_requested = false;
  // The GPU render nodes (/dev/dri/renderD*), in name order.
  std::vector<RenderNode> render_nodes;
};

struct DrawingChoice {
  DrawingPath path;
  // Why, in words for a console line: "no GPU device", "forced by TARVELO_SOFTWARE_DRAWING", ...
  std::string reason;
  // Software was chosen because OpenGL does not come up where WebKit's own policy would need it:
  // the page's process, which sets up OpenGL in software too, must be pointed at a driver that
  // starts (see software_drawing.h).
  bool egl_fails = false;
};

// Whether OpenGL's EGL comes up, on the GPU behind the render node named (see egl_probe.h).
using EglCheck = std::function<bool(const std::string& render_node)>;

// Picks the drawing path. `display` is asked only when the other facts leave the choice open,
// so that no display connection is made where none is needed. `egl` is asked only when the
// choice would leave WebKit its own policy, with the first GPU render node ("" where there is
// none): where OpenGL does not come up, WebKit's policy would abort the program at start, so
// the window is drawn in software instead, whatever the user set.
DrawingChoice choose_drawing(const DrawingFacts& facts, const std::function<DisplayKind()>& display,
                             const EglCheck& egl);

// The render nodes in `dev_dri` (renderD128, ...) with the kernel driver of each, read from its
// `device/driver` link in `sys_class_drm`; in name order.
std::vector<RenderNode> render_nodes(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_class_drm);

// The facts of this process's environment and of this machine's render nodes.
DrawingFacts read_drawing_facts();

}  // namespace tarvelo::shell
