/*
 * Exercises the broadcast channel through its public calls: receivers subscribe first, messages
 * are sent, and each receiver's `try_receive` is checked against what was sent. The expectations
 * cover the count `send` returns, shared ownership of the text, lag by message count, the cut-off
 * by bytes and the one-shot wake hook. Only the last test sends from other threads; elsewhere the
 * hooks have run by the time `send` returns, so plain ints can count them.
 */
#include "overlay/broadcaster.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo {
namespace {

std::string take(BroadcastReceiver& rx) {
  auto r = rx.try_receive();
  EXPECT_EQ(r.status, BroadcastReceiver::Status::message);
  return r.text ? *r.text : std::string("<none>");
}

TEST(Broadcaster, OverlayChannelHoldsTheNextPowerOfTwoAndStartsWithoutReceivers) {
  auto channel = create_broadcaster();
  EXPECT_EQ(channel->capacity(), 128u);
  EXPECT_EQ(channel->receiver_count(), 0u);
  // 1 and 128 are powers of two already and stay as they are; 129 is just past one and rounds up
  // to 256.
  EXPECT_EQ(Broadcaster::create(1)->capacity(), 1u);
  EXPECT_EQ(Broadcaster::create(128)->capacity(), 128u);
  EXPECT_EQ(Broadcaster::create(129)->capacity(), 256u);
}

TEST(Broadcaster, SendWithoutReceiversIsDroppedAndNotKeptForLaterReceivers) {
  auto channel = create_broadcaster();
  EXPECT_EQ(channel->send(std::string("early")), 0u);
  EXPECT_EQ(channel->held_messages(), 0u);
  auto rx = channel->subscribe();
  EXPECT_EQ(rx->try_receive().status, BroadcastReceiver::Status::empty);
  EXPECT_EQ(channel->send(std::string("late")), 1u);
  EXPECT_EQ(take(*rx), "late");
}

TEST(Broadcaster, EveryReceiverGetsTheSameSharedTextInSendOrder) {
  auto channel = create_broadcaster();
  auto a = channel->subscribe();
  auto b = channel->subscribe();
  // The test keeps its own pointer so that addresses can be compared: equal text alone would not
  // show that no copy was made.
  auto first = std::make_shared<const std::string>("one");
  EXPECT_EQ(channel->send(first), 2u);
  channel->send(std::string("two"));
  auto got_a = a->try_receive();
  auto got_b = b->try_receive();
  EXPECT_EQ(got_a.text.get(), first.get()) << "serialized once, shared by all";
  EXPECT_EQ(got_b.text.get(), first.get());
  EXPECT_EQ(take(*a), "two");
  EXPECT_EQ(take(*b), "two");
  EXPECT_EQ(a->try_receive().status, BroadcastReceiver::Status::empty);
}

// A client whose writer is stuck while 129 messages are sent has lost the oldest: it learns
// it lagged; a client that keeps up sees all 129.
TEST(Broadcaster, ReceiverMoreThanCapacityBehindLagsWhileAReadingOneGetsEverything) {
  auto channel = create_broadcaster();
  auto stuck = channel->subscribe();
  auto reading = channel->subscribe();
  std::vector<std::string> seen;
  for (int i = 0; i < 129; ++i) {
    channel->send("m" + std::to_string(i));
    // Reading after each send keeps this receiver at most one message behind.
    seen.push_back(take(*reading));
  }
  ASSERT_EQ(seen.size(), 129u);
  EXPECT_EQ(seen.front(), "m0");
  EXPECT_EQ(seen.back(), "m128");
  auto lag = stuck->try_receive();
  EXPECT_EQ(lag.status, BroadcastReceiver::Status::lagged);
  // 129 messages went into 128 places, so only "m0" is lost. The lagged result stands in for no
  // message: the next receive yields "m1".
  EXPECT_EQ(lag.missed, 1u);
  EXPECT_EQ(take(*stuck), "m1") << "resumes at the oldest message still held";
}

TEST(Broadcaster, ExactlyCapacityBehindIsNotALag) {
  auto channel = create_broadcaster();
  auto rx = channel->subscribe();
  for (int i = 0; i < 128; ++i) channel->send("m" + std::to_string(i));
  for (int i = 0; i < 128; ++i) ASSERT_EQ(take(*rx), "m" + std::to_string(i));
}

TEST(Broadcaster, TextIsReleasedOnceEveryReceiverTookItOrLeft) {
  auto channel = create_broadcaster();
  auto a = channel->subscribe();
  auto b = channel->subscribe();
  auto text = std::make_shared<const std::string>(std::string(1 << 20, 'x'));
  std::weak_ptr<const std::string> watch = text;
  // Moved in, so the test keeps no strong reference and `watch` can expire.
  channel->send(std::move(text));
  EXPECT_EQ(channel->held_messages(), 1u);
  // The returned pointer dies with this statement. The text stays held because `b` has not read it
  // yet.
  a->try_receive();
  EXPECT_EQ(channel->held_messages(), 1u);
  b.reset();  // left without reading
  EXPECT_EQ(channel->held_messages(), 0u);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(channel->receiver_count(), 1u);
}

TEST(Broadcaster, WakeIsCalledOnceAtTheNextSendAndRefusedWhenSomethingWaits) {
  auto channel = create_broadcaster();
  auto rx = channel->subscribe();
  int woken = 0;
  EXPECT_TRUE(rx->wake_on_send([&] { ++woken; }));
  channel->send(std::string("a"));
  channel->send(std::string("b"));
  // The first send used the hook up, so the second found none to call.
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(rx->wake_on_send([&] { ++woken; })) << "messages are waiting already";
  take(*rx);
  take(*rx);
  EXPECT_TRUE(rx->wake_on_send([&] { ++woken; }));
  rx->cancel_wake();
  channel->send(std::string("c"));
  EXPECT_EQ(woken, 1);
}

// A stuck client's share of memory is bounded by bytes as well as by messages: once more than
// the budget waits behind its next message, a send cuts it off, releases what it alone held
// and calls its hook.
TEST(Broadcaster, ReceiverWithMoreThanTheByteBudgetWaitingIsCutOffAndLetsGo) {
  constexpr std::size_t kBudget = 1000;
  auto channel = Broadcaster::create(128, kBudget);
  auto stuck = channel->subscribe();
  auto reading = channel->subscribe();
  int hooks = 0;
  stuck->on_cut_off([&] { ++hooks; });
  std::vector<std::weak_ptr<const std::string>> sent;
  // 400 bytes each: after the third, 800 wait behind the first; the fourth makes it 1200.
  for (int i = 0; i < 4; ++i) {
    const std::string body(400, static_cast<char>('a' + i));
    auto text = std::make_shared<const std::string>(body);
    sent.push_back(text);
    // The fourth send still returns 2: the receiver it cuts off is counted in that send, and is
    // gone from `receiver_count` afterwards.
    EXPECT_EQ(channel->send(std::move(text)), 2u);
    EXPECT_EQ(hooks, i < 3 ? 0 : 1) << "message " << i;
    EXPECT_EQ(take(*reading), body);
  }
  EXPECT_EQ(channel->receiver_count(), 1u);
  // `stuck` still exists here, so the texts were let go by the cut-off itself and not by its
  // destruction.
  for (auto& w : sent) EXPECT_TRUE(w.expired()) << "nothing is kept for the client cut off";
  EXPECT_EQ(channel->held_messages(), 0u);

  const auto lag = stuck->try_receive();
  EXPECT_EQ(lag.status, BroadcastReceiver::Status::lagged);
  // It read none of the four, so all four count as missed, the first one included.
  EXPECT_EQ(lag.missed, 4u);
  // `ClientSession::write_next` tries again when the wake is refused, and so reaches the lagged
  // result that ends the session.
  EXPECT_FALSE(stuck->wake_on_send([] {})) << "its task must receive, and learn it was cut off";
  EXPECT_EQ(channel->send(std::string("after")), 1u) << "it takes nothing more";
  EXPECT_EQ(stuck->try_receive().status, BroadcastReceiver::Status::lagged);
  EXPECT_EQ(hooks, 1) << "called once";
  stuck.reset();
  EXPECT_EQ(take(*reading), "after");
}

// One message larger than the whole budget, and the small ones sent right behind it, still
// reach a client that takes its messages as they come, however many bytes pass.
TEST(Broadcaster, MessagesLargerThanTheBudgetReachAClientThatKeepsUp) {
  auto channel = Broadcaster::create(128, 1000);
  auto rx = channel->subscribe();
  int hooks = 0;
  rx->on_cut_off([&] { ++hooks; });
  for (int i = 0; i < 10; ++i) {
    // These 5000 bytes are the receiver's next message and do not count against the 1000; only the
    // 5 bytes of "small" wait behind them.
    channel->send(std::string(5000, 'x'));
    channel->send(std::string("small"));
    EXPECT_EQ(take(*rx), std::string(5000, 'x'));
    EXPECT_EQ(take(*rx), "small");
  }
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(channel->receiver_count(), 1u);
}

TEST(Broadcaster, ConcurrentSendersAreSeenInOneOrderByEveryReceiver) {
  // Room for more than the 4 * 500 = 2000 messages sent, so neither receiver lags although nothing
  // is read until the senders have joined.
  auto channel = Broadcaster::create(4096);
  auto a = channel->subscribe();
  auto b = channel->subscribe();
  std::vector<std::thread> senders;
  senders.reserve(4);
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) channel->send(std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& s : senders) s.join();
  // The threads interleave differently from run to run, so the receivers are compared with each
  // other and not with a fixed sequence.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(take(*a), take(*b));
  EXPECT_EQ(a->try_receive().status, BroadcastReceiver::Status::empty);
}

}  // namespace
}  // namespace tarvelo
