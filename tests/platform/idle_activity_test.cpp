#include "platform/idle_activity.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ombrel::platform {
namespace {

struct Reading {
  std::uint64_t now;
  std::uint64_t idle;
  std::uint64_t pointer;  // the counter after the reading
};

TEST(IdleActivity, InputSincePreviousReadingCountsOnceAsPointer) {
  const std::vector<Reading> readings = {
      {10'000, 5'000, 0},   // the first reading only sets the start
      {11'000, 6'000, 0},   // idle on: no input in between
      {12'000, 300, 1},     // input 300 ms ago, after the previous reading
      {13'000, 1'300, 1},   // the same input, seen again
      {14'000, 999, 2},     // input just after the previous reading
      {15'000, 1'000, 2},   // exactly at the previous reading: already seen
      {15'000, 0, 2},       // no time between two readings: nothing to tell
      {14'000, 0, 2},       // a clock that went back counts nothing
      {16'000, 10, 3},
  };
  IdleActivity activity;
  for (const auto& r : readings) {
    InputActivity counts = activity.read(r.now, r.idle);
    EXPECT_EQ(counts.pointer, r.pointer) << "at " << r.now;
    EXPECT_EQ(counts.keyboard, 0u) << "at " << r.now;
  }
}

}  // namespace
}  // namespace ombrel::platform
