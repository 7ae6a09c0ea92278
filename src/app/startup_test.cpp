/*
 * Exercises run_context_thread and setup_hook with real threads and real folders. The thread tests
 * look at the new thread from inside the body and report through captured locals. The hook tests
 * share a fixture that gives each test its own folder tree and an AppState, and read state_.log to
 * tell how far set-up got.
 */
#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/event_sink.h"
#include "app/runtime.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;

TEST(ContextThread, RunsTheBodyOnANamedThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  bool other_thread = false;
  const pthread_t caller = pthread_self();
  // The locals are captured by reference and read without a lock below: run_context_thread joins
  // the thread before it returns.
  const auto failure = run_context_thread([&] {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attr;
    // A failed ASSERT here leaves only the lambda; the checks after the join still run, and fail
    // on the zero stack and empty name.
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name = buffer;
  });
  EXPECT_FALSE(failure.has_value());
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, kContextThreadStackBytes);
  EXPECT_EQ(name, kContextThreadName);
}

TEST(ContextThread, AnAbnormalEndIsStatus101WithTheReason) {
  struct Case {
    const char* label;
    std::function<void()> body;
    std::string reason;
  };
  // The int is not a std::exception, so it reaches the catch-all handler, which has no text to
  // pass on.
  const Case cases[] = {
      {"std exception", [] { throw std::runtime_error("manifest unreadable"); }, "manifest unreadable"},
      {"anything else", [] { throw 42; }, "unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto failure = run_context_thread(c.body);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->exit_status, 101);
    EXPECT_EQ(failure->message, "The generated application context failed during its creation: " + c.reason);
  }
}

class NullEvents final : public EventSink {
 public:
  void emit(std::string_view, std::string) noexcept override {}
};

// Fresh application folders for one test, removed afterwards.
class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("tarvelo-startup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(root_);
    fs::create_directories(root_);
    state_.folders = {root_ / "data" / kAppIdentifier, root_ / "state" / kAppIdentifier / "logs"};
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  NullEvents events_;
  Runtime runtime_{1};
  // Declared last because members are built in declaration order and this one takes the two above.
  AppState state_{events_, runtime_};
};

TEST_F(SetupHookTest, SetsTheIconBeforeOpeningTheLogAndIgnoresIconFailures) {
  struct Case {
    const char* label;
    bool icon_throws;
  };
  for (const Case c : {Case{"icon set", false}, Case{"icon fails", true}}) {
    SCOPED_TRACE(c.label);
    // The second case reuses the fixture, so the first case's log must go for the null check to
    // mean anything.
    state_.log.reset();
    // Starts true, so a hook that never calls the icon function fails too.
    bool log_open_at_icon = true;
    const auto result = setup_hook(state_, [&] {
      log_open_at_icon = state_.log != nullptr;
      if (c.icon_throws) throw std::runtime_error("no such window");
    });
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(log_open_at_icon);
    EXPECT_NE(state_.log, nullptr);
  }
}

TEST_F(SetupHookTest, ALogFolderThatCannotBeCreatedIsFatalAndRegistersNothing) {
  // A file where the state folder should be: the log folder under it cannot be created.
  std::ofstream(root_ / "state") << "not a folder";
  bool icon_tried = false;
  const auto result = setup_hook(state_, [&] { icon_tried = true; });
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Failed to initialize log session: Failed to create log directory: "))
      << result.error();
  EXPECT_TRUE(icon_tried);
  EXPECT_EQ(state_.log, nullptr);
}

}  // namespace
}  // namespace tarvelo
