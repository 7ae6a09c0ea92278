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
#include <cstdio>
#include <cstring>
#include <ctime>

namespace tarvelo::shell {
namespace {

using namespace std::chrono_literals;

// How long the child asked may take. A driver answers in well under a second; on a machine so
// busy that its start takes longer, the child is still at work, using CPU time: it is waited
// for, up to the longest wait. One that used none for the last `idle` (blocked in a driver that
// hangs) is given up on once `least` has passed.
struct Patience {
  std::chrono::steady_clock::duration least, idle, most;
};
constexpr Patience kAnswerPatience{3s, 1s, 20s};
// A child killed in the middle of a driver call may take a moment to go.
constexpr Patience kKilledChildPatience{1s, 1s, 1s};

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

// The CPU time (user and system, in clock ticks) that `pid` has used; -1 where it cannot be read.
long long cpu_ticks(pid_t pid) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* file = std::fopen(path, "re");
  if (!file) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, file) != nullptr;
  std::fclose(file);
  // pid (name) state ...: the name may hold spaces and parentheses; utime and stime are the
  // 12th and 13th fields after it.
  const char* after_name = read ? std::strrchr(line, ')') : nullptr;
  unsigned long long user = 0, system = 0;
  if (!after_name ||
      std::sscanf(after_name + 1, " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &user, &system) != 2)
    return -1;
  return static_cast<long long>(user + system);
}

enum class Reaped { exited, unseen, running };

// Reaps `child` once it has ended, as patient as `patience`; its wait status goes to `status`.
// Polled rather than waited for with a signal: a launcher may have left SIGALRM ignored, and
// the pause between looks stays short against a driver's start.
Reaped reap_within(pid_t child, Patience patience, int& status) {
  const auto start = std::chrono::steady_clock::now();
  auto mark = start;
  long long ticks_at_mark = cpu_ticks(child);
  auto pause = 1ms;
  for (;;) {
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    if (done == child) return Reaped::exited;
    // With SIGCHLD ignored, the system reaps children unseen.
    if (done < 0 && errno != EINTR) return Reaped::unseen;
    const auto now = std::chrono::steady_clock::now();
    if (now - start >= patience.most) return Reaped::running;
    if (now - mark >= patience.idle) {
      const long long ticks = cpu_ticks(child);
      if (now - start >= patience.least && ticks == ticks_at_mark) return Reaped::running;
      mark = now;
      ticks_at_mark = ticks;
    }
    const timespec wait{0, static_cast<long>(std::chrono::nanoseconds(pause).count())};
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
  switch (reap_within(child, kAnswerPatience, status)) {
    case Reaped::running:
      ::kill(child, SIGKILL);
      reap_within(child, kKilledChildPatience, status);
      return EglAnswer::no_answer;
    // Nothing is known, as above.
    case Reaped::unseen: return EglAnswer::up;
    case Reaped::exited: break;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? EglAnswer::up : EglAnswer::fails;
}

bool egl_comes_up(const std::string& render_node) { return ask_egl(render_node) == EglAnswer::up; }

}  // namespace tarvelo::shell
