/*
 * Turns Unix seconds into local calendar fields through the C library, and a date into a running
 * day number by pure integer arithmetic. local_day_number chains the two, so its number changes at
 * local midnight.
 */
#include "base/local_time.h"

#include <ctime>
#include <limits>

namespace ombrel {

LocalTime local_time(std::uint64_t unix_secs) {
  const auto max = static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max());
  const std::time_t t = static_cast<std::time_t>(unix_secs > max ? max : unix_secs);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return LocalTime{};
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::int64_t day_number(int year, int month, int day) {
  // Days from civil (H. Hinnant), shifted so that 0001-01-01 is day 1.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Integer division truncates toward zero, so a negative y is shifted first to round down: y = -1
  // gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Counts months from March, which puts a leap day at the end of the counted year: March is 0,
  // January 10, February 11.
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days_since_1970 = era * 146097 + doe - 719468;
  return days_since_1970 + 719163;
}

std::uint32_t local_day_number(std::uint64_t unix_secs) {
  const LocalTime lt = local_time(unix_secs);
  const std::int64_t n = day_number(lt.year, lt.month, lt.day);
  if (n < 0) return 0;
  if (n > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(n);
}

}  // namespace ombrel
