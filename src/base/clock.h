#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace wayhouse::base {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

inline UtcTime now() { return std::chrono::system_clock::now(); }

/// `2011-07-14 18:21:03.6875 UTC`
std::string format_utc_time(UtcTime time);

/// The same moment in the local time zone, followed by the zone's name or else its offset (`+0100`).
std::string format_local_time(UtcTime time);

/// `90061.25`: seconds, with as many decimals as they need.
std::string format_seconds(std::chrono::nanoseconds duration);

/// Takes a time as format_utc_time writes it off the front of `text`. Knows the years 1970 to 2200, so that the
/// difference of two times never overflows.
std::optional<UtcTime> take_utc_time(std::string_view& text);

}  // namespace wayhouse::base
