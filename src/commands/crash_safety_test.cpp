// A writer killed with SIGKILL at random moments must leave every file it writes whole: the
// previous record or the new one, never a part, never an older one than was already there.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/autosave_commands.h"
#include "commands/files_test_support.h"
#include "commands/playlist_commands.h"
#include "commands/safe_file.h"
#include "models/autosave.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::DataHome;
using testing_support::TempDir;

constexpr int kTracks = 400;

// Big enough that a write takes several system calls' worth of time.
Playlist generation(long n) {
  Playlist p;
  p.id = "crash";
  p.name = "generation " + std::to_string(n);
  p.createdAt = "2025-06-14T20:00:00.000Z";
  p.updatedAt = p.name;
  p.tracks.resize(kTracks);
  for (int i = 0; i < kTracks; ++i) {
    Track& t = p.tracks[i];
    t.id = std::to_string(n) + "-" + std::to_string(i);
    t.title = p.name;
    t.artist = "artist of track " + std::to_string(i);
    t.deckId = "deck-1";
    t.order = static_cast<std::uint32_t>(i);
    t.playHistory = {{.startedAt = p.name, .endedAt = std::nullopt}};
  }
  return p;
}

// The generation a whole record carries, or -1 when it is not one whole record.
long generation_of(const Playlist& p) {
  if (p.tracks.size() != kTracks || !p.name.starts_with("generation ")) return -1;
  for (const Track& t : p.tracks)
    if (t.title != p.name || t.playHistory.size() != 1 || t.playHistory[0].startedAt != p.name) return -1;
  return std::stol(p.name.substr(11));
}

// The body of the child process: saves both files in a loop until it is killed. One byte
// goes to `progress` when the loop starts, then one per generation written, so the parent can
// pick its moment within a later write.
[[noreturn]] void save_until_killed(const AppFolders& folders, const fs::path& list, long n, int progress) {
  (void)::write(progress, "r", 1);
  for (;; ++n) {
    const Playlist p = generation(n);
    if (!save_playlist(p, list.string())) std::_Exit(3);
    if (!save_autosave(folders, p, list.string())) std::_Exit(4);
    (void)::write(progress, "g", 1);
  }
}

// A forked writer: it runs only our own file code, which needs nothing that another thread of
// the test process could hold across the fork but the allocator, which the C library resets.
class Child {
 public:
  Child(const AppFolders& folders, const fs::path& list, long first_generation) {
    int progress[2];
    if (::pipe2(progress, O_CLOEXEC) != 0) return;
    progress_ = progress[0];
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(progress[0]);
      save_until_killed(folders, list, first_generation, progress[1]);
    }
    ::close(progress[1]);
  }
  ~Child() {
    kill_and_reap();
    if (progress_ >= 0) ::close(progress_);
  }

  // Waits for the start of the loop and then for `generations` whole generations. Bounded: a
  // child that never gets there fails the test instead of hanging it.
  bool wait_progress(int generations) {
    if (pid_ < 0) return false;
    for (int i = 0; i <= generations; ++i) {
      pollfd p{progress_, POLLIN, 0};
      char byte;
      if (::poll(&p, 1, 20000) != 1 || ::read(progress_, &byte, 1) != 1) return false;
    }
    return true;
  }
  // Answers whether the child was still running when the signal came.
  bool kill_and_reap() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

 private:
  pid_t pid_ = -1;
  int progress_ = -1;
};

TEST(CrashSafety, FilesStayWholeWhenTheWriterIsKilledAtRandomMoments) {
  TempDir folder;
  DataHome home;
  const fs::path list = folder / "list.json";
  const fs::path autosave = home.app_dir() / "autosave.json";
  ASSERT_EQ(save_playlist(generation(0), list.string()), "null");
  ASSERT_EQ(save_autosave(home.folders(), generation(0), list.string()), "null");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> generations(0, 2);
  std::uniform_int_distribution<int> delay_us(0, 10000);
  long list_seen = 0;
  long autosave_seen = 0;
  for (int kill = 0; kill < 200; ++kill) {
    {
      Child child(home.folders(), list, std::max(list_seen, autosave_seen) + 1);
      ASSERT_TRUE(child.wait_progress(generations(random))) << "kill " << kill;
      // The random moment of the kill, somewhere in the writes that follow; nothing is
      // waited for here.
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
      ASSERT_TRUE(child.kill_and_reap()) << "the writer stopped by itself before kill " << kill;
    }

    const auto playlist = read_playlist_file(list);
    ASSERT_TRUE(playlist) << "kill " << kill << ": " << playlist.error();
    const long list_now = generation_of(*playlist);
    ASSERT_GE(list_now, list_seen) << "kill " << kill;
    list_seen = list_now;

    const auto text = read_text_file(autosave);
    ASSERT_TRUE(text) << "kill " << kill << ": " << text.error();
    const auto record = autosave_from_json(*text);
    ASSERT_TRUE(record) << "kill " << kill << ": " << record.error().display();
    const long autosave_now = generation_of(record->playlist);
    ASSERT_GE(autosave_now, autosave_seen) << "kill " << kill;
    EXPECT_EQ(record->originalPath, list.string());
    autosave_seen = autosave_now;
  }
  // Every child wrote whole generations before it was killed (on average one), so the
  // files did move on between the kills.
  EXPECT_GE(list_seen, 100);
  EXPECT_GE(autosave_seen, 100);
}

}  // namespace
}  // namespace tarvelo
