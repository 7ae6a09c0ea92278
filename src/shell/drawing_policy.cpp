/*
 * Gathers what the environment and the device directories say about drawing, and turns it into a
 * path with a reason. read_drawing_facts collects the facts, policy_choice takes the first one
 * that settles the matter, and choose_drawing lets the EGL check overrule a choice of WebKit's own
 * policy. The display and EGL callbacks run only when that order reaches them.
 */
#include "shell/drawing_policy.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tarvelo::shell {
namespace {

// Render nodes of drivers that stand in for a GPU without being one.
bool is_gpu(const RenderNode& node) { return node.driver != "vgem"; }

// A switch counts as on when it is set to anything but nothing or "0".
bool switched_on(const char* value) { return value && *value && std::string_view(value) != "0"; }

// The path the facts ask for, before OpenGL is tried.
DrawingChoice policy_choice(const DrawingFacts& facts, const std::function<DisplayKind()>& display) {
  // The user's setting comes first, so "0" holds even with no render node at all. An empty value
  // falls through as if unset.
  if (facts.user_setting && !facts.user_setting->empty()) {
    if (*facts.user_setting == "0") return {DrawingPath::webkit_default, "TARVELO_SOFTWARE_DRAWING is 0"};
    return {DrawingPath::software, "forced by TARVELO_SOFTWARE_DRAWING"};
  }
  if (facts.webkit_compositing_disabled) return {DrawingPath::software, "WEBKIT_DISABLE_COMPOSITING_MODE is set"};
  if (facts.software_gl_requested) return {DrawingPath::software, "OpenGL is asked for its software rasteriser"};
  // none_of is true for an empty list too, so no nodes and nothing but vgem nodes both end here. A
  // node whose driver is unknown ("") counts as a GPU.
  if (std::none_of(facts.render_nodes.begin(), facts.render_nodes.end(), is_gpu))
    return {DrawingPath::software, "no GPU device"};
  // A missing callback is treated as an unknown display, which means software.
  switch (display ? display() : DisplayKind::unknown) {
    case DisplayKind::x11_direct:
    case DisplayKind::wayland:
      return {DrawingPath::webkit_default, "a GPU device and a display that takes its buffers"};
    case DisplayKind::x11_indirect:
      return {DrawingPath::software, "the X display takes no GPU buffers (a virtual or remote display)"};
    case DisplayKind::unknown: break;
  }
  return {DrawingPath::software, "a display of unknown kind"};
}

}  // namespace

DrawingChoice choose_drawing(const DrawingFacts& facts, const std::function<DisplayKind()>& display,
                             const EglCheck& egl) {
  DrawingChoice choice = policy_choice(facts, display);
  if (choice.path == DrawingPath::software || !egl) return choice;
  // No GPU node can be found here only when the user's "0" skipped the device test above; EGL is
  // then asked with an empty name.
  const auto gpu = std::find_if(facts.render_nodes.begin(), facts.render_nodes.end(), is_gpu);
  if (!egl(gpu == facts.render_nodes.end() ? std::string() : gpu->path))
    return {DrawingPath::software, "OpenGL (EGL) does not start on this machine", true};
  return choice;
}

std::vector<RenderNode> render_nodes(const std::filesystem::path& dev_dri, const std::filesystem::path& sys_class_drm) {
  std::vector<std::string> nodes;
  std::error_code error;
  // The error_code overloads do not throw: a missing directory gives an empty list, and an error
  // midway ends the loop with the names found so far.
  for (std::filesystem::directory_iterator it(dev_dri, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(name);
  }
  // Directory order is unspecified; sorting makes the "first GPU" that choose_drawing picks the
  // same on each run.
  std::sort(nodes.begin(), nodes.end());
  std::vector<RenderNode> found;
  found.reserve(nodes.size());
  for (const auto& node : nodes) {
    std::error_code link_error;
    // Only the last part of the link's target matters: a target ending in drivers/i915 gives
    // "i915". A failed read keeps the node, with an empty driver.
    const auto driver = std::filesystem::read_symlink(sys_class_drm / node / "device" / "driver", link_error);
    found.push_back({(dev_dri / node).string(), link_error ? std::string() : driver.filename().string()});
  }
  return found;
}

DrawingFacts read_drawing_facts() {
  DrawingFacts facts;
  if (const char* value = std::getenv("TARVELO_SOFTWARE_DRAWING")) facts.user_setting = value;
  facts.webkit_compositing_disabled = switched_on(std::getenv("WEBKIT_DISABLE_COMPOSITING_MODE"));
  const char* gallium = std::getenv("GALLIUM_DRIVER");
  facts.software_gl_requested =
      switched_on(std::getenv("LIBGL_ALWAYS_SOFTWARE")) ||
      (gallium && (std::string_view(gallium) == "llvmpipe" || std::string_view(gallium) == "softpipe"));
  facts.render_nodes = render_nodes("/dev/dri", "/sys/class/drm");
  return facts;
}

}  // namespace tarvelo::shell
