/*
 * Checks that jobs submitted under one path run in order and without overlap, that different paths
 * do not hold each other up, and that different spellings of a file's path give one key. The jobs
 * run either on a thread pool or from a plain vector, because submit takes the function that
 * starts a job as an argument. The key tests need no jobs: they compare the strings file_order_key
 * returns.
 */
#include "commands/file_order.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "commands/files_test_support.h"

namespace tarvelo {
namespace {

TEST(FileOrder, RunsTheJobsOfOnePathOneAtATimeInArrivalOrder) {
  // Six threads give jobs of one path a real chance to overlap if the queue let two of them out at
  // once.
  boost::asio::thread_pool pool(6);
  FileOrder order;
  const auto post = [&pool](FileOrder::Job job) { boost::asio::post(pool, std::move(job)); };

  constexpr int kJobs = 2000;
  std::mutex mutex;
  std::vector<int> ran;
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  for (int i = 0; i < kJobs; ++i) {
    order.submit(
        "/data/autosave.json",
        [&, i] {
          // fetch_add returns the count before the addition, so anything but 0 means another job
          // is still between this line and the matching fetch_sub.
          if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
          {
            std::lock_guard lock(mutex);
            ran.push_back(i);
          }
          inside.fetch_sub(1);
        },
        post);
  }
  // join returns once the pool has no work left, so the results below are read with no job still
  // running.
  pool.join();
  EXPECT_EQ(overlaps.load(), 0);
  ASSERT_EQ(ran.size(), std::size_t{kJobs});
  for (int i = 0; i < kJobs; ++i) ASSERT_EQ(ran[i], i);
}

TEST(FileOrder, LetsDifferentPathsRunSideBySide) {
  // Two threads are needed: the job on A blocks one of them while it waits, and B has to run on
  // the other.
  boost::asio::thread_pool pool(2);
  FileOrder order;
  const auto post = [&pool](FileOrder::Job job) { boost::asio::post(pool, std::move(job)); };

  // The job on A can finish only once the job on B has run: a queue shared by all paths
  // would never let B start.
  std::promise<void> b_ran;
  auto b_done = b_ran.get_future();
  std::promise<bool> a_result;
  auto a_done = a_result.get_future();
  // The ten-second limit turns a stuck B into a false result instead of a test that hangs.
  order.submit(
      "/a.json", [&] { a_result.set_value(b_done.wait_for(std::chrono::seconds(10)) == std::future_status::ready); },
      post);
  order.submit(
      "/b.json", [&] { b_ran.set_value(); }, post);
  EXPECT_TRUE(a_done.get());
  pool.join();
}

TEST(FileOrder, AJobThatThrowsDoesNotStopTheQueue) {
  FileOrder order;
  std::vector<FileOrder::Job> posted;
  // Posted jobs are only collected here, so the test decides when one runs and can count how many
  // the queue has let out.
  const auto post = [&posted](FileOrder::Job job) { posted.push_back(std::move(job)); };
  bool second_ran = false;
  order.submit(
      "/k", [] { throw std::runtime_error("disk gone"); }, post);
  order.submit(
      "/k", [&] { second_ran = true; }, post);
  // Both jobs were submitted, but the second is held back until the first has run.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_THROW(posted[0](), std::runtime_error);
  ASSERT_EQ(posted.size(), 2u);
  posted[1]();
  EXPECT_TRUE(second_ran);
  // The key was released: a new job starts at once.
  order.submit(
      "/k", [] {}, post);
  EXPECT_EQ(posted.size(), 3u);
}

TEST(FileOrderKey, NamesOneFileOneWay) {
  const auto cwd = std::filesystem::current_path();
  // The relative names are expected under the working directory, and "sub/.." drops out although
  // no folder sub is made here.
  const std::vector<std::pair<std::filesystem::path, std::string>> cases = {
      {"/data/x/../autosave.json", "/data/autosave.json"}, {"/data/./autosave.json", "/data/autosave.json"},
      {"/data//autosave.json", "/data/autosave.json"},     {"list.json", (cwd / "list.json").string()},
      {"sub/../list.json", (cwd / "list.json").string()},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(file_order_key(path), want) << path;
}

// Writes follow links, so names that reach one file through links must share its key.
TEST(FileOrderKey, NamesTheFileALinkedNameReaches) {
  testing_support::TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink("real", dir / "alias");
  // set.json is not created, so link.json points at a missing file; the key must still follow the
  // link to the name that a write would create.
  std::filesystem::create_symlink("set.json", dir / "real" / "link.json");
  const std::string key = file_order_key(dir / "real" / "set.json");
  for (const std::string name : {"alias/set.json", "alias/../real/set.json", "real/link.json", "alias/link.json"})
    EXPECT_EQ(file_order_key(dir / name), key) << name;
  EXPECT_NE(file_order_key(dir / "real" / "other.json"), key);
  // A folder not there yet keeps its name below the part that is there.
  EXPECT_EQ(file_order_key(dir / "alias" / "new" / "set.json"),
            (std::filesystem::canonical(dir.path()) / "real" / "new" / "set.json").string());
}

}  // namespace
}  // namespace tarvelo
