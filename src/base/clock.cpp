/*
 * Writes times and durations as text for people and logs, and reads the UTC form back. Both
 * directions use the same shape, a date, a time, an optional fraction and a zone, so what
 * format_utc_time() writes for the years 1970 to 2200 can be read by take_utc_time().
 */
#include "base/clock.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <ctime>

#include <fmt/core.h>

#include "base/strings.h"

namespace wayhouse::base {
namespace {

using namespace std::chrono;

// Every page writes some fifty times to the timing log, and a format string takes several times as long as this.
void append_digits(std::string& text, std::int64_t number, std::size_t width) {
  // Lays down zeros, then fills them from the right: 42 in width 4 becomes 0042. Digits beyond the
  // width are dropped, and the number must not be negative.
  text.append(width, '0');
  for (auto place = text.rbegin(); width > 0; --width, ++place, number /= 10)
    *place = static_cast<char>('0' + number % 10);
}

void append_fraction(std::string& text, nanoseconds below_a_second) {
  if (below_a_second == 0ns) return;
  append_digits(text += '.', below_a_second.count(), 9);
  // 120 ms is first .120000000, then .12. The check for zero above ensures that a digit other than
  // 0 stops the search.
  text.erase(text.find_last_not_of('0') + 1);
}

std::string format_time(UtcTime time, std::string_view zone) {
  // floor, unlike a plain cast, goes to the earlier midnight even before 1970, so the time of day
  // is never negative.
  const auto midnight = floor<days>(time);
  const year_month_day date(midnight);
  const hh_mm_ss clock(time - midnight);
  std::string text;
  text.reserve(40);
  append_digits(text, int{date.year()}, 4);
  append_digits(text += '-', unsigned{date.month()}, 2);
  append_digits(text += '-', unsigned{date.day()}, 2);
  append_digits(text += ' ', clock.hours().count(), 2);
  append_digits(text += ':', clock.minutes().count(), 2);
  append_digits(text += ':', clock.seconds().count(), 2);
  append_fraction(text, clock.subseconds());
  (text += ' ') += zone;
  return text;
}

std::optional<UtcTime> read_date_and_time(std::string_view text) {
  constexpr std::string_view shape = "0000-00-00 00:00:00";
  const auto fits = [](char c, char wanted) { return wanted == '0' ? is_digit(c) : c == wanted; };
  // Compares the length too, so number() below meets nothing but digits.
  if (!std::ranges::equal(text, shape, fits)) return std::nullopt;

  const auto number = [&](std::size_t at, std::size_t length) {
    unsigned value = 0;
    std::from_chars(text.data() + at, text.data() + at + length, value);
    return value;
  };
  const year_month_day date(year(static_cast<int>(number(0, 4))), month(number(5, 2)), day(number(8, 2)));
  const hours hour(number(11, 2));
  const minutes minute(number(14, 2));
  const seconds second(number(17, 2));
  if (!date.ok() || date.year() < 1970y || date.year() > 2200y) return std::nullopt;
  // A leap second is accepted and carried over: 23:59:60 becomes midnight of the next day.
  if (hour > 23h || minute > 59min || second > 60s) return std::nullopt;
  return sys_days(date) + hour + minute + second;
}

nanoseconds take_fraction(std::string_view& text) {
  if (text.size() < 2 || text[0] != '.' || !is_digit(text[1])) return 0ns;
  text.remove_prefix(1);
  nanoseconds fraction = 0ns;
  // .25 gives 2 * 100 ms + 5 * 10 ms = 250 ms. After nine digits `place` is 0, so further ones are
  // consumed but add nothing.
  for (nanoseconds place = 100ms; !text.empty() && is_digit(text.front()); place /= 10, text.remove_prefix(1)) {
    fraction += place * (text.front() - '0');
  }
  return fraction;
}

}  // namespace

std::string format_utc_time(UtcTime time) { return format_time(time, "UTC"); }

std::string format_local_time(UtcTime time) {
  const std::time_t whole_seconds = system_clock::to_time_t(time);
  std::tm local{};
  localtime_r(&whole_seconds, &local);
  std::array<char, 64> zone{};
  // strftime returns 0 for a zone without a name; the numeric offset then takes its place.
  if (std::strftime(zone.data(), zone.size(), "%Z", &local) == 0) std::strftime(zone.data(), zone.size(), "%z", &local);
  return format_time(time + seconds(local.tm_gmtoff), zone.data());
}

std::string format_seconds(nanoseconds duration) {
  const auto length = abs(duration);
  // The sign is written separately, because -0.5 s has 0 whole seconds and would lose it.
  auto text = fmt::format("{}{}", duration < 0ns ? "-" : "", length / 1s);
  append_fraction(text, length % 1s);
  return text;
}

std::optional<UtcTime> take_utc_time(std::string_view& text) {
  constexpr std::size_t date_and_time_length = 19;
  constexpr std::string_view zone = " UTC";
  const auto whole_seconds = read_date_and_time(text.substr(0, date_and_time_length));
  if (!whole_seconds) return std::nullopt;
  auto rest = text.substr(date_and_time_length);
  const auto fraction = take_fraction(rest);
  if (!rest.starts_with(zone)) return std::nullopt;
  // `text` moves on only here, so a failed read leaves it untouched.
  text = rest.substr(zone.size());
  return *whole_seconds + fraction;
}

}  // namespace wayhouse::base
