/*
 * Checks the numbering of calendar days and how the local time zone picks the day and hour of a
 * timestamp.
 */
#include "base/local_time.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

class LocalTimeTest : public ::testing::Test {
 protected:
  // TZ belongs to the whole process, and tzset makes the C library read it again. TearDown sets
  // UTC, so no test leaves its zone to the next.
  void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  void TearDown() override { use_zone("UTC"); }
};

TEST_F(LocalTimeTest, day_numbers_of_known_dates) {
  struct Case { int y, m, d; std::int64_t n; };
  // Day 1 is 0001-01-01. The 2024 rows step over the leap day: 738945, then 738946.
  const Case cases[] = {
      {1, 1, 1, 1},           {1970, 1, 1, 719163},  {2024, 1, 1, 738886},
      {2024, 2, 29, 738945},  {2024, 3, 1, 738946},  {2000, 3, 1, 730180},
  };
  for (const auto& c : cases) EXPECT_EQ(day_number(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
}

TEST_F(LocalTimeTest, the_local_zone_decides_the_day) {
  const std::uint64_t t = 1704067200 - 3600;  // 2023-12-31 23:00 UTC
  use_zone("UTC");
  EXPECT_EQ(local_day_number(t), 738885u);
  EXPECT_EQ(local_time(t).hour, 23);
  use_zone("CST-8");  // POSIX form, needs no tzdata; UTC+8: already 2024-01-01 07:00
  EXPECT_EQ(local_day_number(t), 738886u);
  EXPECT_EQ(local_time(t).hour, 7);
}

}  // namespace
}  // namespace ombrel
