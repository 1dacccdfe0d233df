// Reading the program's own state files, and keeping a rejected one aside.
//
// A state file that exists but cannot be read or is rejected by its parser is renamed to
// "<file>.rejected-<unix seconds>" (".1", ".2", ... when that name is taken) with one
// standard-error line, so that the save that follows cannot destroy what the user had. Blocks on
// disk I/O; no shared state, callable from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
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

}  // namespace ombrel
