/*
 * Checks that event texts reach the page's arguments unchanged and that the queue keeps order,
 * thread and attachment rules. The queue tests run a private main context on the test's own
 * thread, emit from worker threads, and turn the loop until the expected deliveries have come.
 * Joining the workers before turning the loop makes the queue's contents certain by then. The
 * delivered lists need no lock, since the deliverer runs on the test's thread.
 */
#include "shell/event_delivery.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/loop_test_support.h"

namespace tarvelo::shell {
namespace {

// The two arguments of an event, read back from the variant the page is called with.
std::pair<std::string, std::string> arguments_of(GVariant* floating) {
  // Sinking turns the floating reference into an owned one, which the unref below gives back.
  GVariant* args = g_variant_ref_sink(floating);
  EXPECT_TRUE(g_variant_is_of_type(args, G_VARIANT_TYPE_VARDICT));
  EXPECT_EQ(g_variant_n_children(args), 2u);
  const gchar* name = nullptr;
  const gchar* payload = nullptr;
  // The "&s" format borrows pointers into the variant, so both texts are copied before it is
  // released.
  EXPECT_TRUE(g_variant_lookup(args, "name", "&s", &name));
  EXPECT_TRUE(g_variant_lookup(args, "payload", "&s", &payload));
  std::pair<std::string, std::string> both(name ? name : "", payload ? payload : "");
  g_variant_unref(args);
  return both;
}

TEST(EventArguments, NameAndPayloadTravelAsTheirOwnText) {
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
  // A structured binding gives each text back separately, so a quote or a script tag that broke
  // out of one argument would show up as a mismatch.
  for (const auto& c : cases) {
    auto [name, payload] = arguments_of(event_arguments(c.name, c.payload));
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(payload, c.payload);
  }
}

TEST(EventArguments, InvalidUtf8IsReplacedNotThrown) {
  // 0xFF can never occur in UTF-8, and 0xC3 opens a two-byte sequence that the quote after it does
  // not complete. Each is replaced by one U+FFFD, and the quote itself survives.
  auto [name, payload] = arguments_of(event_arguments("bad\xFF", "{\"a\":\"\xC3\"}"));
  EXPECT_EQ(name, "bad\xEF\xBF\xBD");
  EXPECT_EQ(payload, "{\"a\":\"\xEF\xBF\xBD\"}");
}

TEST(QueuedEventSink, DeliversEveryEventOnTheMainThreadInEmissionOrder) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;
  bool off_main = false;
  const auto main_id = std::this_thread::get_id();
  sink.attach([&](const std::string&, const std::string& payload) {
    if (std::this_thread::get_id() != main_id) off_main = true;
    delivered.push_back(payload);
  });

  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::thread> workers;
  workers.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&sink, t] {
      // The payload encodes both worker and position: worker 2's event 5 carries 2 * 250 + 5 =
      // 505.
      for (int i = 0; i < kEach; ++i) sink.emit("n", std::to_string(t * kEach + i));
    });
  for (auto& w : workers) w.join();

  ASSERT_TRUE(main.run_until([&] { return delivered.size() == std::size_t{kThreads} * kEach; }));
  EXPECT_FALSE(off_main);
  // Each worker's events keep their order among themselves.
  std::vector<int> last(kThreads, -1);
  for (const auto& p : delivered) {
    const int v = std::stoi(p);
    // For 505 the worker is 505 / 250 = 2 and the position 505 % 250 = 5, which must be above the
    // last one seen from worker 2. Starting at -1 lets position 0 pass.
    EXPECT_GT(v % kEach, last[v / kEach]) << v;
    last[v / kEach] = v % kEach;
  }
}

TEST(QueuedEventSink, EventsEmittedOnTheMainThreadKeepTheirPlaceBehindQueuedOnes) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;
  sink.attach([&](const std::string& name, const std::string&) { delivered.push_back(name); });

  std::thread([&] { sink.emit("first", "{}"); }).join();  // queued for the loop
  // The drain posted for "first" has not run yet, so this emit only appends. Had it posted too,
  // the task would have run at once, as this thread owns the context.
  sink.emit("second", "{}");                              // emitted on the main thread
  ASSERT_TRUE(main.run_until([&] { return delivered.size() == 2; }));
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
}

TEST(QueuedEventSink, DropsEventsWhileNoPageIsAttached) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;

  std::thread([&] { sink.emit("before", "{}"); }).join();
  // With no deliverer there is no delivery to wait for; an idle context shows that the drain has
  // run and discarded "before".
  ASSERT_TRUE(main.run_until([&] { return !g_main_context_pending(main.get()); }));

  sink.attach([&](const std::string& name, const std::string&) { delivered.push_back(name); });
  std::thread([&] { sink.emit("during", "{}"); }).join();
  ASSERT_TRUE(main.run_until([&] { return delivered.size() == 1; }));

  sink.detach();
  // The drain is still posted after a detach; it takes the event off the queue and drops it.
  std::thread([&] { sink.emit("after", "{}"); }).join();
  ASSERT_TRUE(main.run_until([&] { return !g_main_context_pending(main.get()); }));
  EXPECT_EQ(delivered, (std::vector<std::string>{"during"}));
}

TEST(QueuedEventSink, AFailingDeliveryDoesNotStopTheQueue) {
  OwnedContext main;
  QueuedEventSink sink(main.get());
  std::vector<std::string> delivered;
  sink.attach([&](const std::string& name, const std::string&) {
    // The drain swallows the exception, so "b", already queued behind "boom", must still arrive.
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
