#include "base/state_file.h"

#include <system_error>

#include "base/stderr_line.h"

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
    write_stderr_line(file.string() + " rejected (" + reason_text + "); kept as " + aside.string() + ", " +
                      std::string(what_follows));
  } else {
    write_stderr_line(file.string() + " rejected (" + reason_text + ") and could not be kept aside");
  }
}

void SaveReporter::report(const fs::path& file, const Status& saved) {
  std::lock_guard lock(mutex_);
  if (!saved.ok()) {
    if (failing_.insert(file.string()).second)
      sink_(file.string() + " cannot be saved (" + saved.message() +
            "); changes are kept in memory and saved again once saving works");
  } else if (failing_.erase(file.string()) > 0) {
    sink_(file.string() + " saved again");
  }
}

SaveReporter& SaveReporter::standard_error() {
  static SaveReporter reporter([](const std::string& line) { write_stderr_line(line); });
  return reporter;
}

Status save_state_file(const fs::path& file, std::string_view bytes, FileAccess access, SaveReporter& reporter) {
  Status saved = replace_file_atomically(file, bytes, access);
  reporter.report(file, saved);
  return saved;
}

}  // namespace ombrel
