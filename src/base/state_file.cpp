#include "base/state_file.h"

#include <cstdio>
#include <system_error>

namespace ombrel {
namespace {

namespace fs = std::filesystem;

// Rejected files of one second get ".1", ".2", ... after the first; beyond this many we give up.
constexpr int kMaxRejectedNamesPerSecond = 100;

}  // namespace

void keep_rejected_file(const fs::path& file, std::uint64_t now, std::string_view reason,
                        const Result<std::string>& bytes, std::string_view what_follows, FileAccess access) {
  const std::string stem = file.string() + ".rejected-" + std::to_string(now);
  fs::path aside;
  for (int i = 0; i < kMaxRejectedNamesPerSecond; ++i) {
    fs::path candidate = i == 0 ? stem : stem + "." + std::to_string(i);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(candidate, ec))) {
      aside = std::move(candidate);
      break;
    }
  }
  bool kept = false;
  if (!aside.empty()) {
    std::error_code ec;
    fs::rename(file, aside, ec);
    kept = !ec;
    // A file that may hold a secret stays private aside, whatever mode it had.
    if (kept && access == FileAccess::private_) fs::permissions(aside, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (!kept && bytes.ok()) kept = replace_file_atomically(aside, *bytes, access).ok();
  }
  const std::string reason_text(reason);
  if (kept) {
    std::fprintf(stderr, "%s rejected (%s); kept as %s, %.*s\n", file.c_str(), reason_text.c_str(), aside.c_str(),
                 static_cast<int>(what_follows.size()), what_follows.data());
  } else {
    std::fprintf(stderr, "%s rejected (%s) and could not be kept aside\n", file.c_str(), reason_text.c_str());
  }
}

}  // namespace ombrel
