#include "commands/safe_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/utc_time.h"
#include "core/system_error.h"
#include "core/write_all.h"
#include "models/utf8_text.h"

namespace tarvelo {
namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> os_error(int errnum) { return std::unexpected(system_error_text(errnum)); }

// Closes on every path out, so no early return leaks a descriptor.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closing can report a write-back failure (NFS, quotas); it counts as a failed write.
  int close_checked() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

std::expected<void, std::string> sync_and_close(Fd& fd) {
  if (::fsync(fd.get()) != 0) return os_error(errno);
  if (const int err = fd.close_checked()) return os_error(err);
  return {};
}

// Makes the rename itself durable. File systems that cannot sync a folder say EINVAL.
std::expected<void, std::string> sync_folder(const fs::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return os_error(errno);
  if (::fsync(dir.get()) != 0 && errno != EINVAL) return os_error(errno);
  return {};
}

// Temporaries carry their target's name, cut to fit the file-name limit, so that those a killed
// save left behind can be told from those of other files: ".tarvelo-NAME.<16 hex>.tmp".
constexpr std::string_view kTemporaryStart = ".tarvelo-";
constexpr std::string_view kTemporaryEnd = ".tmp";
constexpr std::size_t kTemporaryRandomDigits = 16;
constexpr std::size_t kNameMax = 255;
constexpr std::size_t kTemporaryNameRoom =
    kNameMax - kTemporaryStart.size() - 1 - kTemporaryRandomDigits - kTemporaryEnd.size();
// A temporary this old belongs to no save still running: even a slow disk writes a file in less.
constexpr auto kStaleTemporaryAge = std::chrono::minutes(1);

// Every temporary of `target_name` starts with this.
std::string temporary_prefix(const std::string& target_name) {
  return std::string(kTemporaryStart) + target_name.substr(0, kTemporaryNameRoom) + ".";
}

bool is_temporary_of(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTemporaryRandomDigits + kTemporaryEnd.size()) return false;
  if (!name.starts_with(prefix) || !name.ends_with(kTemporaryEnd)) return false;
  return name.substr(prefix.size(), kTemporaryRandomDigits).find_first_not_of("0123456789abcdef") ==
         std::string_view::npos;
}

// Fresh kernel randomness for every name: a generator's state would be copied by a fork, and
// two processes would then race for the same names. At most 16 digits.
std::string random_hex(std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != sizeof bits)
    bits = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(std::random_device{}());
  for (std::size_t i = 0; i < digits; ++i, bits >>= 4) hex += kHex[bits & 0xf];
  return hex;
}

std::string temporary_name(const std::string& prefix) {
  return prefix + random_hex(kTemporaryRandomDigits) + std::string(kTemporaryEnd);
}

// Created with 0666 so the umask decides the mode of a new file, as for a plain write. The
// error is the errno value.
std::expected<std::pair<fs::path, int>, int> create_temporary(const fs::path& folder, const std::string& prefix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = folder / temporary_name(prefix);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{std::move(candidate), fd};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// A save killed before its rename leaves its temporary behind, and nothing else would ever
// remove it: the next save of the same file does, once it is old enough to belong to no save
// still running. Best effort: the save itself has already succeeded.
void remove_stale_temporaries(const fs::path& folder, const std::string& prefix) {
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
  if (!dir) return;
  const auto cutoff = std::chrono::system_clock::now() - kStaleTemporaryAge;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (!is_temporary_of(entry->d_name, prefix)) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
    if (modified < cutoff) ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
  }
}

// Backups of saves in place: "NAME.<UTC time>.<8 hex>.old", the target's name cut so the whole
// stays within the file-name limit.
constexpr std::string_view kBackupEnd = ".old";
constexpr std::size_t kBackupNameRoom = 200;

std::mutex in_place_backups_mutex;
InPlaceBackups in_place_backups_setting;

InPlaceBackups current_in_place_backups() {
  const std::lock_guard lock(in_place_backups_mutex);
  return in_place_backups_setting;
}

fs::path backup_path(const fs::path& folder, const fs::path& target) {
  return folder /
         (target.filename().string().substr(0, kBackupNameRoom) + "." +
          format_utc_compact(std::chrono::system_clock::now()) + "." + random_hex(8) + std::string(kBackupEnd));
}

// Writes `bytes` over the whole file from its start, cuts what lies past them and syncs. The
// error is the errno value.
int overwrite(int fd, std::string_view bytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return errno;
  if (const int err = write_all(fd, bytes)) return err;
  if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) return errno;
  return ::fsync(fd) == 0 ? 0 : errno;
}

int overwrite(const fs::path& target, std::string_view bytes) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return errno;
  if (const int err = overwrite(fd.get(), bytes)) return err;
  return fd.close_checked();
}

// Writes the new bytes over the file itself. The reservation comes first, so a full disk is
// met before any byte changes; the backup covers the rest (a kill, an I/O error, a file system
// that reserves nothing), and a failure writes the old bytes back.
std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes) {
  const InPlaceBackups backups = current_in_place_backups();
  // With nowhere to keep the old bytes, a failure or a kill would tear the only copy.
  if (backups.folder.empty()) return os_error(EACCES);
  auto log = [&](std::string_view level, std::string_view message, const std::string& details) {
    if (backups.log) backups.log(level, std::string(message) + target.string(), details);
  };
  // Read and write: where the file system cannot reserve, glibc's stand-in reads the file to
  // find the blocks it must fill, and fails on a descriptor that may only write.
  Fd fd(::open(target.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return os_error(errno);
  auto old = read_file_bytes(target);
  if (!old) return std::unexpected(std::move(old.error()));
  if (auto made = create_folders(backups.folder); !made) return made;
  const fs::path backup = backup_path(backups.folder, target);
  if (auto copied = write_file_atomically(backup, *old); !copied) return copied;
  // From here on a kill leaves this line naming the backup, which is whole and synced.
  log("WARN", "Saving in place, as its folder takes no new file: ",
      "the old content is kept at " + backup.string() + " until the new one is synced");

  int err = 0;
  // glibc writes zeros where the file system cannot reserve; one that can do neither
  // (EOPNOTSUPP) is written unreserved, the backup still standing by.
  if (!bytes.empty()) {
    err = ::posix_fallocate(fd.get(), 0, static_cast<off_t>(bytes.size()));
    if (err == EOPNOTSUPP) err = 0;
  }
  if (err == 0) err = overwrite(fd.get(), bytes);
  if (err == 0) err = fd.close_checked();
  if (err == 0) {
    ::unlink(backup.c_str());
    log("INFO", "Saved in place: ", "the backup " + backup.string() + " is removed");
    return {};
  }
  // A failed reservation may have grown the file with zeros; writing the old bytes back cuts them.
  if (overwrite(target, *old) != 0) {
    const std::string kept = "the old content is kept at " + backup.string();
    log("ERROR", "Not saved in place, nor written back: ", system_error_text(err) + "; " + kept);
    return std::unexpected(system_error_text(err) + "; " + kept);
  }
  ::unlink(backup.c_str());
  log("WARN", "Not saved in place: ", system_error_text(err) + "; the old content is back and its backup removed");
  return os_error(err);
}

}  // namespace

std::string whole_mib_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  return std::to_string(bytes / kMiB + (bytes % kMiB != 0 ? 1 : 0)) + " MiB";
}

std::string too_large_to_save_text(std::size_t bytes) {
  return "File too large to save: it would be " + whole_mib_text(bytes) + ", and a file over " +
         whole_mib_text(kMaxFileBytes) + " could not be opened again; nothing was written";
}

std::expected<fs::path, std::string> final_target(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    for (;;) {
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0) return os_error(errno);
      if (static_cast<std::size_t>(n) < link.size()) {
        link.resize(static_cast<std::size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    const fs::path next(link);
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return os_error(ELOOP);
}

bool is_resource_refusal(int errnum) { return errnum == EMFILE || errnum == ENFILE || errnum == ENOMEM; }

bool is_resource_refusal(std::string_view error_text) {
  for (const int errnum : {EMFILE, ENFILE, ENOMEM})
    if (error_text == system_error_text(errnum)) return true;
  return false;
}

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<bool, std::string> file_presence(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return os_error(errno);
}

std::expected<std::string, std::string> read_file_bytes(const fs::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFileText));
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return std::unexpected(std::string(kTooLargeText));

  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  // The size can change while we read: grow as needed, but never past the cap.
  for (;;) {
    if (used == text.size()) {
      if (text.size() > kMaxFileBytes) return std::unexpected(std::string(kTooLargeText));
      text.resize(std::min(text.size() * 2, kMaxFileBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxFileBytes) return std::unexpected(std::string(kTooLargeText));
  text.resize(used);
  return text;
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto text = read_file_bytes(path);
  if (text && !is_valid_utf8(*text)) return std::unexpected(std::string(kInvalidUtf8Text));
  return text;
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes) {
  if (bytes.size() > kMaxFileBytes) return std::unexpected(too_large_to_save_text(bytes.size()));
  if (path.empty()) return os_error(ENOENT);
  auto target = final_target(path);
  if (!target) return std::unexpected(std::move(target.error()));

  struct stat existing;
  bool replacing = false;
  if (::stat(target->c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return os_error(EISDIR);
    if (!S_ISREG(existing.st_mode)) return std::unexpected(std::string(kNotRegularFileText));
    // A rename would replace a file the caller may not write; ask the system as a plain
    // write would, so a read-only file is refused with its own error.
    Fd probe(::open(target->c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!probe.ok()) return os_error(errno);
    replacing = true;
  } else if (errno != ENOENT) {
    return os_error(errno);
  }

  fs::path folder = target->parent_path();
  if (folder.empty()) folder = ".";
  const std::string prefix = temporary_prefix(target->filename().string());
  auto temporary = create_temporary(folder, prefix);
  if (!temporary) {
    if (replacing && temporary.error() == EACCES) return write_in_place(*target, bytes);
    // The target is there, so its folder is too: "no such file" here comes from a folder that
    // makes no new entries (/proc), and would tell the caller that their file is missing. The
    // file cannot be replaced, which a plain write there reports as a refusal.
    if (replacing && temporary.error() == ENOENT) return os_error(EACCES);
    return os_error(temporary.error());
  }
  const fs::path temp_path = temporary->first;
  Fd fd(temporary->second);

  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    ::unlink(temp_path.c_str());
    return std::unexpected(std::move(text));
  };

  if (replacing) {
    // Keep the file's mode and, where allowed, its owner: a save must not change who may read it.
    ::fchmod(fd.get(), existing.st_mode & 07777);
    if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
      (void)::fchown(fd.get(), existing.st_uid, existing.st_gid);
  }
  if (const int err = write_all(fd.get(), bytes)) return fail(system_error_text(err));
  if (auto synced = sync_and_close(fd); !synced) return fail(synced.error());
  if (::rename(temp_path.c_str(), target->c_str()) != 0) return fail(system_error_text(errno));
  auto synced = sync_folder(folder);
  remove_stale_temporaries(folder, prefix);
  return synced;
}

void set_in_place_backups(InPlaceBackups backups) {
  const std::lock_guard lock(in_place_backups_mutex);
  in_place_backups_setting = std::move(backups);
}

std::vector<fs::path> leftover_in_place_backups(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with('.') || !name.ends_with(kBackupEnd) || !entry.is_regular_file(ec)) continue;
    found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::expected<void, std::string> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return os_error(errno);
  return {};
}

std::expected<void, std::string> create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return std::unexpected(system_error_text(ec.value()));
  return {};
}

}  // namespace tarvelo
