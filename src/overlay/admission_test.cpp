/*
 * Checks the count of places from three sides: filling it one client at a time, ending places by
 * release, destruction and move, and racing eight threads for it. Each test makes its own counter
 * with new_count and reads it directly beside the answers of try_admit and release, so the two are
 * checked against each other.
 */
#include "overlay/admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvelo {
namespace {

using Count = std::shared_ptr<std::atomic<std::uint64_t>>;

Count new_count() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

TEST(Admission, AdmitsUpToTheLimitAndAFreedPlaceGoesToTheNextComer) {
  const Count count = new_count();
  std::vector<Admission> places;
  places.reserve(kMaxOverlayClients);
  for (std::uint64_t i = 1; i <= kMaxOverlayClients; ++i) {
    std::uint64_t number = 0;
    auto place = Admission::try_admit(count, number);
    ASSERT_TRUE(place) << "client " << i;
    EXPECT_EQ(number, i);
    places.push_back(std::move(*place));
  }
  // A value outside 1 to 20, so that a write by the refused call would show.
  std::uint64_t number = 99;
  EXPECT_FALSE(Admission::try_admit(count, number));
  EXPECT_EQ(number, 99u) << "a refusal numbers nobody";
  EXPECT_EQ(count->load(), kMaxOverlayClients);

  // Releasing one of twenty leaves 19; the emptied Admission stays in the vector, and the newcomer
  // is number 20 again.
  EXPECT_EQ(places[4].release(), kMaxOverlayClients - 1);
  auto newcomer = Admission::try_admit(count, number);
  ASSERT_TRUE(newcomer);
  EXPECT_EQ(number, kMaxOverlayClients);
}

// Whatever way a place ends, the count goes down by one for it, never by two.
TEST(Admission, APlaceIsGivenBackExactlyOnce) {
  const Count count = new_count();
  std::uint64_t number = 0;
  auto first = Admission::try_admit(count, number);
  auto second = Admission::try_admit(count, number);
  auto third = Admission::try_admit(count, number);
  ASSERT_TRUE(first && second && third);
  ASSERT_EQ(count->load(), 3u);

  EXPECT_EQ(first->release(), 2u);
  EXPECT_EQ(first->release(), std::nullopt) << "released already";
  first.reset();
  EXPECT_EQ(count->load(), 2u) << "destroying a released place gives nothing back";

  second.reset();
  EXPECT_EQ(count->load(), 1u) << "a place dropped without release is given back silently";

  {
    // The move empties third, so its release and reset leave the count at 1; the end of this scope
    // destroys moved and brings it to 0.
    Admission moved(std::move(*third));
    EXPECT_EQ(third->release(), std::nullopt) << "the moved-from place holds nothing";
    third.reset();
    EXPECT_EQ(count->load(), 1u);
  }
  EXPECT_EQ(count->load(), 0u);
}

TEST(Admission, ClientsArrivingTogetherTakeEachNumberOnce) {
  const Count count = new_count();
  std::mutex mutex;
  std::vector<Admission> places;
  std::vector<std::uint64_t> numbers;
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        std::uint64_t number = 0;
        // Admission happens outside the mutex, so the threads contend on the counter itself; the
        // lock guards only the two vectors.
        auto place = Admission::try_admit(count, number);
        if (!place) continue;
        std::lock_guard lock(mutex);
        places.push_back(std::move(*place));
        numbers.push_back(number);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(count->load(), kMaxOverlayClients);
  // A thread may be admitted first and get the mutex later, so numbers can arrive out of order.
  std::ranges::sort(numbers);
  std::vector<std::uint64_t> expected;
  expected.reserve(kMaxOverlayClients);
  for (std::uint64_t i = 1; i <= kMaxOverlayClients; ++i) expected.push_back(i);
  EXPECT_EQ(numbers, expected);
  places.clear();
  EXPECT_EQ(count->load(), 0u);
}

}  // namespace
}  // namespace tarvelo
