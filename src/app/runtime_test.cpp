#include "app/runtime.h"

#include <sched.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "pictures/image_commands.h"

namespace tarvelo {
namespace {

// A 300x300 QOI picture of one colour: runs of the format's starting pixel.
std::string plain_qoi() {
  constexpr int kSide = 300;
  std::string bytes = "qoif";
  for (const std::uint32_t side : {kSide, kSide})
    for (const int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<char>(side >> shift));
  bytes.append("\3\0", 2);
  for (int left = kSide * kSide; left > 0; left -= 62)
    bytes.push_back(static_cast<char>(0xc0 | (std::min(left, 62) - 1)));
  bytes.append("\0\0\0\0\0\0\0\1", 8);
  return bytes;
}

// The scheduling policy of every thread of this process named `name`.
std::vector<int> policies_of_threads_named(const std::string& name) {
  std::vector<int> policies;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) policies.push_back(::sched_getscheduler(static_cast<pid_t>(std::stoi(task.path().filename()))));
  }
  return policies;
}

// A broadcast's thread that wakes while pictures are decoded must get a processor at once: the
// picture threads, and the image library's workers they start, run only where nothing else would.
TEST(Runtime, PictureWorkGivesWayToEveryOtherThreadAndTheOverlaysDoesNot) {
  Runtime runtime{1};
  std::promise<int> picture_policy;
  std::promise<int> overlay_policy;
  std::promise<bool> answered;
  const std::string picture = "data:image/qoi;base64," + base64_encode(plain_qoi());
  runtime.spawn_picture([&] {
    picture_policy.set_value(::sched_getscheduler(0));
    answered.set_value(process_image(picture).has_value());
  });
  runtime.spawn_overlay([&] { overlay_policy.set_value(::sched_getscheduler(0)); });
  EXPECT_EQ(picture_policy.get_future().get(), SCHED_IDLE);
  EXPECT_EQ(overlay_policy.get_future().get(), SCHED_OTHER);
  ASSERT_TRUE(answered.get_future().get());
  const std::vector<int> workers = policies_of_threads_named("libvips worker");
  ASSERT_FALSE(workers.empty());
  for (const int policy : workers) EXPECT_EQ(policy, SCHED_IDLE);
}

}  // namespace
}  // namespace tarvelo
