/*
 * Checks that a Result carries either a value or an error, and that OMBREL_TRY hands an error on
 * to the caller.
 */
#include "base/result.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return make_error(std::string("not a digit: ") + c);
  return c - '0';
}

Result<int> sum_of_digits(char a, char b) {
  // Yields the digit, or returns the error from this function at once: for 'x' and 'y' only 'x' is
  // reported.
  int x = OMBREL_TRY(parse_digit(a));
  int y = OMBREL_TRY(parse_digit(b));
  return x + y;
}

TEST(Result, try_propagates_the_first_error) {
  EXPECT_EQ(sum_of_digits('3', '4').value(), 7);
  auto bad = sum_of_digits('x', 'y');
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "not a digit: x");
}

TEST(Result, void_result_carries_only_an_error) {
  Status good;
  EXPECT_TRUE(good.ok());
  Status bad = make_error("broken");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "broken");
}

}  // namespace
}  // namespace ombrel
