#pragma once

#include <chrono>
#include <string>

namespace tarvelo::shell {

// What asking OpenGL's EGL gave: it came up, it failed, or the child asked gave no answer in time
// (a driver that hangs or spins), and was ended.
enum class EglAnswer { up, fails, no_answer };

// The moment by which every check of one start has answered or been given up on.
using EglDeadline = std::chrono::steady_clock::time_point;

// The deadline of the checks of a start that begins now: however the drivers behave, the window
// opens within seconds of it.
EglDeadline egl_deadline();

// Whether OpenGL's EGL comes up on this machine the way WebKit will ask for it: a surfaceless
// display, which every page process sets up whether it draws on the GPU or in software, and,
// where `render_node` names a GPU's render node (/dev/dri/renderD128), a display on that device
// too. WebKit aborts the whole program when it cannot make its display, so the question is
// asked of a child process, which may crash, hang or print its drivers' warnings without harm.
// Only the child's own word that EGL came up counts as a yes. A child that has not answered
// within a few seconds while using no CPU time, or by `deadline`, counts as a no. The child
// runs in a process group of its own, which is ended whatever the answer: nothing a driver
// forks outlives the check. Call before any thread is started (the child is forked).
//
//   const EglDeadline deadline = egl_deadline();
//   if (ask_egl("/dev/dri/renderD128", deadline) != EglAnswer::up) ...  // draw in software
EglAnswer ask_egl(const std::string& render_node, EglDeadline deadline);

// ask_egl(render_node, deadline) == EglAnswer::up.
bool egl_comes_up(const std::string& render_node, EglDeadline deadline);

}  // namespace tarvelo::shell
