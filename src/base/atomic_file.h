// Atomic replacement of a whole file: write a temporary file beside the target, flush it to disk,
// rename it over the target. A crash at any instant leaves the old file or the new one, never a
// torn one. Blocks on disk I/O; callable from any thread (two writers of one path must serialise
// themselves: the last rename wins).
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace ombrel {

enum class FileAccess {
  normal,   // 0644 less the umask
  private_, // 0600: files that can hold a secret
};

// Creates missing parent folders, then replaces path with bytes.
Status replace_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                               FileAccess access = FileAccess::normal);

// Reads a whole regular file. Fails for a missing file, a folder, a FIFO or a device.
Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace ombrel
