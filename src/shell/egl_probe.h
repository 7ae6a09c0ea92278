#pragma once

#include <string>

namespace tarvelo::shell {

// Whether OpenGL's EGL comes up on this machine the way WebKit will ask for it: a surfaceless
// display, which every page process sets up whether it draws on the GPU or in software, and,
// where `render_node` names a GPU's render node (/dev/dri/renderD128), a display on that device
// too. WebKit aborts the whole program when it cannot make its display, so the question is
// asked of a child process, which may crash, hang or print its drivers' warnings without harm;
// one that has not answered within a few seconds counts as a no. Call before any thread is
// started (the child is forked).
//
//   if (!egl_comes_up("/dev/dri/renderD128")) ...  // draw in software
bool egl_comes_up(const std::string& render_node = {});

}  // namespace tarvelo::shell
