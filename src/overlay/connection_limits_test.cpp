#include "overlay/connection_limits.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvelo {
namespace {

// Every place taken: the oldest connection still waiting for its head is asked to close, once,
// and the listener is resumed, once, by the next place given back.
TEST(PendingConnections, MakesRoomFromTheOldestStillWaitingForItsHead) {
  auto pending = std::make_shared<PendingConnections>(3);
  std::vector<int> evicted;
  int resumed = 0;
  std::vector<PendingConnections::Place> places;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(pending->wait_for_room([&] { ++resumed; }));
    places.push_back(pending->take([&evicted, i] { evicted.push_back(i); }));
  }
  places[0].head_received();  // being answered: not closed for room

  EXPECT_FALSE(pending->wait_for_room([&] { ++resumed; }));
  EXPECT_EQ(evicted, std::vector<int>{1});
  EXPECT_FALSE(pending->wait_for_room([&] { ++resumed; })) << "still full until a place is given back";
  EXPECT_EQ(evicted, (std::vector<int>{1, 2}));
  EXPECT_FALSE(pending->wait_for_room([&] { ++resumed; })) << "nothing left to close: wait for a place";
  EXPECT_EQ(evicted, (std::vector<int>{1, 2}));
  EXPECT_EQ(resumed, 0);

  places[1].release();
  EXPECT_EQ(resumed, 1);
  places[1].release();  // given back once
  places[2] = PendingConnections::Place();
  EXPECT_EQ(resumed, 1) << "resumed once per wait";
  EXPECT_EQ(pending->held(), 1u);
  places.clear();
  EXPECT_EQ(pending->held(), 0u);
  EXPECT_TRUE(pending->wait_for_room([&] { ++resumed; }));
}

}  // namespace
}  // namespace tarvelo
