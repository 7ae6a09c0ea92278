#include "shell/egl_probe.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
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
#include <optional>

namespace tarvelo::shell {
namespace {

using namespace std::chrono_literals;

// How long the checks of one start may take together. A driver answers in well under a second;
// on a machine so busy that its start takes longer, the child is still at work, using CPU time:
// it is waited for, up to this. One that spins the CPU for ever (or forks what does) is given
// up on then, with time left for the window to open.
constexpr auto kAllChecks = 12s;
// One that used no CPU time for the last `idle` (blocked in a driver that hangs) is given up on
// once `least` has passed.
struct Patience {
  std::chrono::steady_clock::duration least, idle;
};
constexpr Patience kAnswerPatience{3s, 1s};
// A child killed in the middle of a driver call may take a moment to go.
constexpr auto kKilledChildPatience = 1s;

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

// Runs in the child: answers on `answer_fd` whether every display comes up, one byte, and ends.
// Whatever the child inherited does not decide the answer: a driver may wait for a process of its
// own, which an ignored SIGCHLD would have the system reap unseen.
[[noreturn]] void answer_in_child(const char* render_node, int answer_fd, pid_t parent) {
  // A child that hangs in a driver must not outlive the program if it is ended meanwhile.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(1);
  std::signal(SIGCHLD, SIG_DFL);
  // The drivers' complaints are the answer's business, not the console's.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
  }
  const char verdict = displays_come_up(render_node) ? '1' : '0';
  while (::write(answer_fd, &verdict, 1) < 0 && errno == EINTR) {
  }
  ::_exit(0);
}

// Whether `child` has ended, reaping it if so. With SIGCHLD ignored (in a test, or a program that
// did not set its own), the system reaps it unseen: then the wait fails.
bool has_ended(pid_t child) {
  int status = 0;
  const pid_t done = ::waitpid(child, &status, WNOHANG);
  return done == child || (done < 0 && errno == ECHILD);
}

// The child's verdict byte on `fd` once it is there; nothing while the pipe is open and empty.
std::optional<EglAnswer> verdict_on(int fd) {
  char verdict = 0;
  ssize_t n = 0;
  do n = ::read(fd, &verdict, 1);
  while (n < 0 && errno == EINTR);
  if (n == 1) return verdict == '1' ? EglAnswer::up : EglAnswer::fails;
  // Every end of the pipe closed without a word: the child crashed on the way.
  if (n == 0) return EglAnswer::fails;
  return std::nullopt;
}

// Listens for the child's verdict on `fd` (non-blocking), as patient as `patience` and no later
// than `deadline`. A child that ended without a word failed, whatever its exit status says.
EglAnswer hear_within(pid_t child, int fd, Patience patience, EglDeadline deadline) {
  const auto start = std::chrono::steady_clock::now();
  auto mark = start;
  long long ticks_at_mark = cpu_ticks(child);
  auto pause = 1ms;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(pause.count())) > 0)
      if (auto verdict = verdict_on(fd)) return *verdict;
    // A driver's own children may hold the pipe open after the child has gone.
    if (has_ended(child)) return verdict_on(fd).value_or(EglAnswer::fails);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return EglAnswer::no_answer;
    if (now - mark >= patience.idle) {
      const long long ticks = cpu_ticks(child);
      if (now - start >= patience.least && ticks == ticks_at_mark) return EglAnswer::no_answer;
      mark = now;
      ticks_at_mark = ticks;
    }
    pause = std::min(pause * 2, 16ms);
  }
}

// Ends the child's process group, what its drivers forked included, and reaps the child.
void end_group(pid_t child) {
  ::kill(-child, SIGKILL);
  const auto until = std::chrono::steady_clock::now() + kKilledChildPatience;
  while (!has_ended(child) && std::chrono::steady_clock::now() < until) {
    const timespec wait{0, 2'000'000};
    ::nanosleep(&wait, nullptr);
  }
}

}  // namespace

EglDeadline egl_deadline() { return std::chrono::steady_clock::now() + kAllChecks; }

EglAnswer ask_egl(const std::string& render_node, EglDeadline deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return EglAnswer::no_answer;
  int answer[2];
  // Where no child can be had, nothing is known: WebKit is left to try, as it would anyway.
  if (::pipe2(answer, O_CLOEXEC | O_NONBLOCK) != 0) return EglAnswer::up;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(answer[0]);
    answer_in_child(render_node.c_str(), answer[1], parent);
  }
  ::close(answer[1]);
  if (child < 0) {
    ::close(answer[0]);
    return EglAnswer::up;
  }
  // Set on both sides: the group must exist before either goes on.
  ::setpgid(child, child);
  const EglAnswer heard = hear_within(child, answer[0], kAnswerPatience, deadline);
  end_group(child);
  ::close(answer[0]);
  return heard;
}

bool egl_comes_up(const std::string& render_node, EglDeadline deadline) {
  return ask_egl(render_node, deadline) == EglAnswer::up;
}

}  // namespace tarvelo::shell
