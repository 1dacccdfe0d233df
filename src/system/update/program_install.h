// The program folder that the install step (`cmake --install`) made, and its replacement by the
// folder of an update package.
//
// The install step puts the program and a marker file, kInstallMarker, into a folder of their
// own (PREFIX/libexec/ombrel); a build tree has no marker, so an update never touches one.
// Replacing unpacks the package into a new folder beside the installed one, swaps the two by
// rename and starts the new program. Whatever fails on the way leaves the old folder in place and
// the old program running: the swap is undone when the new program cannot be started.
// Blocks on disk I/O; any thread. Replacements in one process run one at a time.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ombrel::platform {

inline constexpr const char* kInstallMarker = ".ombrel-installed";

struct InstalledProgram {
  std::filesystem::path folder;  // holds the program and the marker
  std::string program_name;      // file name of the program inside folder
};

// The path of the running program (/proc/self/exe), links resolved.
Result<std::filesystem::path> running_program_path();

// The running program's arguments after its path (/proc/self/cmdline).
Result<std::vector<std::string>> running_program_arguments();

// The installed copy that `program` belongs to; fails with a clear text for a build tree.
Result<InstalledProgram> find_installed_program(const std::filesystem::path& program);

// Unpacks `package` (a zip archive of an installed program folder, its names relative to the
// folder) beside the installed folder,
// swaps the folders and starts the new program with `args` (argument vector, no shell) and our
// environment marked with kReplacingVariable, so it waits for the per-user folder's lock. On
// success the new program runs from program.folder and the old files are gone; the caller ends
// the process. On failure nothing has changed.
Status replace_and_start(const InstalledProgram& program, std::string_view package,
                         const std::vector<std::string>& args);

}  // namespace ombrel::platform
