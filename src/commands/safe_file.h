#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// Whole-file reads and writes for the files the user's work lives in. Error texts are the
// system's own ("No such file or directory"), so callers can pass them on as they come.

// Reads refuse anything bigger, so a worker never tries to hold an arbitrary file in memory; and
// writes refuse to make anything bigger, so whatever a save accepts opens again.
inline constexpr std::size_t kMaxFileBytes = std::size_t{256} * 1024 * 1024;

inline constexpr std::string_view kNotRegularFileText = "Not a regular file";
inline constexpr std::string_view kTooLargeText = "File too large (more than 256 MiB)";
inline constexpr std::string_view kInvalidUtf8Text = "File is not valid UTF-8";

// A size in MiB, rounded up to a whole one: "257 MiB".
std::string whole_mib_text(std::size_t bytes);

// "File too large to save: it would be 257 MiB, and a file over 256 MiB could not be opened
// again; nothing was written", for `bytes` over kMaxFileBytes.
std::string too_large_to_save_text(std::size_t bytes);

// Whether the system refused for want of what it needs to serve a call (descriptors, of the
// process or of the whole system, or memory) rather than finding the file wanting: a refusal
// that passes, which a listing must not answer as if nothing were there. By errno value, or by
// the system's text that the reads here answer.
bool is_resource_refusal(int errnum);
bool is_resource_refusal(std::string_view error_text);

// Where a listing tells of such a refusal (the session log): what could not be done, and the
// path with the system's text.
using RefusalLog = std::function<void(std::string_view message, std::string_view details)>;

// The metadata query behind every existence test: follows symbolic links, so a dangling link
// does not exist; any failure (missing, access refused) counts as absent.
bool path_exists(const std::filesystem::path& path);

// Whether the path names something, following symbolic links. Only "no such file" is absence (a
// dangling link too); any other failure, such as a folder that may not be searched or a loop of
// links, is the system's text: a file that is there but out of reach must not pass for none.
std::expected<bool, std::string> file_presence(const std::filesystem::path& path);

// Follows a chain of symbolic links to the file that a plain write would have changed.
// Stops at the first name that is not a link, including one that does not exist yet.
std::expected<std::filesystem::path, std::string> final_target(std::filesystem::path path);

// Reads a whole regular file of at most kMaxFileBytes. A FIFO, a device or a folder is refused
// without blocking.
std::expected<std::string, std::string> read_file_bytes(const std::filesystem::path& path);

// Reads a whole regular file of at most kMaxFileBytes that holds valid UTF-8. A FIFO, a device
// or a folder is refused without blocking.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// Refuses content over kMaxFileBytes, touching nothing, with too_large_to_save_text.
// Replaces the file's whole content so that, whatever happens, the path holds either the old
// content or the new, never a part: the bytes go to a temporary file in the same folder, which
// is synced and renamed over the target, and the folder is synced. A symbolic link keeps
// pointing where it did: its target is replaced. Temporaries of the same target that a killed
// save left behind, a minute old or more, are removed after a successful write. A target the caller may not write
// (read-only, a folder, not a regular file) is refused as a plain write would refuse it. The folder must exist; none is
// created.
// Where the folder takes no new file but the file may be written (a shared folder of another
// user), the file is written in place, guarded by the backups set below: the old content
// is copied there and the new size reserved before the first byte changes, and on a failure
// the old content is written back. The path then holds the old content or the new one, or the
// old one is in a backup that a session-log line names. Without a place for backups, or where
// the backup cannot be made, the file is left untouched and the folder's refusal (or
// the backup's error) is the answer.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Where saves in place keep the old content until the new one is synced, and how they tell the
// session log (level "INFO", "WARN" or "ERROR"; a message; details). Set once at start-up,
// before the first command; an empty folder (the default) refuses every save in place.
struct InPlaceBackups {
  std::filesystem::path folder;
  std::function<void(std::string_view level, std::string_view message, std::string_view details)> log;
};
void set_in_place_backups(InPlaceBackups backups);

// The backups that saves in place left in `folder`: those of saves killed before their new
// content was synced, or unable to write the old content back. Sorted by name (the target's
// name, then the time of the save).
std::vector<std::filesystem::path> leftover_in_place_backups(const std::filesystem::path& folder);

// Removes one file (never a folder, even an empty one).
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// Creates the folder and every missing parent; an existing folder is no error.
std::expected<void, std::string> create_folders(const std::filesystem::path& path);

}  // namespace tarvelo
