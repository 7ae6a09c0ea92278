#pragma once

#include <string>

namespace tarvelo::shell {

// What asking OpenGL's EGL gave: it came up, it failed, or the child asked gave no answer in time
// (a driver that hangs), and was ended.
enum class EglAnswer { up, fails, no_answer };

// Whether OpenGL's EGL comes up on this machine the way WebKit will ask for it: a surfaceless
// display, which every page process sets up whether it draws on the GPU or in software, and,
// where `render_node` names a GPU's render node (/dev/dri/renderD128), a display on that device
// too. WebKit aborts the whole program when it cannot make its display, so the question is
// asked of a child process, which may crash, hang or print its drivers' warnings without harm;
// one that has not answered within a few seconds while using no CPU time (or within the
// longest wait at all) is killed, and counts as a no. Call before any thread is started (the
// child is forked).
//
//   if (ask_egl("/dev/dri/renderD128") != EglAnswer::up) ...  // draw in software
EglAnswer ask_egl(const std::string& render_node = {});

// ask_egl(render_node) == EglAnswer::up.
bool egl_comes_up(const std::string& render_node = {});

}  // namespace tarvelo::shell
