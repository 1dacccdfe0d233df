/*
 * Captures stderr to check that each call ends its line and that a byte that isn't UTF-8 becomes
 * U+FFFD.
 */
#include "base/stderr_line.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

TEST(StderrLine, writes_one_valid_utf8_line) {
  ::testing::internal::CaptureStderr();
  write_stderr_line("/skins/caf\xE9.riv rejected");
  write_stderr_line("温柔");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "/skins/caf\uFFFD.riv rejected\n温柔\n");
}

}  // namespace
}  // namespace ombrel
