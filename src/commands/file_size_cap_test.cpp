// What a save accepts, the matching load opens: each writer refuses, touching nothing, the one
// byte more that its reader refuses, and a set of the very size both still take saves and loads.
// The sizes are reached with one long text (a picture's data address, a path); every pass over
// 256 MiB costs seconds, so the largest file is saved and loaded once, through the playlist: the
// readers share one reading of files.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/autosave_commands.h"
#include "commands/config_commands.h"
#include "commands/files_test_support.h"
#include "commands/playlist_commands.h"
#include "commands/safe_file.h"
#include "models/testing/sample_playlist.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::DataHome;
using testing_support::entry_names;
using testing_support::read_bytes;

// The sample set with its one picture `padding` bytes long.
Playlist set_with_picture(std::size_t padding) {
  Playlist set = testing::sample_playlist(1, 1);
  set.tracks[0].imageUrl = std::string(padding, 'x');
  return set;
}

const std::string kSetTooLarge =
    "Set too large to save: its file would be 257 MiB, and a set file over 256 MiB could not be opened again. "
    "Remove some pictures or tracks, then save again; nothing was written";

fs::path set_file(const DataHome& home) { return home.root() / "set.json"; }

TEST(FileSizeCap, EachSaveRefusesTheByteMoreItsLoadRefusesAndTouchesNothing) {
  struct Pair {
    std::string name;
    // Saves a record that holds one text `padding` bytes long.
    std::function<CommandAnswer(const DataHome&, std::size_t padding)> save;
    std::function<CommandAnswer(const DataHome&)> load;
    std::function<fs::path(const DataHome&)> file;
    std::string save_refusal;
    std::string load_refusal;
  };
  const std::string too_large(kTooLargeText);
  const std::vector<Pair> pairs = {
      {"playlist",
       [](const DataHome& home, std::size_t padding) {
         return save_playlist(set_with_picture(padding), set_file(home));
       },
       [](const DataHome& home) { return load_playlist(set_file(home)); }, set_file, kSetTooLarge, too_large},
      {"autosave",
       [](const DataHome& home, std::size_t padding) {
         return save_autosave(home.folders(), set_with_picture(padding), "/music/set.json");
       },
       [](const DataHome& home) { return load_autosave(home.folders()); },
       [](const DataHome& home) { return home.app_dir() / "autosave.json"; },
       "Failed to write autosave: " + kSetTooLarge, "Failed to read autosave: " + too_large},
      {"configuration",
       [](const DataHome& home, std::size_t padding) {
         Config config = default_config();
         config.recentPlaylists = {std::string(padding, 'x')};
         return save_config(home.folders(), config);
       },
       [](const DataHome& home) { return load_config(home.folders()); },
       [](const DataHome& home) { return home.app_dir() / "config.json"; },
       "File too large to save: it would be 257 MiB, and a file over 256 MiB could not be opened again; nothing "
       "was written",
       too_large},
  };
  for (const auto& pair : pairs) {
    DataHome home;
    ASSERT_EQ(pair.save(home, 0), "null") << pair.name;
    const fs::path file = pair.file(home);
    const std::string small = read_bytes(file);
    const auto entries = entry_names(file.parent_path());

    const auto refused = pair.save(home, kMaxFileBytes - small.size() + 1);
    EXPECT_EQ((refused ? std::string("saved") : refused.error()), pair.save_refusal) << pair.name;
    // Sizes first: a failure must not print 256 MiB.
    ASSERT_EQ(fs::file_size(file), small.size()) << pair.name;
    EXPECT_EQ(read_bytes(file), small) << pair.name;
    EXPECT_EQ(entry_names(file.parent_path()), entries) << pair.name;

    // Sparse: what the save refused, the load refuses as well, on its size alone.
    fs::resize_file(file, kMaxFileBytes + 1);
    const auto loaded = pair.load(home);
    EXPECT_EQ((loaded ? std::string("loaded") : loaded.error()), pair.load_refusal) << pair.name;
  }
}

TEST(FileSizeCap, ASetOfTheLargestSizeSavedLoadsAgain) {
  DataHome home;
  ASSERT_EQ(save_playlist(set_with_picture(0), set_file(home)), "null");
  const std::size_t room = kMaxFileBytes - fs::file_size(set_file(home));
  ASSERT_EQ(save_playlist(set_with_picture(room), set_file(home)), "null");
  EXPECT_EQ(fs::file_size(set_file(home)), kMaxFileBytes);
  const auto loaded = read_playlist_file(set_file(home));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->tracks.at(0).imageUrl.value_or("").size(), room);
}

}  // namespace
}  // namespace tarvelo
