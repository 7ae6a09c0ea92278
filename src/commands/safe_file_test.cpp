#include "commands/safe_file.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "commands/files_test_support.h"
#include "core/system_error.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using testing_support::entry_names;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// Runs `body` in a forked child and answers its exit status; for limits and identities that
// must not touch the test process. The tests run one at a time, so the child is a clean copy.
template <class F>
int exit_status_of_child(F body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ReadTextFile, ReadsWholeFilesAndRefusesWhatIsNotOne) {
  TempDir dir;
  write_bytes(dir / "empty", "");
  write_bytes(dir / "text", "{\"name\": \"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"}");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  struct Case {
    std::string name;
    fs::path path;
    std::expected<std::string, std::string> want;
  };
  const std::vector<Case> cases = {
      {"empty file", dir / "empty", ""},
      {"multi-byte text", dir / "text", "{\"name\": \"caf\xC3\xA9 \xF0\x9F\x8E\xB5\"}"},
      {"missing", dir / "missing", std::unexpected(system_error_text(ENOENT))},
      {"folder", dir / "folder", std::unexpected(system_error_text(EISDIR))},
      // Without a writer, a blocking open would hang the worker for good.
      {"fifo", dir / "fifo", std::unexpected(std::string(kNotRegularFileText))},
      {"device", "/dev/zero", std::unexpected(std::string(kNotRegularFileText))},
      {"under a file", dir / "text" / "x", std::unexpected(system_error_text(ENOTDIR))},
  };
  for (const auto& c : cases) EXPECT_EQ(read_text_file(c.path), c.want) << c.name;
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
}

TEST(ReadTextFile, RefusesInvalidUtf8) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"lone continuation byte", "ab\x80"},
      {"overlong slash", "\xC0\xAF"},
      {"truncated three-byte sequence", "x\xE2\x82"},
      {"UTF-16 surrogate", "\xED\xA0\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
      {"byte 0xFF", "\xFF"},
      {"Latin-1 text", "caf\xE9"},
  };
  for (const auto& [name, bytes] : cases) {
    write_bytes(dir / "bad", bytes);
    EXPECT_EQ(read_text_file(dir / "bad"), std::unexpected(std::string(kInvalidUtf8Text))) << name;
  }
}

TEST(ReadTextFile, RefusesFilesOverTheCapWithoutReadingThem) {
  TempDir dir;
  const fs::path big = dir / "big";
  write_bytes(big, "");
  // Sparse: costs no disk and no time, yet stat reports the full size.
  fs::resize_file(big, kMaxReadBytes + 1);
  EXPECT_EQ(read_text_file(big), std::unexpected(std::string(kTooLargeText)));
}

TEST(WriteFileAtomically, CreatesAndReplacesWholeFilesLeavingNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "list.json";
  ASSERT_TRUE(write_file_atomically(target, "a longer first content"));
  EXPECT_EQ(read_bytes(target), "a longer first content");
  ASSERT_TRUE(write_file_atomically(target, "short"));
  EXPECT_EQ(read_bytes(target), "short");
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read_bytes(target), "");
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"list.json"});
}

TEST(WriteFileAtomically, GivesNewFilesTheUsualModeAndKeepsTheModeOfAReplacedFile) {
  TempDir dir;
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(dir / "new.json", "x"));
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "new.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  const fs::path target = dir / "config.json";
  write_bytes(target, "old");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteFileAtomically, WritesThroughSymbolicLinksAndKeepsThem) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_bytes(dir / "real" / "target.json", "old");
  fs::create_symlink("real/target.json", dir / "relative-link");
  fs::create_symlink(dir / "relative-link", dir / "link-to-link");
  fs::create_symlink(dir / "real" / "not-yet.json", dir / "dangling");

  ASSERT_TRUE(write_file_atomically(dir / "link-to-link", "through two links"));
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-link"));
  EXPECT_TRUE(fs::is_symlink(dir / "relative-link"));
  EXPECT_EQ(read_bytes(dir / "real" / "target.json"), "through two links");

  ASSERT_TRUE(write_file_atomically(dir / "dangling", "created at the target"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(read_bytes(dir / "real" / "not-yet.json"), "created at the target");
  EXPECT_EQ(entry_names(dir / "real"), (std::vector<std::string>{"not-yet.json", "target.json"}));
}

TEST(WriteFileAtomically, RefusesWhatAPlainWriteWouldRefuseAndChangesNothing) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  write_bytes(dir / "file", "kept");

  struct Case {
    std::string name;
    fs::path path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing folder", dir / "no-such-folder" / "list.json", system_error_text(ENOENT)},
      {"folder", dir / "folder", system_error_text(EISDIR)},
      {"fifo", dir / "fifo", std::string(kNotRegularFileText)},
      {"link loop", dir / "loop-a", system_error_text(ELOOP)},
      {"file used as a folder", dir / "file" / "list.json", system_error_text(ENOTDIR)},
      {"web address", "https://example.com/list.json", system_error_text(ENOENT)},
      {"empty path", "", system_error_text(ENOENT)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_file_atomically(c.path, "new"), std::unexpected(c.error)) << c.name;
  }
  EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
  EXPECT_EQ(read_bytes(dir / "file"), "kept");
  EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{"fifo", "file", "folder", "loop-a", "loop-b"}));
}

TEST(WriteFileAtomically, RefusesAReadOnlyFile) {
  TempDir dir;
  const fs::path target = dir / "locked.json";
  write_bytes(target, "kept");
  ::chmod(target.c_str(), 0444);
  // Root may write any file; the refusal is checked under an ordinary identity.
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chmod(dir.path().c_str(), 0777);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  const int status = exit_status_of_child([&] {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    return write_file_atomically(target, "new") == std::unexpected(system_error_text(EACCES)) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_bytes(target), "kept");
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"locked.json"});
}

TEST(WriteFileAtomically, WritesInPlaceWhenOnlyTheFileMayBeWritten) {
  TempDir dir;
  const fs::path folder = dir / "shared";
  fs::create_directory(folder);
  const fs::path target = folder / "set.json";
  write_bytes(target, "old content that is longer");
  const bool root = ::geteuid() == 0;
  if (root) {
    ::chmod(dir.path().c_str(), 0777);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    ::chmod(target.c_str(), 0644);
  }
  // The folder takes no new entries, so no temporary file; the save must still happen.
  ::chmod(folder.c_str(), 0555);
  const int status = exit_status_of_child([&] {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    return write_file_atomically(target, "new") ? 0 : 1;
  });
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_bytes(target), "new");
  EXPECT_EQ(entry_names(folder), std::vector<std::string>{"set.json"});
}

TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne) {
  TempDir dir;
  const fs::path target = dir / "autosave.json";
  write_bytes(target, "old whole record");
  // A file-size limit makes the write fail halfway, as a full disk would.
  const int status = exit_status_of_child([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const auto result = write_file_atomically(target, std::string(10000, 'x'));
    return result == std::unexpected(system_error_text(EFBIG)) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_bytes(target), "old whole record");
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"autosave.json"});
}

// A temporary names its target within the file-name limit, however long the target's name,
// and the next good write of that target clears what a killed one left.
TEST(WriteFileAtomically, ClearsTheStaleTemporariesOfItsTargetEvenWithTheLongestName) {
  TempDir dir;
  const std::string name = std::string(250, 'n') + ".json";
  const fs::path target = dir / name;
  // Killed by the file-size limit in the middle of its temporary, as by a crash.
  const int killed = exit_status_of_child([&] {
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    (void)write_file_atomically(target, std::string(10000, 'x'));
    return 1;
  });
  ASSERT_EQ(killed, 100 + SIGXFSZ);
  const std::vector<std::string> left = entry_names(dir.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].starts_with(".tarvelo-" + name.substr(0, 200))) << left[0];
  EXPECT_LE(left[0].size(), 255u);

  EXPECT_TRUE(write_file_atomically(target, "fresh"));
  // Too young to be known dead: another writer may still be at it.
  EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{left[0], name}));
  const fs::path stale = dir / left[0];
  fs::last_write_time(stale, fs::last_write_time(stale) - std::chrono::minutes(2));
  EXPECT_TRUE(write_file_atomically(target, "whole"));
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{name});
  EXPECT_EQ(read_bytes(target), "whole");
}

TEST(PathExistsAndRemoveFile, FollowLinksAndNeverRemoveFolders) {
  TempDir dir;
  write_bytes(dir / "file", "x");
  fs::create_directory(dir / "empty-folder");
  fs::create_symlink(dir / "gone", dir / "dangling");

  EXPECT_TRUE(path_exists(dir / "file"));
  EXPECT_TRUE(path_exists(dir / "empty-folder"));
  EXPECT_FALSE(path_exists(dir / "dangling"));
  EXPECT_FALSE(path_exists(dir / "missing"));

  EXPECT_EQ(remove_file(dir / "empty-folder"), std::unexpected(system_error_text(EISDIR)));
  EXPECT_TRUE(fs::is_directory(dir / "empty-folder"));
  EXPECT_EQ(remove_file(dir / "missing"), std::unexpected(system_error_text(ENOENT)));
  EXPECT_TRUE(remove_file(dir / "file"));
  EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST(CreateFolders, CreatesParentsAndAcceptsAnExistingFolder) {
  TempDir dir;
  const fs::path nested = dir / "a" / "b" / "com.tarvelo.app";
  EXPECT_TRUE(create_folders(nested));
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(create_folders(nested));

  write_bytes(dir / "plain-file", "x");
  const auto blocked = create_folders(dir / "plain-file" / "com.tarvelo.app");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), system_error_text(ENOTDIR));
}

}  // namespace
}  // namespace tarvelo
