/*
 * Checks format_saved_at against a table of times and exact strings, covering every fraction
 * width, midnight, a leap day, the epoch and the nanosecond before it.
 */
#include "commands/saved_at.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using namespace std::chrono;

TEST(FormatSavedAt, WritesUtcWithTheShortestExactFraction) {
  const sys_days day = year{2025} / June / 14;
  // The sum counts in nanoseconds, so this conversion compiles only where the system clock ticks
  // at least that finely; a coarser clock could not hold the cases below.
  const auto at = [&](nanoseconds since_midnight) { return system_clock::time_point(day + since_midnight); };
  const auto base = hours{21} + minutes{7} + seconds{33};

  // The 1 ms, 1 µs and 100 ns rows catch lost zeros: 1 ms must print .001, not .1, and 100 ns
  // keeps its trailing zeros as .000000100.
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      {at(base), "2025-06-14T21:07:33+00:00"},
      {at(base + milliseconds{418}), "2025-06-14T21:07:33.418+00:00"},
      {at(base + microseconds{418529}), "2025-06-14T21:07:33.418529+00:00"},
      {at(base + nanoseconds{418529300}), "2025-06-14T21:07:33.418529300+00:00"},
      {at(base + milliseconds{1}), "2025-06-14T21:07:33.001+00:00"},
      {at(base + microseconds{1}), "2025-06-14T21:07:33.000001+00:00"},
      {at(base + nanoseconds{100}), "2025-06-14T21:07:33.000000100+00:00"},
      {at(base + nanoseconds{999999999}), "2025-06-14T21:07:33.999999999+00:00"},
      {at(nanoseconds{0}), "2025-06-14T00:00:00+00:00"},
      {system_clock::time_point{}, "1970-01-01T00:00:00+00:00"},
      {system_clock::time_point{sys_days{year{2024} / February / 29}} + hours{23} + minutes{59} + seconds{59} +
           milliseconds{999},
       "2024-02-29T23:59:59.999+00:00"},
      {system_clock::time_point{} - nanoseconds{1}, "1969-12-31T23:59:59.999999999+00:00"},
  };
  for (const auto& [time, want] : cases) EXPECT_EQ(format_saved_at(time), want);
}

}  // namespace
}  // namespace tarvelo
