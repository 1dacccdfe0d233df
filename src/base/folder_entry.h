// Names from outside that become paths (a skin id, a file name inside a skin manifest, a clip name)
// must name one entry directly inside their folder. entry_in_folder is that check, in one place.
//
// Accepted: one path component that is not empty, not "." or "..", and holds no "/" and no NUL.
// When the entry exists, its fully resolved path (every symbolic link followed) must still lie
// inside the resolved folder, so a link that points out of the folder is refused; a dangling link
// is refused too. A missing entry is answered as folder / name, so the caller reports "not found"
// in its own words. Blocks on file-system look-ups; callable from any thread. The check does not
// pin the entry: callers read it with read_regular_file, which refuses FIFOs and devices.
//
// Fixed names of more than one component ("models/pibbo.glb") get the same check at every step
// (path_in_folder), so a link at any level cannot carry the read out of the folder it starts in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel {

// True when name is one path component usable as an entry name (the lexical half of the check).
bool is_single_entry_name(std::string_view name);

// folder / name when name passes both halves of the check; otherwise a description of the refusal.
Result<std::filesystem::path> entry_in_folder(const std::filesystem::path& folder,
                                              std::string_view name);

// folder / relative when each component of relative passes entry_in_folder against the folder
// reached so far. A missing component is answered as missing entries are, and so is all below it.
// An empty or absolute path, and one holding "." or "..", is refused.
Result<std::filesystem::path> path_in_folder(const std::filesystem::path& folder,
                                             const std::filesystem::path& relative);

// The bytes of the regular file name inside folder (entry_in_folder, then read_regular_file); a
// failure is described without prefix.
Result<std::string> read_entry_in_folder(const std::filesystem::path& folder, std::string_view name);

}  // namespace ombrel
