/*
 * Runs the whole-file reads, the saves and the small path helpers against real files in temporary
 * folders, and compares both contents and error texts. Saves are judged by three things together:
 * what the call answers, what the target holds afterwards, and which names are left in the folder,
 * so that a stray temporary or backup shows. Whatever would change the test process for good, such
 * as a dropped identity, a file-size limit or a fatal signal, happens in a forked child. Saves in
 * place go through SharedFolder, whose child sends its log lines and its answer back over a pipe;
 * SmallDisk adds a file system small enough to fill.
 */
#include "commands/safe_file.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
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
using testing_support::exit_status_of_child;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

TEST(ReadTextFile, ReadsWholeFilesAndRefusesWhatIsNotOne) {
  TempDir dir;
  // An empty file still gets a buffer of one byte (st_size + 1), so the first read returns 0 at
  // once and the text is cut to nothing.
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
  // The whole expected value is compared, so a case fails on wrong text, on a wrong error and on
  // success where a refusal was due.
  for (const auto& c : cases) EXPECT_EQ(read_text_file(c.path), c.want) << c.name;
  // The cases above compare system_error_text with itself and would pass whatever wording it gave;
  // this line pins the wording.
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory");
}

TEST(ReadTextFile, RefusesInvalidUtf8) {
  TempDir dir;
  // Each entry breaks a different rule of UTF-8. C0 AF would decode to 2F, a slash that fits in
  // one byte; E2 announces three bytes but only two are there; ED A0 80 would be U+D800; F4 90 80
  // 80 would be U+110000, one past the last code point.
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
  // The file has to exist before resize_file can grow it.
  write_bytes(big, "");
  // Sparse: costs no disk and no time, yet stat reports the full size.
  fs::resize_file(big, kMaxFileBytes + 1);
  // One byte over the cap is the smallest size refused. read_file_bytes compares st_size with the
  // cap before it sizes its buffer, so no 256 MiB are allocated here.
  EXPECT_EQ(read_text_file(big), std::unexpected(std::string(kTooLargeText)));
}

TEST(WriteFileAtomically, CreatesAndReplacesWholeFilesLeavingNoTemporaryFile) {
  TempDir dir;
  const fs::path target = dir / "list.json";
  ASSERT_TRUE(write_file_atomically(target, "a longer first content"));
  EXPECT_EQ(read_bytes(target), "a longer first content");
  // Shorter than the content before it: bytes written over the old file without a cut would leave
  // the old tail showing.
  ASSERT_TRUE(write_file_atomically(target, "short"));
  EXPECT_EQ(read_bytes(target), "short");
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read_bytes(target), "");
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"list.json"});
}

TEST(WriteFileAtomically, GivesNewFilesTheUsualModeAndKeepsTheModeOfAReplacedFile) {
  TempDir dir;
  // The umask belongs to the whole process, so it is fixed only around this one save. A new file
  // is opened with 0666, and 0666 without 022 gives the 0644 expected below.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(write_file_atomically(dir / "new.json", "x"));
  ::umask(mask);
  EXPECT_EQ(fs::status(dir / "new.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  const fs::path target = dir / "config.json";
  write_bytes(target, "old");
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so it shows
  // that the mode was copied from the replaced file. The copy is made with fchmod, which the umask
  // does not touch.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_file_atomically(target, "new"));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(WriteFileAtomically, WritesThroughSymbolicLinksAndKeepsThem) {
  TempDir dir;
  fs::create_directory(dir / "real");
  write_bytes(dir / "real" / "target.json", "old");
  // A relative link counts from the folder that holds the link, not from the working directory;
  // final_target joins it to the link's parent path.
  fs::create_symlink("real/target.json", dir / "relative-link");
  fs::create_symlink(dir / "relative-link", dir / "link-to-link");
  // The chain ends at a name that does not exist yet. lstat fails there, final_target returns that
  // name, and the save creates it.
  fs::create_symlink(dir / "real" / "not-yet.json", dir / "dangling");

  ASSERT_TRUE(write_file_atomically(dir / "link-to-link", "through two links"));
  EXPECT_TRUE(fs::is_symlink(dir / "link-to-link"));
  EXPECT_TRUE(fs::is_symlink(dir / "relative-link"));
  EXPECT_EQ(read_bytes(dir / "real" / "target.json"), "through two links");

  ASSERT_TRUE(write_file_atomically(dir / "dangling", "created at the target"));
  EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
  EXPECT_EQ(read_bytes(dir / "real" / "not-yet.json"), "created at the target");
  // Temporaries are made beside the final target, not beside the link, so this is the folder where
  // a leftover would be.
  EXPECT_EQ(entry_names(dir / "real"), (std::vector<std::string>{"not-yet.json", "target.json"}));
}

TEST(WriteFileAtomically, RefusesWhatAPlainWriteWouldRefuseAndChangesNothing) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The two links point at each other, so final_target never meets a plain name and gives up with
  // ELOOP after 40 hops.
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  write_bytes(dir / "file", "kept");

  struct Case {
    std::string name;
    fs::path path;
    std::string error;
  };
  // The refusals come from different steps. The empty path is turned away first and the loop while
  // links are followed; the folder, the FIFO and the file used as a folder fail at the stat of the
  // target. For the missing folder and the web address that stat only says the file is new, and
  // creating the temporary fails; the web address is just a relative path whose first folder is
  // named "https:".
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
  // The full listing also shows that both looping links are still there and that no temporary was
  // left.
  EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{"fifo", "file", "folder", "loop-a", "loop-b"}));
}

TEST(WriteFileAtomically, RefusesAReadOnlyFile) {
  TempDir dir;
  const fs::path target = dir / "locked.json";
  write_bytes(target, "kept");
  ::chmod(target.c_str(), 0444);
  // Root may write any file; the refusal is checked under an ordinary identity.
  const bool root = ::geteuid() == 0;
  // The folder is opened to everyone and the file given to user 65534, so only the file's own mode
  // 0444 stands in the way. A bare rename would succeed here, which is what the write probe in
  // write_file_atomically must prevent.
  if (root) {
    ::chmod(dir.path().c_str(), 0777);
    ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
  }
  const int status = exit_status_of_child([&] {
    // The group goes first: once the user is no longer root, setgid would be refused. Status 2
    // means the identity could not be changed, 1 a wrong answer from the save.
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
    return write_file_atomically(target, "new") == std::unexpected(system_error_text(EACCES)) ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_bytes(target), "kept");
  EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"locked.json"});
}

// A folder that takes no new file from the writer, holding a file the writer may write
// ("shared/set.json"), and a data folder of the writer's own for backups ("data"). Run as root,
// the writer is user 65534 and the folder root's; otherwise the folder is made read-only.
class SharedFolder {
 public:
  static constexpr uid_t kWriter = 65534;

  // The outer folder gets 0755 so that the writer can pass through it to the target and the data
  // folder.
  explicit SharedFolder(const std::string& old_bytes) {
    ::chmod(dir_.path().c_str(), 0755);
    fs::create_directory(shared());
    fs::create_directory(data());
    write_bytes(target(), old_bytes);
    if (root_) {
      // Only the file and the data folder go to the writer. The shared folder stays root's, so
      // creating a temporary in it fails with EACCES, the one error that leads a save to
      // write_in_place.
      for (const auto& path : {target(), data()}) EXPECT_EQ(::chown(path.c_str(), kWriter, kWriter), 0);
      ::chmod(target().c_str(), 0644);
    } else {
      ::chmod(shared().c_str(), 0555);
    }
  }
  // This body runs before dir_ is destroyed. While the folder is 0555, an ordinary owner could not
  // remove the entries in it.
  ~SharedFolder() { ::chmod(shared().c_str(), 0755); }
  SharedFolder(const SharedFolder&) = delete;
  SharedFolder& operator=(const SharedFolder&) = delete;

  fs::path shared() const { return dir_ / "shared"; }
  fs::path target() const { return shared() / "set.json"; }
  fs::path data() const { return dir_ / "data"; }
  // Not created by the constructor: write_in_place makes it through create_folders, under the
  // writer's identity.
  fs::path backups() const { return data() / "in-place-backups"; }
  // The folder is writable by its owner, and root may write anything: this folder, owned by
  // root, is one the writer may not.
  fs::path folder_of_root() const { return dir_ / "root-only"; }

  // What the writer's save answered ("" for success), after the session-log lines it wrote
  // ("LEVEL message - details").
  struct Outcome {
    std::vector<std::string> log;
    std::string answer;
  };

  // Saves `bytes` over the target in a child process under the writer's identity, with its
  // backups in `backups` (none when empty).
  Outcome save(std::string_view bytes, const fs::path& backups) const {
    int out[2];
    if (::pipe(out) != 0) return {{}, "no pipe"};
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it neither runs the exit handlers inherited from the test
    // process nor flushes a second copy of its buffered output.
    if (pid == 0) {
      ::close(out[0]);
      if (root_ && (::setgid(kWriter) != 0 || ::setuid(kWriter) != 0)) ::_exit(2);
      // One message is one line. The answer is marked with "= ", which no log line starts with, as
      // those begin with their level.
      auto send = [&](std::string line) {
        line += '\n';
        (void)::write(out[1], line.data(), line.size());
      };
      // Set after the fork, so the backups' folder and the log exist in the child only and the
      // test process keeps its default.
      set_in_place_backups({backups, [&](std::string_view level, std::string_view message, std::string_view details) {
                              send(std::string(level) + " " + std::string(message) + " - " + std::string(details));
                            }});
      const auto written = write_file_atomically(target(), bytes);
      send("= " + (written ? std::string() : written.error()));
      ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char chunk[4096];
    // Reading ends when the last write end is closed, which is why the parent closes its own
    // first. It reads before it waits for the child: a child blocked on a full pipe would never
    // exit.
    for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    Outcome outcome;
    // For example, "WARN a - b" and "= " on two lines give one log entry and an empty answer,
    // which stands for success.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = text.substr(start, end - start);
      if (line.starts_with("= "))
        outcome.answer = line.substr(2);
      else
        outcome.log.push_back(line);
    }
    return outcome;
  }

  bool root() const { return root_; }

 private:
  TempDir dir_;
  bool root_ = ::geteuid() == 0;
};

// A small tmpfs of its own at `where`, unmounted when the test ends; mounting needs root.
class SmallDisk {
 public:
  // The owner decides who may create files at the top of the disk, since its mode is 0755: root
  // for the shared folder, the writer for the data folder.
  SmallDisk(fs::path where, const std::string& size, uid_t owner) : where_(std::move(where)) {
    fs::create_directories(where_);
    const std::string options = "size=" + size + ",mode=0755,uid=" + std::to_string(owner);
    // The error text doubles as the mark that nothing was mounted, so the destructor then leaves
    // the folder alone.
    if (::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) != 0) error_ = system_error_text(errno);
  }
  // A SmallDisk must be declared after the SharedFolder it covers, so that it is unmounted before
  // the folders under it are cleaned up. MNT_DETACH takes the mount out of the tree even if
  // something still uses it.
  ~SmallDisk() {
    if (error_.empty()) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  // Why the disk could not be had, or "".
  const std::string& error() const { return error_; }

 private:
  fs::path where_;
  std::string error_;
};

TEST(WriteFileAtomically, WritesInPlaceWhereOnlyTheFileMayBeWrittenAndDropsTheBackupOnceSynced) {
  const std::string old_bytes = "old content of middling length";
  // Against 30 old bytes, these are a shorter, a longer and an empty content. The shorter one
  // needs the ftruncate in overwrite, as reserving space never shrinks a file; the empty one skips
  // the reservation, because posix_fallocate refuses a length of zero.
  for (const std::string& bytes : {std::string("short"), std::string(100000, 'n'), std::string()}) {
    SharedFolder folder(old_bytes);
    const auto outcome = folder.save(bytes, folder.backups());
    EXPECT_EQ(outcome.answer, "");
    EXPECT_EQ(read_bytes(folder.target()), bytes);
    EXPECT_EQ(entry_names(folder.shared()), std::vector<std::string>{"set.json"});
    EXPECT_TRUE(entry_names(folder.backups()).empty());
    // Before the first byte changed, the log named the backup; once synced, it was removed.
    ASSERT_EQ(outcome.log.size(), 2u);
    // Only the start can be compared: the backup's name goes on with the time and random digits.
    EXPECT_TRUE(outcome.log[0].starts_with(
        "WARN Saving in place, as its folder takes no new file: " + folder.target().string() +
        " - the old content is kept at " + (folder.backups() / "set.json.").string()))
        << outcome.log[0];
    EXPECT_TRUE(outcome.log[1].starts_with("INFO Saved in place: ")) << outcome.log[1];
  }
}

// The old code truncated the file first, and a full disk left a part of the new content.
TEST(WriteFileAtomically, AFullDiskLeavesTheFileInPlaceAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "a small disk of its own is a tmpfs, which only root may mount";
  const std::string old_bytes(20000, 'o');
  for (const bool data_full : {false, true}) {
    SCOPED_TRACE(data_full ? "the data folder's disk is full" : "the target's disk is full");
    SharedFolder folder(old_bytes);
    // 48 KiB hold the old 20 000 bytes but not the new 100 000: the reservation fails. 8 KiB
    // cannot hold the backup: the write never starts.
    SmallDisk disk(data_full ? folder.data() : folder.shared(), data_full ? "8k" : "48k",
                   data_full ? SharedFolder::kWriter : 0);
    if (!disk.error().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error();
    // The mount hides the set.json that the SharedFolder constructor wrote, so the file is made
    // again on the small disk and given to the writer.
    if (!data_full) {
      write_bytes(folder.target(), old_bytes);
      ASSERT_EQ(::chown(folder.target().c_str(), SharedFolder::kWriter, SharedFolder::kWriter), 0);
    }

    const auto outcome = folder.save(std::string(100000, 'n'), folder.backups());
    // Both runs answer ENOSPC, by different routes: with the data folder full it comes from
    // writing the backup, otherwise from reserving the new size.
    EXPECT_EQ(outcome.answer, system_error_text(ENOSPC));
    const std::string left = read_bytes(folder.target());
    // Compared as a plain truth value, so a failure prints a size and not 20 000 characters.
    EXPECT_TRUE(left == old_bytes) << "the file holds " << left.size() << " bytes, not the old ones";
    if (fs::exists(folder.backups())) {
      EXPECT_TRUE(entry_names(folder.backups()).empty());
    }
    // The first log line is written only once the backup is whole, so a failed backup leaves the
    // log empty.
    if (data_full) {
      EXPECT_TRUE(outcome.log.empty());
    } else {
      ASSERT_EQ(outcome.log.size(), 2u);
      EXPECT_EQ(outcome.log[1], "WARN Not saved in place: " + folder.target().string() + " - " +
                                    system_error_text(ENOSPC) + "; the old content is back and its backup removed");
    }
  }
}

// Without a whole backup the write must not start: the answer is the reason, the file as it was.
TEST(WriteFileAtomically, WithNowhereToKeepTheOldContentASaveInPlaceLeavesTheFileUntouched) {
  const std::string old_bytes = "old content";
  // Both runs end in EACCES before the first log line. Without a folder write_in_place returns it
  // itself; with one, create_folders fails because the writer may not add to its parent.
  for (const bool backups_set : {false, true}) {
    SCOPED_TRACE(backups_set ? "a data folder the writer may not write" : "no backups' folder set");
    SharedFolder folder(old_bytes);
    fs::create_directory(folder.folder_of_root());
    if (!folder.root()) ::chmod(folder.folder_of_root().c_str(), 0555);
    const auto outcome =
        folder.save("new content", backups_set ? folder.folder_of_root() / "in-place-backups" : fs::path());
    ::chmod(folder.folder_of_root().c_str(), 0755);
    EXPECT_EQ(outcome.answer, system_error_text(EACCES));
    EXPECT_EQ(read_bytes(folder.target()), old_bytes);
    EXPECT_TRUE(outcome.log.empty());
  }
}

TEST(WriteFileAtomically, AFailedWriteKeepsTheOldFileAndRemovesTheTemporaryOne) {
  TempDir dir;
  const fs::path target = dir / "autosave.json";
  write_bytes(target, "old whole record");
  // A file-size limit makes the write fail halfway, as a full disk would.
  const int status = exit_status_of_child([&] {
    // By default SIGXFSZ would kill the child; ignored, it lets the write fail with EFBIG, so the
    // save lives to clean up after itself.
    std::signal(SIGXFSZ, SIG_IGN);
    // Both the soft and the hard limit are lowered, and an ordinary process cannot raise the hard
    // one again, so this has to happen in the child.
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
  // 250 letters and ".json" make 255 bytes, the longest file name allowed, so a temporary cannot
  // carry the name whole.
  const std::string name = std::string(250, 'n') + ".json";
  const fs::path target = dir / name;
  // Killed by the file-size limit in the middle of its temporary, as by a crash.
  const int killed = exit_status_of_child([&] {
    // SIGXFSZ keeps its default action here, unlike in the test above: the child dies inside the
    // write and its cleanup never runs.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    (void)write_file_atomically(target, std::string(10000, 'x'));
    return 1;
  });
  // The helper reports a child ended by a signal as 100 plus the signal's number; the 1 returned
  // above would mean that the save survived.
  ASSERT_EQ(killed, 100 + SIGXFSZ);
  const std::vector<std::string> left = entry_names(dir.path());
  ASSERT_EQ(left.size(), 1u);
  // The prefix has room for 225 bytes of the name: 255 less 9 for ".tarvelo-", 1 for the dot, 16
  // digits and 4 for ".tmp". Checking 200 leaves some slack, and the whole name comes to exactly
  // 255.
  EXPECT_TRUE(left[0].starts_with(".tarvelo-" + name.substr(0, 200))) << left[0];
  EXPECT_LE(left[0].size(), 255u);

  EXPECT_TRUE(write_file_atomically(target, "fresh"));
  // Too young to be known dead: another writer may still be at it.
  EXPECT_EQ(entry_names(dir.path()), (std::vector<std::string>{left[0], name}));
  const fs::path stale = dir / left[0];
  // Two minutes back puts the file past the one-minute age at which a temporary counts as
  // abandoned, without the test having to wait.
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
  // path_exists follows the link and finds nothing at its end, although the link itself is there.
  EXPECT_FALSE(path_exists(dir / "dangling"));
  EXPECT_FALSE(path_exists(dir / "missing"));

  // unlink refuses folders, and Linux reports that as EISDIR, even for an empty one.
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
  // The second call finds everything in place and must still succeed, as write_in_place calls
  // create_folders before each backup.
  EXPECT_TRUE(create_folders(nested));

  write_bytes(dir / "plain-file", "x");
  const auto blocked = create_folders(dir / "plain-file" / "com.tarvelo.app");
  // This must stop the test on success, because reading error() from a result that holds no error
  // is undefined.
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), system_error_text(ENOTDIR));
}

}  // namespace
}  // namespace tarvelo
