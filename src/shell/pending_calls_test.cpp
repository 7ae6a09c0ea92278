/*
 * Checks that command answers arrive on the main thread, reach the right call and are delivered
 * once, also when the page or the registry's holder has gone. Each test adds a call whose callback
 * fills an Outcome, answers it through a Reply from this thread or a worker, and turns the context
 * where the answer was queued.
 */
#include "shell/pending_calls.h"

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/loop_test_support.h"

namespace tarvelo::shell {
namespace {

// What a callback received, with the thread it ran on, so that a test can tell where the answer
// was delivered.
struct Outcome {
  bool ok;
  std::string text;
  std::thread::id thread;
};

class PendingCallsTest : public ::testing::Test {
 protected:
  OwnedContext main;
  std::shared_ptr<PendingCalls> calls = std::make_shared<PendingCalls>(main.get());

  // Adds a call that writes to `out`, which is held by reference and must outlive the answer; an
  // empty `out` means not answered yet.
  std::uint64_t add(std::optional<Outcome>& out) {
    return calls->add([&out](bool ok, const std::string& text) {
      out = Outcome{ok, text, std::this_thread::get_id()};
    });
  }
};

TEST_F(PendingCallsTest, AnAnswerFromAWorkerIsDeliveredOnTheMainThread) {
  std::optional<Outcome> out;
  Reply reply = calls->make_reply(add(out));
  std::thread([reply] { reply.resolve(R"({"ready":false})"); }).join();
  // The worker has finished, yet its answer waits in the context, which has not been turned.
  EXPECT_FALSE(out) << "answered off the main thread";

  ASSERT_TRUE(main.run_until([&] { return out.has_value(); }));
  EXPECT_TRUE(out->ok);
  EXPECT_EQ(out->text, R"({"ready":false})");
  EXPECT_EQ(out->thread, std::this_thread::get_id());
  EXPECT_EQ(calls->size(), 0u);
}

TEST_F(PendingCallsTest, AnAnswerOnTheMainThreadIsDeliveredAtOnce) {
  std::optional<Outcome> out;
  calls->make_reply(add(out)).reject("Command nope not found");
  // No loop is turned here: this thread owns the context, so the answer runs inside reject.
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->ok);
  EXPECT_EQ(out->text, "Command nope not found");
}

TEST_F(PendingCallsTest, EachCallGetsItsOwnAnswerOnce) {
  std::optional<Outcome> a, b;
  Reply ra = calls->make_reply(add(a));
  Reply rb = calls->make_reply(add(b));
  // Answers in reverse order, so a mix-up of the ids would swap the texts; the extra reject must
  // not replace "1".
  std::thread([=] {
    rb.resolve("2");
    ra.resolve("1");
    ra.reject("late second answer");
  }).join();
  ASSERT_TRUE(main.run_until([&] { return a && b; }));
  EXPECT_EQ(a->text, "1");
  EXPECT_EQ(b->text, "2");
  EXPECT_TRUE(a->ok);
}

TEST_F(PendingCallsTest, PageGoneRejectsEveryPendingCallAndDropsLateAnswers) {
  std::optional<Outcome> a, b;
  Reply ra = calls->make_reply(add(a));
  calls->make_reply(add(b));
  calls->reject_all(kPageGoneText);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->ok);
  EXPECT_EQ(a->text, kPageGoneText);
  EXPECT_EQ(b->text, kPageGoneText);
  EXPECT_EQ(calls->size(), 0u);

  // Emptied so that a second answer would show.
  a.reset();
  std::thread([ra] { ra.resolve("null"); }).join();
  ASSERT_TRUE(main.run_until([&] { return !g_main_context_pending(main.get()); }));
  EXPECT_FALSE(a) << "a call of a page that is gone was answered again";
}

TEST_F(PendingCallsTest, AnswersOutliveTheRegistryHolder) {
  std::optional<Outcome> out;
  Reply reply = calls->make_reply(add(out));
  // Drops the test's own reference; the one held inside the reply keeps the registry and its
  // pending call.
  calls.reset();  // the window went away; the command task still holds its reply
  std::thread([reply] { reply.resolve("true"); }).join();
  ASSERT_TRUE(main.run_until([&] { return out.has_value(); }));
  EXPECT_EQ(out->text, "true");
}

}  // namespace
}  // namespace tarvelo::shell
