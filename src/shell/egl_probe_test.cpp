#include "shell/egl_probe.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace tarvelo::shell {
namespace {

// The environment steers which OpenGL driver the child loads; each case sets one variable and
// puts it back.
struct Setting {
  const char* name;
  const char* value;
};

bool comes_up_with(Setting setting, const std::string& render_node = {}) {
  const char* before = std::getenv(setting.name);
  const std::string kept = before ? before : "";
  ::setenv(setting.name, setting.value, 1);
  const bool up = egl_comes_up(render_node);
  if (before)
    ::setenv(setting.name, kept.c_str(), 1);
  else
    ::unsetenv(setting.name);
  return up;
}

// These machines have Mesa, whose software rasteriser always comes up; what it cannot do is the
// answer the program must get without dying of it.
TEST(EglProbe, AnswersWithoutTakingTheProgramDown) {
  EXPECT_TRUE(comes_up_with({"GALLIUM_DRIVER", "llvmpipe"}));
  EXPECT_FALSE(comes_up_with({"GALLIUM_DRIVER", "bogus"})) << "a driver that does not exist";
  EXPECT_FALSE(comes_up_with({"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json"}))
      << "no EGL vendor at all";
  EXPECT_FALSE(comes_up_with({"GALLIUM_DRIVER", "llvmpipe"}, "/nonexistent/renderD128"))
      << "a render node that is gone";
}

}  // namespace
}  // namespace tarvelo::shell
