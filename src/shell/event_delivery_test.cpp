#include "shell/event_delivery.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/loop_test_support.h"

namespace tarvelo::shell {
namespace {

constexpr std::string_view kPrefix = "window.__TARVELO__&&window.__TARVELO__.__emit(";
constexpr std::string_view kSuffix = ");";

// The two arguments of an event script, read back as JSON: each must be one string literal.
std::pair<std::string, std::string> arguments_of(const std::string& script) {
  EXPECT_TRUE(script.starts_with(kPrefix)) << script;
  EXPECT_TRUE(script.ends_with(kSuffix)) << script;
  const std::string inner = script.substr(kPrefix.size(), script.size() - kPrefix.size() - kSuffix.size());
  auto args = nlohmann::json::parse("[" + inner + "]");
  EXPECT_EQ(args.size(), 2u) << script;
  return {args.at(0).get<std::string>(), args.at(1).get<std::string>()};
}

TEST(EventScript, NameAndPayloadStayStringLiterals) {
  struct Case {
    std::string name;
    std::string payload;
  } cases[] = {
      {"ws:client-connected", R"({"client_count":1})"},
      {"ws:server-status", R"({"connected_clients":0,"port":9876})"},
      {"quote\"d", R"({"t":"</script><script>alert(1)</script>"})"},
      {"x\");alert(1);(\"", "{}"},
      {"line\nbreak", "\"\\u2028 \xE2\x80\xA8 \xE2\x80\xA9\""},
      {"back\\slash", "not json at all ' \" `"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto [name, payload] = arguments_of(event_script(c.name, c.payload));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(EventScript, InvalidUtf8IsReplacedNotThrown) {
  auto [name, payload] = arguments_of(event_script("bad\xFF", "{\"a\":\"\xC3\"}"));
  EXPECT_EQ(name, "bad\xEF\xBF\xBD");
  EXPECT_EQ(payload, "{\"a\":\"\xEF\xBF\xBD\"}");
}

TEST(QueuedEventSink, DeliversEveryEventOnTheMainThreadInEmissionOrder) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;
  bool off_main = false;
  const auto main_id = std::this_thread::get_id();
  sink.attach([&](const std::string& script) {
    if (std::this_thread::get_id() != main_id) off_main = true;
    delivered.push_back(arguments_of(script).second);
  });

  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> workers;
  workers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&sink, t] {
      for (int i = 0; i < kEach; ++i) sink.emit("n", std::to_string(t * kEach + i));
    });
  for (auto& w : workers) w.join();

  ASSERT_TRUE(main.run_until([&] { return delivered.size() == std::size_t{kThreads} * kEach; }));
  EXPECT_FALSE(off_main);
  // Each worker's events keep their order among themselves.
  std::vector<int> last(kThreads, -1);
  for (const auto& p : delivered) {
    const int v = std::stoi(p);
    EXPECT_GT(v % kEach, last[v / kEach]) << v;
    last[v / kEach] = v % kEach;
  }
}

TEST(QueuedEventSink, EventsEmittedOnTheMainThreadKeepTheirPlaceBehindQueuedOnes) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;
  sink.attach([&](const std::string& script) { delivered.push_back(arguments_of(script).first); });

  std::thread([&] { sink.emit("first", "{}"); }).join();  // queued for the loop
  sink.emit("second", "{}");                              // emitted on the main thread
  ASSERT_TRUE(main.run_until([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
}

TEST(QueuedEventSink, DropsEventsWhileNoPageIsAttached) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;

  std::thread([&] { sink.emit("before", "{}"); }).join();
  ASSERT_TRUE(main.run_until([&] { return !g_main_context_pending(main.get()); }));

  sink.attach([&](const std::string& script) { delivered.push_back(arguments_of(script).first); });
  std::thread([&] { sink.emit("during", "{}"); }).join();
  ASSERT_TRUE(main.run_until([&] { return delivered.size() == 1; }));

  sink.detach();
  std::thread([&] { sink.emit("after", "{}"); }).join();
  ASSERT_TRUE(main.run_until([&] { return !g_main_context_pending(main.get()); }));
  EXPECT_EQ(delivered, (std::vector<std::string>{"during"}));
}

TEST(QueuedEventSink, AFailingDeliveryDoesNotStopTheQueue) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;
  sink.attach([&](const std::string& script) {
    auto name = arguments_of(script).first;
    if (name == "boom") throw std::runtime_error("page refused");
    delivered.push_back(name);
  });
  std::thread([&] {
    sink.emit("a", "{}");
    sink.emit("boom", "{}");
    sink.emit("b", "{}");
  }).join();
  ASSERT_TRUE(main.run_until([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace tarvelo::shell
