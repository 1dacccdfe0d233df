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

// Removes what a killed writer of file left behind: regular files named exactly as its temporary
// files (".<name>." and six letters or digits) beside file. Nothing else is touched, so only
// call this while no other program can be writing file. Answers how many were removed.
int remove_left_over_temporary_files(const std::filesystem::path& file);

// The same for any writer: removes the regular files in folder named prefix followed by the six
// letters or digits mkstemp puts in place of "XXXXXX". Answers how many were removed.
int remove_files_with_unique_suffix(const std::filesystem::path& folder, std::string_view prefix);

// Reads a whole regular file. Fails for a missing file, a folder, a FIFO or a device.
Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace ombrel
