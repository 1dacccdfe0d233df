/*
 * Checks the short form of token counts and the exact text of the daily warning.
 */
#include "bridge/usage/token_warning.h"

#include <gtest/gtest.h>


namespace ombrel::bridge {
namespace {

TEST(TokenWarning, counts_are_written_short) {
  // The unit is chosen before rounding: 999'999 / 1000 = 999.999 is written 1000.0k, not 1.0M.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},           {999, "999"},         {1000, "1.0k"},       {1250, "1.2k"}, {1350, "1.4k"},
      {501'000, "501.0k"}, {999'999, "1000.0k"}, {1'000'000, "1.0M"}, {1'500'000, "1.5M"},
      {UINT64_MAX, "18446744073709.6M"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_token_count(n), text) << n;
}

TEST(TokenWarning, the_warning_names_todays_total) {
  EXPECT_EQ(daily_token_warning_text(501'000), "今天已经用掉 501.0k token 咯，注意悠着点儿～");
}

}  // namespace
}  // namespace ombrel::bridge
