/*
 * Turns a system clock time into RFC 3339 text in UTC with a numeric offset, writing only as many
 * fraction digits as the value needs.
 */
#include "commands/saved_at.h"

#include <cstdio>

namespace tarvelo {

std::string format_saved_at(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(time);
  // Rounds toward the past, so ns - day is never negative: one nanosecond before 1970 becomes
  // 1969-12-31 plus 23:59:59.999999999.
  const auto day = floor<days>(ns);
  const year_month_day date{day};
  const hh_mm_ss clock{ns - day};
  const long long fraction = clock.subseconds().count();

  char text[48];
  int length =
      std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                    static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                    static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                    static_cast<long long>(clock.seconds().count()));
  if (fraction != 0) {
    // Tries the coarsest unit first: 418,000,000 ns prints .418, 418,529,000 prints .418529, and
    // 418,529,300 needs all nine digits.
    if (fraction % 1'000'000 == 0)
      length += std::snprintf(text + length, sizeof text - length, ".%03lld", fraction / 1'000'000);
    else if (fraction % 1'000 == 0)
      length += std::snprintf(text + length, sizeof text - length, ".%06lld", fraction / 1'000);
    else
      length += std::snprintf(text + length, sizeof text - length, ".%09lld", fraction);
  }
  return std::string(text, static_cast<std::size_t>(length)) + "+00:00";
}

}  // namespace tarvelo
