/*
 * Tests the line format on its own and then whole sessions written to a temporary folder and read
 * back. The session tests pass their own start time, and some entry times, so that file names and
 * elapsed times are predictable, while clock-dependent parts are matched by pattern.
 */
#include "app/log_session.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Reads in binary so the bytes arrive unchanged, which the check for '\r' relies on. A file that
// cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TempDir {
 public:
  TempDir() {
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/tarvelo-log-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // Tests declare their TempDir before the log, so the log is closed before the folder is removed.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(LogFormat, ElapsedTime) {
  const struct {
    long long ms;
    const char* text;
  } cases[] = {
      {0, "00:00:00.000"},
      {5, "00:00:00.005"},
      {42, "00:00:00.042"},
      {61'001, "00:01:01.001"},
      {26LL * 3600 * 1000 + 4, "26:00:00.004"},
      {100LL * 3600 * 1000, "100:00:00.000"},
      // A clock set back gives negative parts, each truncated toward zero with the dividend's sign.
      {-5, "00:00:00.-05"},
      {-1500, "00:00:-1.-500"},
      {-3'661'001, "-1:-1:-1.-01"},
  };
  // Streams the input so that a failure names its case. For -3,661,001 ms, s is -3661, and the
  // parts are -1, -61 % 60 = -1, -1 and -1.
  for (const auto& c : cases) EXPECT_EQ(format_elapsed(milliseconds(c.ms)), c.text) << c.ms;
}

TEST(LogFormat, EscapesControlCharactersOnly) {
  EXPECT_EQ(escape_log_text("a\r\nb"), "a\\r\\nb");
  // The bracket, the dash and the backslash pass through unchanged; only the tab and the escape
  // character are rewritten.
  EXPECT_EQ(escape_log_text("x ] - \\ \t y\x1b[2J"), "x ] - \\ \\t y\\u001b[2J");
}

TEST(LogSessionFile, HeaderEntriesAndEcho) {
  TempDir tmp;
  const auto start = system_clock::now();
  // Neither "a" nor "logs" exists yet, so this also checks that parent folders are created.
  auto log = LogSession::open(tmp.path() / "a" / "logs", start);
  ASSERT_TRUE(log) << log.error();
  const fs::path path = (*log)->path_text();
  EXPECT_EQ(path.parent_path(), tmp.path() / "a" / "logs");
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(trvl_log_\d{14}\.log)")));

  // An explicit time fixes the elapsed part at 00:00:00.042. The next two entries use the real
  // clock, so their patterns check only from the level onward.
  ASSERT_TRUE((*log)->write_entry("INFO", "APP", "Application started", "Version 0.7.0", start + 42ms));
  ASSERT_TRUE(log_info(**log, "C]", "no details", std::nullopt));
  ASSERT_TRUE(log_warning(**log, "C", "empty details", ""));
  ASSERT_TRUE((*log)->write_entry("ACTION", "TRACK", "a\r\nb", std::nullopt, start + 26h + 4ms));

  const std::string text = read_file(path);
  const std::string rule(80, '=');
  std::istringstream lines(text);
  std::string l;
  std::vector<std::string> all;
  while (std::getline(lines, l)) all.push_back(l);
  // Seven header lines and four entries. An unescaped line break in "a\r\nb" would make it twelve.
  ASSERT_EQ(all.size(), 11u);
  EXPECT_EQ(all[0], rule);
  EXPECT_EQ(all[1], "Tarvelo - Session Log");
  EXPECT_EQ(all[2], rule);
  EXPECT_TRUE(std::regex_match(all[3], std::regex(R"(Session started: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})")));
  EXPECT_EQ(all[4], "Log file: " + path.string());
  EXPECT_EQ(all[5], rule);
  EXPECT_EQ(all[6], "");
  EXPECT_TRUE(std::regex_match(
      all[7],
      std::regex(
          R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[\+00:00:00\.042\] \[INFO\] \[APP\] Application started - Version 0\.7\.0)")));
  EXPECT_TRUE(std::regex_search(all[8], std::regex(R"(\[INFO\] \[C\]\] no details$)")));
  // Empty details are still details, so the separator stays at the end of the line.
  EXPECT_TRUE(std::regex_search(all[9], std::regex(R"(\[WARN\] \[C\] empty details - $)")));
  EXPECT_TRUE(std::regex_search(all[10], std::regex(R"(\[\+26:00:00\.004\] \[ACTION\] \[TRACK\] a\\r\\nb$)")));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(LogSessionFile, SameSecondReplacesEarlierRun) {
  TempDir tmp;
  // Rounded down to a whole second so that adding 500 ms below stays within it and gives the same
  // file name.
  const auto start = floor<seconds>(system_clock::now());
  {
    auto first = LogSession::open(tmp.path(), start);
    ASSERT_TRUE(first);
    ASSERT_TRUE(log_error(**first, "APP", "first run", std::nullopt));
  }
  auto second = LogSession::open(tmp.path(), start + 500ms);
  ASSERT_TRUE(second);
  const std::string text = read_file((*second)->path_text());
  EXPECT_EQ(text.find("first run"), std::string::npos);
  // A single directory entry shows that the second run reused the file instead of adding another.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(LogSessionFile, FolderThatCannotBeCreated) {
  TempDir tmp;
  // The temporary stream closes at the end of the statement, leaving a regular file where open
  // expects a folder.
  std::ofstream(tmp.path() / "logs") << "a file where the folder should be";
  auto log = LogSession::open(tmp.path() / "logs", system_clock::now());
  ASSERT_FALSE(log);
  EXPECT_TRUE(log.error().starts_with("Failed to create log directory: ")) << log.error();
  // The message must go on after the prefix, so the system's reason is not lost.
  EXPECT_GT(log.error().size(), std::string("Failed to create log directory: ").size());
}

}  // namespace
}  // namespace tarvelo
