#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "commands/app_folder.h"
#include "commands/autosave_commands.h"
#include "commands/file_order.h"
#include "commands/files_test_support.h"
#include "models/autosave.h"

namespace tarvelo {
namespace {

using testing_support::DataHome;
using testing_support::read_bytes;

// Autosave calls that arrive close together, as the front-end's timer and its change watch
// send them, handed to workers the way the command table does: through the file order.
class ArrivingCalls {
 public:
  ArrivingCalls(boost::asio::thread_pool& pool, FileOrder& order, AppFolders folders)
      : pool_(pool), order_(order), folders_(std::move(folders)) {}

  void save(const std::string& name, int stamp) {
    Playlist playlist;
    playlist.id = "p";
    playlist.name = name;
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(stamp));
    arrive([this, playlist, at] { return save_autosave(folders_, playlist, std::nullopt, [at] { return at; }); });
  }
  void remove() {
    arrive([this] { return delete_autosave(folders_); });
  }

  // Bounded: a lost or stuck job fails the test instead of hanging it.
  bool wait_all() {
    std::unique_lock lock(mutex_);
    return done_cv_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_ == started_; });
  }
  std::vector<std::string> failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  template <class Call>
  void arrive(Call call) {
    {
      std::lock_guard lock(mutex_);
      ++started_;
    }
    order_.submit(
        autosave_order_key(folders_),
        [this, call] {
          const CommandAnswer answer = call();
          std::lock_guard lock(mutex_);
          if (!answer) failures_.push_back(answer.error());
          ++finished_;
          done_cv_.notify_all();
        },
        [this](FileOrder::Job job) { boost::asio::post(pool_, std::move(job)); });
  }

  boost::asio::thread_pool& pool_;
  FileOrder& order_;
  const AppFolders folders_;
  std::mutex mutex_;
  std::condition_variable done_cv_;
  int started_ = 0;
  int finished_ = 0;
  std::vector<std::string> failures_;
};

TEST(OverlappingAutosaves, TheLastCallToArriveWins) {
  DataHome home;
  // Declared first: the pool's last jobs still hand over to the order as they end.
  FileOrder order;
  boost::asio::thread_pool pool(6);
  const auto file = home.app_dir() / "autosave.json";

  for (int round = 0; round < 50; ++round) {
    ArrivingCalls calls(pool, order, home.folders());
    // Two saves, then a delete: nothing must be left.
    calls.save("older", 1);
    calls.save("newer", 2);
    calls.remove();
    ASSERT_TRUE(calls.wait_all());
    ASSERT_EQ(has_autosave(home.folders()), "false") << "round " << round;

    // A save, a delete, a save: the last save stays.
    calls.save("dropped", 3);
    calls.remove();
    calls.save("kept", 4);
    // Several saves in a row: the newest record is the one on disk.
    for (int i = 0; i < 4; ++i) calls.save("burst " + std::to_string(i), 10 + i);
    ASSERT_TRUE(calls.wait_all());
    const auto record = autosave_from_json(read_bytes(file));
    ASSERT_TRUE(record) << "round " << round;
    EXPECT_EQ(record->playlist.name, "burst 3") << "round " << round;
    EXPECT_EQ(record->savedAt, "1970-01-01T00:00:13+00:00") << "round " << round;
    EXPECT_EQ(calls.failures(), std::vector<std::string>{}) << "round " << round;
    ASSERT_EQ(delete_autosave(home.folders()), "null");
  }
  pool.join();
}

}  // namespace
}  // namespace tarvelo
