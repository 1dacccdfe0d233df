// The local calendar: dates, hours and day numbers in the time zone the C library takes from TZ.
//
// A day number counts local calendar dates of the proleptic Gregorian calendar with 0001-01-01 as
// day 1 (1970-01-01 is 719,163). Thread-safe (localtime_r); tests set TZ and call tzset().
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace ombrel {

struct LocalTime {
  int year = 1970;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;
  int second = 0;
};

// The local date and time at the given Unix seconds.
LocalTime local_time(std::uint64_t unix_secs);

// Day number of a calendar date; the date is taken as given (no range check).
std::int64_t day_number(int year, int month, int day);

// The local day number at the given Unix seconds, and at the clock's now.
std::uint32_t local_day_number(std::uint64_t unix_secs);
inline std::uint32_t local_day_number(const Clock& clock) { return local_day_number(clock.now()); }

}  // namespace ombrel
