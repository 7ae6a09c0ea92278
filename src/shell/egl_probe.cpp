#include "shell/egl_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tarvelo::shell {
namespace {

// EGL's names, taken by value: the program links no OpenGL library of its own, and the child
// loads the system's the way WebKit does.
constexpr unsigned kPlatformSurfacelessMesa = 0x31DD;  // EGL_PLATFORM_SURFACELESS_MESA
constexpr unsigned kPlatformGbm = 0x31D7;              // EGL_PLATFORM_GBM_KHR
// Long enough for a cold start of the software rasteriser on a busy machine.
constexpr unsigned kAnswerSeconds = 10;

using GetPlatformDisplay = void* (*)(unsigned platform, void* native, const std::intptr_t* attributes);
using GetProcAddress = void* (*)(const char* name);
using Initialize = unsigned (*)(void* display, int* major, int* minor);
using Terminate = unsigned (*)(void* display);
using CreateGbmDevice = void* (*)(int fd);

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

// Runs in the child: whether every display comes up. Nothing is released: the child ends.
bool displays_come_up(const char* render_node) {
  void* egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!egl) return false;
  auto get_display = symbol<GetPlatformDisplay>(egl, "eglGetPlatformDisplay");
  if (!get_display)
    if (auto get_proc = symbol<GetProcAddress>(egl, "eglGetProcAddress"))
      get_display = reinterpret_cast<GetPlatformDisplay>(get_proc("eglGetPlatformDisplayEXT"));
  const auto initialize = symbol<Initialize>(egl, "eglInitialize");
  const auto terminate = symbol<Terminate>(egl, "eglTerminate");
  if (!get_display || !initialize) return false;
  const auto comes_up = [&](unsigned platform, void* native) {
    void* display = get_display(platform, native, nullptr);
    if (!display || !initialize(display, nullptr, nullptr)) return false;
    if (terminate) terminate(display);
    return true;
  };
  if (!comes_up(kPlatformSurfacelessMesa, nullptr)) return false;
  if (!*render_node) return true;
  void* gbm = dlopen("libgbm.so.1", RTLD_NOW | RTLD_LOCAL);
  const auto create_device = gbm ? symbol<CreateGbmDevice>(gbm, "gbm_create_device") : nullptr;
  const int fd = ::open(render_node, O_RDWR | O_CLOEXEC);
  void* device = create_device && fd >= 0 ? create_device(fd) : nullptr;
  return device && comes_up(kPlatformGbm, device);
}

}  // namespace

bool egl_comes_up(const std::string& render_node) {
  const pid_t child = ::fork();
  // Where no child can be had, nothing is known: WebKit is left to try, as it would anyway.
  if (child < 0) return true;
  if (child == 0) {
    // The drivers' complaints are the answer's business, not the console's.
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    ::alarm(kAnswerSeconds);
    ::_exit(displays_come_up(render_node.c_str()) ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return true;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tarvelo::shell
