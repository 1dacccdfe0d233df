// The brain's own files (brain.json, history.json, memories.json): read once at start-up, each
// rewritten whole and atomically, with mode 0600 (the API key, the private chat).
//
// A file that exists but is rejected stays as it is at start-up (the program runs on defaults or
// an empty list); the first save moves it aside as "<file>.rejected-<unix seconds>" with one
// standard-error line before replacing it, so one typo in a hand-edited file costs nothing.
// Rejection reasons never quote the file's text: it may hold the key or the chat.
//
// Blocks on disk I/O. Not thread-safe: the brain lock serialises every caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/atomic_file.h"
#include "base/result.h"

namespace ombrel::brain {

// Why a file was rejected at start-up, and the bytes that were read (kept aside at the first save).
struct FileRejection {
  std::string reason;
  Result<std::string> bytes;
};

template <class T>
struct LoadedFile {
  std::optional<T> value;                 // what was read; none when missing or rejected
  std::optional<FileRejection> rejected;  // set when the file exists and was rejected
  bool exists = false;
};

// A reader's message without what it quotes of the text ("last read: '…'", integer values).
std::string reason_without_content(std::string_view message);

// parse is Result<T>(const std::string& bytes).
template <class Parse>
auto load_brain_file(const std::filesystem::path& file, Parse&& parse)
    -> LoadedFile<typename decltype(parse(std::declval<const std::string&>()))::value_type> {
  LoadedFile<typename decltype(parse(std::declval<const std::string&>()))::value_type> loaded;
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found) return loaded;
  loaded.exists = true;
  Result<std::string> bytes = read_regular_file(file);
  if (!bytes.ok()) {
    loaded.rejected = FileRejection{reason_without_content(bytes.message()), std::move(bytes)};
    return loaded;
  }
  auto parsed = parse(*bytes);
  if (parsed.ok()) {
    loaded.value = std::move(parsed).value();
  } else {
    loaded.rejected = FileRejection{reason_without_content(parsed.message()), std::move(bytes)};
  }
  return loaded;
}

// Keeps a file rejected at start-up aside (once), then replaces the file with bytes, 0600.
// what_follows ends the standard-error line ("the defaults replace it"). A failed write is the
// caller's to ignore: the state in memory stays and the next save tries again.
Status save_brain_file(const std::filesystem::path& file, std::string_view bytes,
                       std::optional<FileRejection>& rejected, std::uint64_t now, std::string_view what_follows);

}  // namespace ombrel::brain
