// SemanticVersion: a version "MAJOR.MINOR.PATCH[-PRE][+BUILD]" and its precedence, by which the
// updater judges whether an offered version is newer than the running one. Build metadata is kept
// but never decides an order. Pure; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ombrel::platform {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;

  // Strict: no leading zeros, no blanks, no "v" prefix.
  static Result<SemanticVersion> parse(std::string_view text);
};

// Precedence: a pre-release ranks below its release; numeric identifiers rank below alphanumeric
// ones and compare as numbers; a shorter identifier list ranks lower when the rest is equal.
std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
inline bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }

}  // namespace ombrel::platform
