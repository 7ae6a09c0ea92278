#include "shell/egl_probe.h"

#include <sys/prctl.h>
#include <sys/wait.h>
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

EglAnswer ask_with(Setting setting, const std::string& render_node = {}, EglDeadline deadline = egl_deadline()) {
  const char* before = std::getenv(setting.name);
  const std::string kept = before ? before : "";
  ::setenv(setting.name, setting.value, 1);
  const EglAnswer answer = ask_egl(render_node, deadline);
  if (before)
    ::setenv(setting.name, kept.c_str(), 1);
  else
    ::unsetenv(setting.name);
  return answer;
}

// SIGCHLD as a launcher may leave it (an ignored signal stays ignored through exec), for one
// test case, put back after it.
class ChildSignal {
 public:
  explicit ChildSignal(void (*action)(int)) : before_(std::signal(SIGCHLD, action)) {}
  ~ChildSignal() { std::signal(SIGCHLD, before_); }
  ChildSignal(const ChildSignal&) = delete;
  ChildSignal& operator=(const ChildSignal&) = delete;
  static const char* name(void (*action)(int)) { return action == SIG_IGN ? "SIGCHLD ignored" : "SIGCHLD left alone"; }

 private:
  void (*before_)(int);
};

// These machines have Mesa, whose software rasteriser always comes up; what it cannot do is the
// answer the program must get without dying of it. With SIGCHLD ignored the child's exit status
// cannot be had: the answer is the child's word all the same.
TEST(EglProbe, AnswersWithoutTakingTheProgramDown) {
  const struct {
    Setting setting;
    const char* render_node;
    EglAnswer answer;
    const char* what;
  } cases[] = {
      {{"GALLIUM_DRIVER", "llvmpipe"}, "", EglAnswer::up, "the software rasteriser"},
      {{"GALLIUM_DRIVER", "bogus"}, "", EglAnswer::fails, "a driver that does not exist"},
      {{"__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json"},
       "",
       EglAnswer::fails,
       "no EGL vendor at all"},
      {{"GALLIUM_DRIVER", "llvmpipe"}, "/nonexistent/renderD128", EglAnswer::fails, "a render node that is gone"},
  };
  for (const auto action : {SIG_DFL, SIG_IGN}) {
    const ChildSignal child_signal(action);
    for (const auto& c : cases)
      EXPECT_EQ(ask_with(c.setting, c.render_node), c.answer) << c.what << ", " << ChildSignal::name(action);
  }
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
    const EglAnswer answer = ask_with({"__EGL_VENDOR_LIBRARY_FILENAMES", TARVELO_HANGING_EGL_VENDOR});
    const auto took = std::chrono::steady_clock::now() - started;
    std::signal(SIGALRM, before);
    EXPECT_EQ(answer, EglAnswer::no_answer) << what;
    EXPECT_LT(took, std::chrono::seconds(7)) << what;
    EXPECT_EQ(children(), std::vector<std::string>{}) << what;
  }
}

// The processes this one has become the parent of (see below) that still run: zombies are reaped
// first, as they hold nothing.
std::vector<std::string> running_children() {
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  std::vector<std::string> running = children();
  std::erase_if(running, [](const std::string& child) { return child.ends_with(" Z"); });
  return running;
}

// Drivers that spin, or fork what spins or sleeps, whatever the launcher left SIGCHLD as: the
// check gives no yes, ends within its deadline, and leaves no process of its own or of the
// driver's running. This process takes in whatever is orphaned below it (a subreaper), so that a
// driver's child that outlived the check is found among its children.
TEST(EglProbe, WhatADriverStartsEndsWithTheCheck) {
  const struct {
    const char* vendor;
    const char* what;
  } cases[] = {
      {TARVELO_SPINNING_EGL_VENDOR, "a driver that spins"},
      {TARVELO_FORKING_EGL_VENDOR, "a driver that forks a child that spins"},
      {TARVELO_FORKING_WAITING_EGL_VENDOR, "a driver that forks a child and waits for it"},
  };
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const auto action : {SIG_DFL, SIG_IGN}) {
    const ChildSignal child_signal(action);
    for (const auto& c : cases) {
      const auto started = std::chrono::steady_clock::now();
      const EglAnswer answer =
          ask_with({"__EGL_VENDOR_LIBRARY_FILENAMES", c.vendor}, {}, started + std::chrono::seconds(4));
      const auto took = std::chrono::steady_clock::now() - started;
      const std::string what = std::string(c.what) + ", " + ChildSignal::name(action);
      EXPECT_NE(answer, EglAnswer::up) << what;
      EXPECT_LT(took, std::chrono::seconds(6)) << what;
      // A process killed takes a moment to be gone: wait for that, bounded, no longer.
      auto left = running_children();
      for (int look = 0; !left.empty() && look < 100; ++look) {
        ::usleep(20'000);
        left = running_children();
      }
      EXPECT_EQ(left, std::vector<std::string>{}) << what;
      for (const auto& child : left) ::kill(std::stoi(child), SIGKILL);
    }
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace tarvelo::shell
