/*
 * Splits a system clock time into its UTC date and time of day, then prints those parts in one of
 * two forms. Both formatters take their parts from utc_parts, so they agree on the day and the
 * second, before 1970 as well. The RFC 3339 form keeps the exact fraction, while the compact form
 * leaves it out.
 */
#include "commands/utc_time.h"

#include <cstdio>

namespace tarvelo {
namespace {

using namespace std::chrono;

// The calendar day and the time of day, both in UTC; times before 1970 fall on their own day.
struct UtcParts {
  year_month_day date;
  hh_mm_ss<nanoseconds> clock;
};

UtcParts utc_parts(system_clock::time_point time) {
  const auto ns = time_point_cast<nanoseconds>(time);
  // floor, unlike a truncating cast, keeps ns - day between zero and 24 hours: -1 ns gives day -1
  // and 23:59:59.999999999.
  const auto day = floor<days>(ns);
  return {year_month_day{day}, hh_mm_ss{ns - day}};
}

}  // namespace

std::string format_utc_rfc3339(system_clock::time_point time) {
  const auto [date, clock] = utc_parts(time);
  const long long fraction = clock.subseconds().count();

  char text[48];
  int length =
      std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                    static_cast<long long>(clock.seconds().count()));
  if (fraction != 0) {
    // The largest unit that divides the fraction evenly sets the width: 1,000,000 ns prints .001,
    // 1,000 ns prints .000001 and 100 ns prints .000000100.
    if (fraction % 1'000'000 == 0)
      length += std::snprintf(text + length, sizeof text - length, ".%03lld", fraction / 1'000'000);
    else if (fraction % 1'000 == 0)
      length += std::snprintf(text + length, sizeof text - length, ".%06lld", fraction / 1'000);
    else
      length += std::snprintf(text + length, sizeof text - length, ".%09lld", fraction);
  }
  return std::string(text, static_cast<std::size_t>(length)) + "+00:00";
}

std::string format_utc_compact(system_clock::time_point time) {
  const auto [date, clock] = utc_parts(time);
  char text[32];
  // Subseconds are not read here, so 33.999999999 seconds prints as 33.
  const int length =
      std::snprintf(text, sizeof text, "%04d%02u%02uT%02lld%02lld%02lldZ", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                    static_cast<long long>(clock.seconds().count()));
  return std::string(text, static_cast<std::size_t>(length));
}

}  // namespace tarvelo
