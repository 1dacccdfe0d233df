/*
 * Checks the helpers behind a usage report: reading a token count from an agent's JSON arguments,
 * writing a count in short form, and estimating a task's tokens from its running time when only
 * times are known.
 */
#include "bridge/usage/usage_report.h"

#include <gtest/gtest.h>

namespace ombrel::bridge {
namespace {

using nlohmann::json;

TEST(TokenCount, is_read_from_the_shapes_agents_send) {
  struct Case {
    const char* args;
    std::optional<std::uint64_t> count;
  };
  // A value that can't be used falls through to the next shape: with tokens at -5, total_tokens
  // gives 7. Fractions are rounded, so 2.5 becomes 3, and values too large are held at the 64-bit
  // maximum. Zero depends on its form: the integer 0 is a count, while 0.0, "0" and a usage sum of
  // 0 are no answer.
  const std::vector<Case> cases = {
      {R"({"tokens":1200})", 1200},
      {R"({"tokens":"1.2e3"})", 1200},
      {R"({"tokens":" 1200 "})", 1200},
      {R"({"tokens":"+7"})", 7},
      {R"({"tokens":2.5})", 3},
      {R"({"tokens":0.4})", 0},
      {R"({"tokens":0})", 0},
      {R"({"tokens":0.0})", std::nullopt},
      {R"({"tokens":"0"})", std::nullopt},
      {R"({"tokens":-5,"total_tokens":7})", 7},
      {R"({"tokens":"abc","usage":{"total_tokens":9}})", 9},
      {R"({"usage":{"input_tokens":100,"output_tokens":"50"}})", 150},
      {R"({"usage":{"input_tokens":0,"output_tokens":0}})", std::nullopt},
      {R"({"usage":{"input_tokens":40}})", 40},
      {R"({"usage":{"input_tokens":18446744073709551615,"output_tokens":5}})", 18446744073709551615ULL},
      {R"({"usage":[1,2]})", std::nullopt},
      {R"({"tokens":1e30})", 18446744073709551615ULL},
      {R"({"tokens":18446744073709551615})", 18446744073709551615ULL},
      {R"({"tokens":"1e400"})", std::nullopt},
      {R"({"tokens":"inf"})", std::nullopt},
      {R"({"tokens":"nan"})", std::nullopt},
      {R"({"tokens":"0x10"})", std::nullopt},
      {R"({"tokens":"12abc"})", std::nullopt},
      {R"({"tokens":"--5"})", std::nullopt},
      {R"({"tokens":""})", std::nullopt},
      {R"({"tokens":true})", std::nullopt},
      {R"({"tokens":null,"total_tokens":[3]})", std::nullopt},
      {R"([1200])", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(token_count_from_args(json::parse(c.args)), c.count) << c.args;
}

TEST(TokenCount, is_shown_with_one_decimal_rounded_from_the_exact_double) {
  // 1.25 is exact in binary and its tie goes to the even digit, 1.2; the double for 1.35 lies just
  // above it and gives 1.4.
  const std::vector<std::pair<std::uint64_t, const char*>> cases = {
      {0, "0"},          {999, "999"},          {1000, "1.0k"},         {1250, "1.2k"},
      {1350, "1.4k"},    {999'999, "1000.0k"},  {1'000'000, "1.0M"},    {1'500'000, "1.5M"},
      {18446744073709551615ULL, "18446744073709.6M"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_token_count(n), text) << n;
}

TEST(TaskEstimate, counts_started_minutes_within_its_bounds) {
  // Without a start, the task is taken to have begun 60 seconds ago, or at 0 when the clock reads
  // less than that.
  EXPECT_EQ(task_start_or_default(std::nullopt, 1000), 940u);
  EXPECT_EQ(task_start_or_default(std::nullopt, 30), 0u);
  EXPECT_EQ(task_start_or_default(500, 1000), 500u);
  EXPECT_EQ(estimate_task_tokens(1000, 1000), 2200u);   // at least one second
  EXPECT_EQ(estimate_task_tokens(2000, 1000), 2200u);   // a start in the future
  // The results fit 1000 plus 1200 for each started minute: 60 seconds are one minute, 2200, and
  // 61 are two, 3400.
  EXPECT_EQ(estimate_task_tokens(1000, 1060), 2200u);
  EXPECT_EQ(estimate_task_tokens(1000, 1061), 3400u);
  EXPECT_EQ(estimate_task_tokens(0, 18446744073709551615ULL), 100'000u);
}

}  // namespace
}  // namespace ombrel::bridge
