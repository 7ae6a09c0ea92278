/*
 * Creates the log file of a run and appends one formatted line per entry, echoing it to the
 * console. LogSession::open prepares the folder, the file and the header; the four log commands
 * only add a level and pass on to write_entry. The line is built before the mutex is taken, and
 * the file write and the echo happen under it, so both outputs keep the same order. An exception
 * in that section marks the session broken, and later entries are refused.
 */
#include "app/log_session.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "core/app_paths.h"
#include "core/console.h"
#include "core/line_text.h"
#include "core/system_error.h"
#include "core/write_all.h"

namespace tarvelo {
namespace {

// Uses localtime_r with its own struct because write_entry formats times outside the lock, where
// several threads may be here at once.
std::tm local_tm(LogSession::Clock::time_point t) {
  std::time_t secs = LogSession::Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

// to_time_t truncates toward zero on some libraries; take the milliseconds that match the seconds shown.
int millis_of(LogSession::Clock::time_point t) {
  auto ms = std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  // For a time 1 ms before the epoch the remainder is -1, and adding 1000 gives 999, which belongs
  // to the floored second -1.
  return static_cast<int>(ms < 0 ? ms + 1000 : ms);
}

std::string format_local(LogSession::Clock::time_point t, const char* pattern, bool with_millis) {
  std::tm tm = local_tm(std::chrono::floor<std::chrono::seconds>(t));
  char buf[64];
  // strftime returns 0 when the text does not fit, which would give an empty string; the longest
  // pattern used here needs 19 characters for a four-digit year.
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  std::string out(buf, n);
  if (with_millis) {
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", millis_of(t));
    out += ms;
  }
  return out;
}

std::string rule() { return std::string(80, '='); }

}  // namespace

// Hours are not reduced to days: 93,784,005 ms is 93,784 s, which gives 26 h, 1563 % 60 = 3 min, 4
// s and 5 ms, printed as "26:03:04.005".
std::string format_elapsed(std::chrono::milliseconds elapsed) {
  const long long t = elapsed.count();
  const long long s = t / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", s / 3600, (s / 60) % 60, s % 60, t % 1000);
  return buf;
}

// The texts of an entry come from the page, and through it from overlay clients: none may end
// the line, start another or drive the terminal the echo is read on.
std::string escape_log_text(std::string_view text) { return escape_line_text(text); }

// The name is exact to the second only, so two starts in the same local second share a file.
std::string log_file_name(LogSession::Clock::time_point start_time) {
  return "trvl_log_" + format_local(start_time, "%Y%m%d%H%M%S", false) + ".log";
}

std::expected<std::unique_ptr<LogSession>, std::string> LogSession::open(const std::filesystem::path& log_dir,
                                                                         Clock::time_point start_time) {
  const std::string name = log_file_name(start_time);
  std::error_code ec;
  std::filesystem::create_directories(log_dir, ec);
  if (ec) return std::unexpected("Failed to create log directory: " + system_error_text(ec.value()));
  // Confirms that the path really is a directory even if the call above reported no error. Any
  // failure of this check is reported as ENOTDIR.
  if (!std::filesystem::is_directory(log_dir, ec))
    return std::unexpected("Failed to create log directory: " + system_error_text(ENOTDIR));

  const std::filesystem::path path = log_dir / name;
  // O_TRUNC empties a log of the same name, and O_CLOEXEC keeps the descriptor out of programs
  // started later.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected("Failed to create log file: " + system_error_text(errno));

  // The constructor is private, so make_unique cannot be used. From here the session owns `fd`,
  // and an early return closes it.
  std::unique_ptr<LogSession> session(new LogSession(fd, path.string(), start_time));
  std::string header;
  header += rule() + "\n";
  header += "Tarvelo - Session Log\n";
  header += rule() + "\n";
  header += "Session started: " + format_local(start_time, "%Y-%m-%d %H:%M:%S", true) + "\n";
  header += "Log file: " + session->path_text_ + "\n";
  header += rule() + "\n\n";
  {
    // Nobody else has the session yet; the lock keeps the rule that the file is written under it.
    // On failure the guard is released before the session and its mutex are destroyed.
    std::lock_guard lock(session->mutex_);
    if (const int err = write_all(fd, header))
      return std::unexpected("Failed to write log header: " + system_error_text(err));
  }
  console_out("Log session started: " + session->path_text_);
  return session;
}

LogSession::~LogSession() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, std::string> LogSession::write_entry(std::string_view level, std::string_view category,
                                                         std::string_view message,
                                                         std::optional<std::string_view> details,
                                                         Clock::time_point now) {
  // Measured on the system clock, so it turns negative if the clock is set back before the start
  // time.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start_time_);
  std::string line;
  line.reserve(64 + category.size() + message.size() + (details ? details->size() : 0));
  line += "[" + format_local(now, "%H:%M:%S", true) + "]";
  line += " [+" + format_elapsed(elapsed) + "]";
  line += " [";
  // The level is the one text added without escaping, so callers must pass a fixed word.
  line += level;
  line += "] [" + escape_log_text(category) + "] " + escape_log_text(message);
  if (details) line += " - " + escape_log_text(*details);

  std::lock_guard lock(mutex_);
  if (broken_) return std::unexpected(std::string("poisoned lock: another task failed inside"));
  try {
    // A returned error skips the echo but leaves `broken_` unset, so the next entry tries again.
    if (const int err = write_all(fd_, line + "\n"))
      return std::unexpected("Failed to write log entry: " + system_error_text(err));
    console_out(line);
  } catch (...) {
    broken_ = true;
    throw;
  }
  return {};
}

std::expected<std::unique_ptr<LogSession>, std::string> open_log_session(const AppFolders& folders) {
  // Taken first, so elapsed times also count the time spent on creating the folder and the file.
  auto start = LogSession::Clock::now();
  const auto& dir = folders.logs;
  if (!dir) return std::unexpected("Failed to get log directory: " + dir.error());
  return LogSession::open(*dir, start);
}

std::expected<void, std::string> log_info(LogSession& log, std::string_view category, std::string_view message,
                                          std::optional<std::string_view> details) {
  return log.write_entry("INFO", category, message, details);
}
std::expected<void, std::string> log_warning(LogSession& log, std::string_view category, std::string_view message,
                                             std::optional<std::string_view> details) {
  return log.write_entry("WARN", category, message, details);
}
std::expected<void, std::string> log_error(LogSession& log, std::string_view category, std::string_view message,
                                           std::optional<std::string_view> details) {
  return log.write_entry("ERROR", category, message, details);
}
std::expected<void, std::string> log_action(LogSession& log, std::string_view category, std::string_view action,
                                            std::optional<std::string_view> details) {
  return log.write_entry("ACTION", category, action, details);
}

}  // namespace tarvelo
