#include "shell/egl_probe.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarvelo::shell {
namespace {

// The environment steers which OpenGL driver the child loads; each case sets one variable and
// puts it back.
struct Setting {
  const char* name;
  const char* value;
};

template <typename Ask = decltype(&egl_comes_up)>
auto comes_up_with(Setting setting, const std::string& render_node = {}, Ask ask = egl_comes_up) {
  const char* before = std::getenv(setting.name);
  const std::string kept = before ? before : "";
  ::setenv(setting.name, setting.value, 1);
  const auto up = ask(render_node);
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

// The processes whose parent this one is, zombies too: a child not reaped is one left behind.
std::vector<std::string> children() {
  std::vector<std::string> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (name) state ppid ...: the name may hold spaces and parentheses.
    const auto after_name = line.rfind(") ");
    if (after_name == std::string::npos) continue;
    std::string state, parent;
    std::istringstream(line.substr(after_name + 2)) >> state >> parent;
    if (parent == self) found.push_back(line.substr(0, line.find(' ')) + " " + state);
  }
  return found;
}

// A driver whose loading never returns, with SIGALRM left alone or ignored by whoever started
// the program (an ignored signal stays ignored through exec): the answer comes within a few
// seconds all the same, and the child asked is gone.
TEST(EglProbe, ADriverThatHangsIsNoAnswerWithinSeconds) {
  for (const auto alarm_action : {SIG_DFL, SIG_IGN}) {
    const char* what = alarm_action == SIG_IGN ? "SIGALRM ignored" : "SIGALRM left alone";
    const auto before = std::signal(SIGALRM, alarm_action);
    const auto started = std::chrono::steady_clock::now();
    const EglAnswer answer = comes_up_with({"__EGL_VENDOR_LIBRARY_FILENAMES", TARVELO_HANGING_EGL_VENDOR}, {}, ask_egl);
    const auto took = std::chrono::steady_clock::now() - started;
    std::signal(SIGALRM, before);
    EXPECT_EQ(answer, EglAnswer::no_answer) << what;
    EXPECT_LT(took, std::chrono::seconds(7)) << what;
    EXPECT_EQ(children(), std::vector<std::string>{}) << what;
  }
}

}  // namespace
}  // namespace tarvelo::shell
