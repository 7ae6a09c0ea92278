#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_paths.h"

namespace tarvelo {

// The per-run session log: a seven-line header, then one line per entry, each also echoed to
// standard output under the same lock. Created once at start-up and shared for the whole run.
class LogSession {
 public:
  using Clock = std::chrono::system_clock;

  // Opens a new log in `log_dir` (created with its parents), named after the local start time.
  static std::expected<std::unique_ptr<LogSession>, std::string> open(const std::filesystem::path& log_dir,
                                                                      Clock::time_point start_time = Clock::now());
  ~LogSession();
  LogSession(const LogSession&) = delete;
  LogSession& operator=(const LogSession&) = delete;

  std::expected<void, std::string> write_entry(std::string_view level, std::string_view category,
                                               std::string_view message, std::optional<std::string_view> details,
                                               Clock::time_point now = Clock::now());

  // The path as text, the same form as in the header and the console line.
  const std::string& path_text() const { return path_text_; }
  Clock::time_point start_time() const { return start_time_; }

 private:
  LogSession(int fd, std::string path_text, Clock::time_point start_time)
      : fd_(fd), path_text_(std::move(path_text)), start_time_(start_time) {}

  int fd_;
  std::string path_text_;
  Clock::time_point start_time_;
  std::mutex mutex_;
  bool broken_ = false;  // set when a writer failed unexpectedly while holding the lock
};

// Opens the session log in the log folder of `folders`.
std::expected<std::unique_ptr<LogSession>, std::string> open_log_session(const AppFolders& folders);

// Pieces of the line format, exposed for tests.
std::string format_elapsed(std::chrono::milliseconds elapsed);
std::string escape_log_text(std::string_view text);
std::string log_file_name(LogSession::Clock::time_point start_time);

// The log commands: each writes one entry with its level.
std::expected<void, std::string> log_info(LogSession& log, std::string_view category, std::string_view message,
                                          std::optional<std::string_view> details);
std::expected<void, std::string> log_warning(LogSession& log, std::string_view category, std::string_view message,
                                             std::optional<std::string_view> details);
std::expected<void, std::string> log_error(LogSession& log, std::string_view category, std::string_view message,
                                           std::optional<std::string_view> details);
std::expected<void, std::string> log_action(LogSession& log, std::string_view category, std::string_view action,
                                            std::optional<std::string_view> details);

}  // namespace tarvelo
