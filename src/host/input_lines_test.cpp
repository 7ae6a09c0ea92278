#include "host/input_lines.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo {
namespace {

constexpr std::size_t kBlock = InputLines::kBlock;

// A line of `size` bytes that tells where it is cut wrongly: its bytes depend on the position.
std::string long_line(std::size_t size, char salt) {
  std::string text(size, ' ');
  for (std::size_t i = 0; i < size; ++i)
    text[i] = static_cast<char>('a' + (i * 7 + static_cast<std::size_t>(salt)) % 26);
  return text;
}

// Everything `input` holds, read as lines through a pipe that a writer fills `chunk` bytes at a
// time (0: in one write), and each line's head checked against the line.
std::vector<std::string> lines_of(const std::string& input, std::size_t chunk) {
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  std::thread writer([&, out = fds[1]] {
    std::size_t at = 0;
    while (at < input.size()) {
      const std::size_t n = chunk == 0 ? input.size() - at : std::min(chunk, input.size() - at);
      const ssize_t put = ::write(out, input.data() + at, n);
      if (put <= 0) break;  // the reader gave up and closed its end
      at += static_cast<std::size_t>(put);
    }
    ::close(out);
  });
  std::vector<std::string> lines;
  {
    InputLines reader(fds[0]);
    while (auto line = reader.next()) {
      const std::string head(line->head());
      const std::size_t size = line->size();
      std::string whole = std::move(*line).join();
      EXPECT_EQ(whole.size(), size);
      EXPECT_TRUE(whole.starts_with(head)) << "line " << lines.size();
      lines.push_back(std::move(whole));
    }
  }
  ::close(fds[0]);
  writer.join();
  return lines;
}

TEST(InputLines, CutsLinesWhereverTheyEndAndHoweverTheyArrive) {
  const std::string a = long_line(kBlock - 1, 1), b = long_line(kBlock, 2), c = long_line(kBlock + 1, 3),
                    d = long_line(3 * kBlock + 12345, 4), e = long_line(2 * kBlock, 5);
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool final_line_feed;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"short lines", {"a", "bc", "", "d"}, true},
      {"a last line without its line feed", {"a", "last"}, false},
      {"empty lines only", {"", "", ""}, true},
      {"lines around a block long", {a, b, c}, true},
      {"a line of several blocks between short ones", {"x", d, "y"}, true},
      {"long lines one after the other", {d, e, d}, true},
      {"a long last line without its line feed", {"x", d}, false},
      {"a last line of exactly two blocks without its line feed", {e}, false},
  };
  for (const auto& c : cases) {
    std::string input;
    for (const auto& line : c.lines) input += line + "\n";
    if (!c.final_line_feed && !input.empty()) input.pop_back();
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1000}, std::size_t{65536 + 3}}) {
      SCOPED_TRACE(std::string(c.name) + ", written " +
                   (chunk ? std::to_string(chunk) + " bytes at a time" : "at once"));
      const auto got = lines_of(input, chunk);
      ASSERT_EQ(got.size(), c.lines.size());
      for (std::size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == c.lines[i]) << "line " << i << " differs";
    }
  }
}

TEST(InputLines, BlankIsSpacesTabsAndCarriageReturnsOnlyInEveryBlock) {
  const std::string spaces = std::string(3 * kBlock, ' ');
  const std::string input = " \t\r\n" + spaces + "\n" + spaces + "x\n" + "x" + spaces + "\n";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::thread writer([&, out = fds[1]] {
    for (std::size_t at = 0; at < input.size();) {
      const ssize_t put = ::write(out, input.data() + at, input.size() - at);
      if (put <= 0) break;
      at += static_cast<std::size_t>(put);
    }
    ::close(out);
  });
  std::vector<bool> blank;
  {
    InputLines reader(fds[0]);
    while (auto line = reader.next()) blank.push_back(line->blank());
  }
  ::close(fds[0]);
  writer.join();
  EXPECT_EQ(blank, (std::vector<bool>{true, true, false, false}));
}

TEST(LeadingCommand, ReadsTheCommandOnlyWhenNothingBeforeItNeedsMore) {
  struct Case {
    std::string_view head;
    std::optional<std::string_view> command;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"process_image","args":{"imageData":"data:)", "process_image"},
      {R"({"cmd":"process_image"})", "process_image"},
      {" {\n\t\"id\" : \"pic-1\" ,\r\n \"cmd\" : \"process_image\" , \"args\"", "process_image"},
      {R"({"id":-1.5e3,"cmd":"a",)", "a"},
      {R"({"id":null,"x":true,"y":false,"cmd":"a"})", "a"},
      // The command itself cut off, or not followed by what may follow a member.
      {R"({"id":1,"cmd":"process_im)", std::nullopt},
      {R"({"cmd":"a")", std::nullopt},
      {R"({"cmd":"a" "x")", std::nullopt},
      // An object or an array before the command: the rest would have to be read.
      {R"({"args":{"imageData":"x"},"cmd":"process_image"})", std::nullopt},
      {R"({"id":[1],"cmd":"a"})", std::nullopt},
      // Escapes, which only the full reading decodes.
      {R"({"c\u006dd":"process_image"})", std::nullopt},
      {R"({"cmd":"process\u005fimage"})", std::nullopt},
      {R"({"id":"a\"b","cmd":"a"})", std::nullopt},
      // Not a request of that shape.
      {R"({"cmd":5})", std::nullopt},
      {R"({"id":1 "cmd":"a"})", std::nullopt},
      {R"({"id":,"cmd":"a"})", std::nullopt},
      {R"(["cmd","a"])", std::nullopt},
      {R"({})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_command(c.head), c.command) << c.head;
}

TEST(LeadingId, ReadsAnIdThatComesBeforeWhatCannotBeRead) {
  struct Case {
    std::string_view line;
    std::optional<std::string> id;
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_args = R"({"id":1,"cmd":"load_config","args":{"config":)" + deep + "}}";
  const std::string deep_id = R"({"id":)" + deep + R"(,"cmd":"load_config"})";
  const Case cases[] = {
      {deep_args, "1"},
      {R"({"id":54,"cmd":"has_autosave","args":{"x":"\ud800"}})", "54"},
      {R"({"cmd":"has_autosave","id":"call-7","x":"\udc00"})", R"("call-7")"},
      // Written as the tree writes ids.
      {R"( {"id" : 1e2 ,"cmd":"a","args":[)", "100.0"},
      {R"({"id":"a\/b\u00e9","args":{)", R"("a/bé")"},
      {"\xEF\xBB\xBF{\"id\":5,\"args\":{", "5"},
      // An escaped key is read as what it says; the last of repeated ids counts.
      {R"({"\u0069d":3,"args":{)", "3"},
      {R"({"id":1,"id":2,"args":{)", "2"},
      {R"({"id":1,"cmd":"a"} x)", "1"},
      // The id itself cannot be read, or is not a number or a text.
      {deep_id, std::nullopt},
      {R"({"id":"\ud800","cmd":"a"})", std::nullopt},
      {R"({"id":1e400,"cmd":"a"})", std::nullopt},
      {R"({"id":[1],"cmd":"a","args":{)", std::nullopt},
      {R"({"id":null,"args":{)", std::nullopt},
      {R"({"id":true,"args":{)", std::nullopt},
      {R"({"id":1,"id":"\q","args":{)", std::nullopt},
      {R"({"id":"cut)", std::nullopt},
      // The id comes after an object or after a key that cannot be read: it may not be the last.
      {R"({"args":{"x":1},"id":1})", std::nullopt},
      {R"({"id":1,"\ud800":2,"args":{)", std::nullopt},
      {R"({"id":1 "cmd":"a"})", "1"},
      {R"([{"id":1}])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_id(c.line), c.id) << c.line.substr(0, 80);
}

}  // namespace
}  // namespace tarvelo
