// What a read of a state file leaves behind: a rejected file moved, text unchanged, to
// "<name>.rejected-<now>"; an accepted one left where it was, never written back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace ombrel::testing {

inline std::filesystem::path kept_aside_path(const std::filesystem::path& file, std::uint64_t now) {
  return file.string() + ".rejected-" + std::to_string(now);
}

inline void expect_kept_aside_when_rejected(const std::filesystem::path& file, std::uint64_t now,
                                            std::string_view text, bool rejected) {
  const auto aside = kept_aside_path(file, now);
  const auto& here = rejected ? aside : file;
  const auto& not_there = rejected ? file : aside;
  EXPECT_EQ(read_regular_file(here).value_or("<missing>"), text) << here;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(not_there))) << not_there;
}

}  // namespace ombrel::testing
