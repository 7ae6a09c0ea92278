#pragma once

// UTC times as text, and where the commands take the current time from.

#include <chrono>
#include <functional>
#include <string>

namespace tarvelo {

// Where the commands take the current time from; tests hand in a fixed time.
using SystemClock = std::function<std::chrono::system_clock::time_point()>;

inline std::chrono::system_clock::time_point system_now() { return std::chrono::system_clock::now(); }

// RFC 3339 in UTC with the offset "+00:00" (never "Z"), and the shortest exact fraction of
// 0, 3, 6 or 9 digits: "2025-06-14T21:07:33.418+00:00". Times before 1970 are written too.
std::string format_utc_rfc3339(std::chrono::system_clock::time_point time);

// The compact form to the whole second, "20250614T210733Z": nothing a file name cannot hold, and
// names that carry it sort by time.
std::string format_utc_compact(std::chrono::system_clock::time_point time);

}  // namespace tarvelo
