#include "commands/safe_file.h"

#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unicode/utf8.h>

#include "lib/platform/system_error.h"
#include "lib/platform/write_all.h"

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

bool is_valid_utf8(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t length = static_cast<int64_t>(text.size());
  int64_t i = 0;
  while (i < length) {
    // Plain ASCII runs skip the decoder.
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

// Follows a chain of symbolic links to the file that a plain write would have changed.
// Stops at the first name that is not a link, including one that does not exist yet.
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

// Fresh kernel randomness for every name: a generator's state would be copied by a fork, and
// two processes would then race for the same names.
std::string temporary_name() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".tarvelo-";
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != sizeof bits)
    bits = static_cast<uint64_t>(::getpid()) << 32 ^ static_cast<uint64_t>(std::random_device{}());
  for (int i = 0; i < 16; ++i, bits >>= 4) name += kHex[bits & 0xf];
  return name + ".tmp";
}

// Created with 0666 so the umask decides the mode of a new file, as for a plain write. The
// error is the errno value.
std::expected<std::pair<fs::path, int>, int> create_temporary(const fs::path& folder) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = folder / temporary_name();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{std::move(candidate), fd};
    if (errno != EEXIST) return std::unexpected(errno);
  }
  return std::unexpected(EEXIST);
}

// Used only where the folder refuses new entries but the file itself may be written: the
// caller still gets its save, without the protection of the rename.
std::expected<void, std::string> write_in_place(const fs::path& target, std::string_view bytes) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return os_error(errno);
  if (const int err = write_all(fd.get(), bytes)) return os_error(err);
  return sync_and_close(fd);
}

}  // namespace

bool path_exists(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::expected<std::string, std::string> read_file_bytes(const fs::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.ok()) return os_error(errno);
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return os_error(errno);
  if (S_ISDIR(st.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string(kNotRegularFileText));
  if (static_cast<uint64_t>(st.st_size) > kMaxReadBytes) return std::unexpected(std::string(kTooLargeText));

  std::string text;
  text.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t used = 0;
  // The size can change while we read: grow as needed, but never past the cap.
  for (;;) {
    if (used == text.size()) {
      if (text.size() > kMaxReadBytes) return std::unexpected(std::string(kTooLargeText));
      text.resize(std::min(text.size() * 2, kMaxReadBytes + 1));
    }
    const ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxReadBytes) return std::unexpected(std::string(kTooLargeText));
  text.resize(used);
  return text;
}

std::expected<std::string, std::string> read_text_file(const fs::path& path) {
  auto text = read_file_bytes(path);
  if (text && !is_valid_utf8(*text)) return std::unexpected(std::string(kInvalidUtf8Text));
  return text;
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view bytes) {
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
  auto temporary = create_temporary(folder);
  if (!temporary) {
    if (replacing && temporary.error() == EACCES) return write_in_place(*target, bytes);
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
  return sync_folder(folder);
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
