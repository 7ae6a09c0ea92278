/*
 * Pins the exact text of both UTC formatters with tables of times and expected strings. The RFC
 * 3339 table goes through no fraction and then three, six and nine digits, while the compact table
 * checks the padding and the dropped fraction. Both hold a leap day, the epoch and the nanosecond
 * before it, where rounding toward zero would land on the wrong day.
 */
#include "commands/utc_time.h"

#include <gtest/gtest.h>

namespace tarvelo {
namespace {

using namespace std::chrono;

TEST(FormatUtcRfc3339, WritesUtcWithTheShortestExactFraction) {
  const sys_days day = year{2025} / June / 14;
  const auto at = [&](nanoseconds since_midnight) { return system_clock::time_point(day + since_midnight); };
  // Counts whole seconds; adding a finer duration converts the sum to that unit without loss, so
  // the rows below differ only in their fraction.
  const auto base = hours{21} + minutes{7} + seconds{33};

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
  for (const auto& [time, want] : cases) EXPECT_EQ(format_utc_rfc3339(time), want);
}

// Names carrying the stamp must sort by time: fixed width, the fraction dropped, never rounded up.
TEST(FormatUtcCompact, WritesTheWholeSecondInFixedWidth) {
  const sys_days day = year{2025} / June / 14;
  // The first row lies one nanosecond before 21:07:34, so any rounding would show 34. The last has
  // a single digit in month, day, hour, minute and second, so a lost zero pad would shorten the
  // text.
  const std::vector<std::pair<system_clock::time_point, std::string>> cases = {
      {day + hours{21} + minutes{7} + seconds{33} + nanoseconds{999999999}, "20250614T210733Z"},
      {day + seconds{0}, "20250614T000000Z"},
      {sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59}, "20240229T235959Z"},
      {system_clock::time_point{}, "19700101T000000Z"},
      {system_clock::time_point{} - nanoseconds{1}, "19691231T235959Z"},
      {sys_days{year{2026} / January / 2} + hours{3} + minutes{4} + seconds{5}, "20260102T030405Z"},
  };
  for (const auto& [time, want] : cases) EXPECT_EQ(format_utc_compact(time), want);
}

}  // namespace
}  // namespace tarvelo
