#include "shell/egl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>

namespace tarvelo::shell {
namespace {

using namespace std::chrono_literals;

// A driver that answers does so in well under a second, even in software on a busy machine;
// one that has not answered by then is taken for one that never will.
constexpr auto kAnswerDeadline = 3s;
// A child killed in the middle of a driver call may take a moment to go.
constexpr auto kKilledChildWait = 1s;

// libgbm's, whose header is not among the program's build dependencies.
using CreateGbmDevice = void* (*)(int fd);

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

// Runs in the child: whether every display comes up. The program links no OpenGL library of its
// own: the child loads the system's the way WebKit does. Nothing is released: the child ends.
bool displays_come_up(const char* render_node) {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) return false;
  const auto get_display = symbol<PFNEGLGETPLATFORMDISPLAYPROC>(egl, "eglGetPlatformDisplay");
  PFNEGLGETPLATFORMDISPLAYEXTPROC get_display_ext = nullptr;
  if (!get_display)
    if (auto get_proc = symbol<PFNEGLGETPROCADDRESSPROC>(egl, "eglGetProcAddress"))
      get_display_ext = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(get_proc("eglGetPlatformDisplayEXT"));
  const auto initialize = symbol<PFNEGLINITIALIZEPROC>(egl, "eglInitialize");
  const auto terminate = symbol<PFNEGLTERMINATEPROC>(egl, "eglTerminate");
  if ((!get_display && !get_display_ext) || !initialize) return false;
  const auto comes_up = [&](EGLenum platform, void* native) {
    EGLDisplay display =
        get_display ? get_display(platform, native, nullptr) : get_display_ext(platform, native, nullptr);
    if (display == EGL_NO_DISPLAY || !initialize(display, nullptr, nullptr)) return false;
    if (terminate) terminate(display);
    return true;
  };
  if (!comes_up(EGL_PLATFORM_SURFACELESS_MESA, nullptr)) return false;
  if (!*render_node) return true;
  void* gbm = dlopen("libgbm.so.1", RTLD_NOW | RTLD_LOCAL);
  const auto create_device = gbm ? symbol<CreateGbmDevice>(gbm, "gbm_create_device") : nullptr;
  const int fd = ::open(render_node, O_RDWR | O_CLOEXEC);
  void* device = create_device && fd >= 0 ? create_device(fd) : nullptr;
  return device && comes_up(EGL_PLATFORM_GBM_KHR, device);
}

enum class Reaped { exited, unseen, running };

// Reaps `child` once it has ended, waiting at most `limit`; its wait status goes to `status`.
// Polled rather than waited for with a signal: a launcher may have left SIGALRM ignored, and
// the pause between looks stays short against a driver's start.
Reaped reap_within(pid_t child, std::chrono::steady_clock::duration limit, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto pause = 1ms;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return Reaped::exited;
    // With SIGCHLD ignored, the system reaps children unseen.
    if (done < 0 && errno != EINTR) return Reaped::unseen;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return Reaped::running;
    const std::chrono::nanoseconds step = std::min<std::chrono::nanoseconds>(pause, deadline - now);
    const timespec wait{0, static_cast<long>(step.count())};
    ::nanosleep(&wait, nullptr);
    pause = std::min(pause * 2, 16ms);
  }
}

}  // namespace

EglAnswer ask_egl(const std::string& render_node) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  // Where no child can be had, nothing is known: WebKit is left to try, as it would anyway.
  if (child < 0) return EglAnswer::up;
  if (child == 0) {
    // A child that hangs in a driver must not outlive the program if it is ended meanwhile.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    // The drivers' complaints are the answer's business, not the console's.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::_exit(displays_come_up(render_node.c_str()) ? 0 : 1);
  }
  int status = 0;
  switch (reap_within(child, kAnswerDeadline, status)) {
    case Reaped::running:
      ::kill(child, SIGKILL);
      reap_within(child, kKilledChildWait, status);
      return EglAnswer::no_answer;
    // Nothing is known, as above.
    case Reaped::unseen: return EglAnswer::up;
    case Reaped::exited: break;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? EglAnswer::up : EglAnswer::fails;
}

bool egl_comes_up(const std::string& render_node) { return ask_egl(render_node) == EglAnswer::up; }

}  // namespace tarvelo::shell
