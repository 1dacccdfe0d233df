// Reading and saving the program's own state files.
//
// A state file that exists but cannot be read or is rejected by its parser is renamed to
// "<file>.rejected-<unix seconds>" (".1", ".2", ... when that name is taken) with one
// standard-error line, so that the save that follows cannot destroy what the user had.
//
// Saves replace the file atomically. Callers keep their answers when a save fails (the record in
// memory stays and the next change writes it again), so the failure is told here instead: one
// standard-error line when saving a file starts to fail, one when it works again.
//
// Blocks on disk I/O; callable from any thread (SaveReporter takes its own lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/atomic_file.h"
#include "base/result.h"

namespace ombrel {

// Moves the rejected file aside; when renaming fails, copies the bytes that were read (if any)
// with the given access. The line names the file, the reason and what_follows ("a fresh pet starts").
void keep_rejected_file(const std::filesystem::path& file, std::uint64_t now, std::string_view reason,
                        const Result<std::string>& bytes, std::string_view what_follows,
                        FileAccess access = FileAccess::normal);

// Reads and parses a state file: nothing when it is missing; nothing, after keeping it aside,
// when it cannot be read or parse rejects it. parse is Result<T>(const std::string& bytes).
template <class Parse>
auto read_state_file(const std::filesystem::path& file, std::uint64_t now, Parse&& parse,
                     std::string_view what_follows, FileAccess access = FileAccess::normal)
    -> std::optional<typename decltype(parse(std::declval<const std::string&>()))::value_type> {
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) {
    return std::nullopt;
  }
  const Result<std::string> bytes = read_regular_file(file);
  std::string reason;
  if (bytes.ok()) {
    auto parsed = parse(*bytes);
    if (parsed.ok()) return std::move(parsed).value();
    reason = parsed.message();
  } else {
    reason = bytes.message();
  }
  keep_rejected_file(file, now, reason, bytes, what_follows, access);
  return std::nullopt;
}

// Tells when saving a file starts to fail and when it works again, one line each; a save that
// fails like the one before it says nothing. Thread-safe.
class SaveReporter {
 public:
  using Sink = std::function<void(const std::string& line)>;  // called under the reporter's lock

  explicit SaveReporter(Sink sink) : sink_(std::move(sink)) {}
  SaveReporter(const SaveReporter&) = delete;
  SaveReporter& operator=(const SaveReporter&) = delete;

  void report(const std::filesystem::path& file, const Status& saved);

  // The program's own, writing to standard error.
  static SaveReporter& standard_error();

 private:
  std::mutex mutex_;
  Sink sink_;
  std::set<std::string> failing_;  // files whose last save failed
};

// Replaces a state file atomically and reports the outcome; answers it too, for callers that
// pass a failure on.
Status save_state_file(const std::filesystem::path& file, std::string_view bytes,
                       FileAccess access = FileAccess::normal,
                       SaveReporter& reporter = SaveReporter::standard_error());

}  // namespace ombrel
