// Whole-file helpers for the update tests; a missing file reads as "<missing>".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/atomic_file.h"

namespace ombrel::testing {

// Creates the parent folders; aborts the test program on failure.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  if (!replace_file_atomically(path, bytes).ok()) std::abort();
}

inline std::string read_file(const std::filesystem::path& path) {
  return read_regular_file(path).value_or("<missing>");
}

}  // namespace ombrel::testing
