/*
 * Checks which version strings parse, how parsed versions order, and that build metadata is kept
 * but plays no part in comparison.
 */
#include "system/update/semantic_version.h"

#include <gtest/gtest.h>

namespace ombrel::platform {
namespace {

// ASSERT macros need a function returning void, so a failed parse is recorded with EXPECT and a
// default version lets the test go on.
SemanticVersion v(const char* text) {
  auto parsed = SemanticVersion::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? *parsed : SemanticVersion{};
}

TEST(SemanticVersion, precedence_follows_semantic_versioning) {
  // Each row: a lower version, then a higher one.
  const std::pair<const char*, const char*> ascending[] = {
      {"0.6.3", "0.6.4"},          {"0.6.3", "0.7.0"},           {"0.6.3", "1.0.0"},
      {"0.6.9", "0.6.10"},         {"1.0.0-alpha", "1.0.0"},     {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-9", "1.0.0-10"},     {"1.0.0-beta", "1.0.0-beta.2"},
  };
  // Numeric parts compare as numbers, not text: 0.6.9 is below 0.6.10, and beta.2 below beta.11.
  for (const auto& [low, high] : ascending) {
    EXPECT_LT(v(low), v(high)) << low << " < " << high;
    EXPECT_GT(v(high), v(low)) << high << " > " << low;
  }
}

TEST(SemanticVersion, build_metadata_does_not_order) {
  EXPECT_EQ(v("0.6.3+build.7"), v("0.6.3"));
  EXPECT_EQ(v("0.6.3+build.7").build, "build.7");
}

// The last text has a major number of about 1e20, past the 64-bit maximum of about 1.8e19; it must
// fail rather than wrap.
TEST(SemanticVersion, malformed_versions_are_rejected) {
  for (const char* text : {"", "0.6", "0.6.3.1", "v0.6.3", "00.6.3", "0.06.3", " 0.6.3", "0.6.3 ", "0.6.-3",
                           "0.6.3-", "0.6.3-01", "0.6.3-a..b", "0.6.3+", "0.6.3-a_b", "1.x.0",
                           "99999999999999999999.0.0"})
    EXPECT_FALSE(SemanticVersion::parse(text).ok()) << '"' << text << '"';
}

}  // namespace
}  // namespace ombrel::platform
