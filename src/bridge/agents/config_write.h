// write_config_safely: replacing a coding agent's configuration file, which is the agent's, not
// ours: its mode is kept (0600 for a new file, so keys an agent keeps there never turn
// world-readable), a symbolic link keeps pointing at the file it named (the target is replaced),
// and the new text is written to a temporary file of its own beside the target
// (NAME.pet-new.XXXXXX), flushed and renamed over it, so that at every instant the old or the new
// file stands there whole. With a backup, the old text is first copied the same way to
// NAME.pet-backup, with the same mode. A write that finds no other writer at work in the folder
// first removes the temporary files killed writers left there (and NAME.pet-new, the one older
// versions used).
//
// Blocks on disk I/O; no shared state. Two writers of one file at once each write a whole file
// and the last rename wins.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::bridge {

enum class ConfigBackup { keep, none };

// Succeeds when the contents now stand under path; the error names the file and the system's
// reason. A path (or link target) that is there but is not a regular file is left alone.
Status write_config_safely(const std::filesystem::path& path, std::string_view contents,
                         ConfigBackup backup = ConfigBackup::keep);

// NAME + suffix beside the file: config.toml -> config.toml.pet-backup.
std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix);

inline constexpr std::string_view kBackupSuffix = ".pet-backup";
inline constexpr std::string_view kNewSuffix = ".pet-new";

}  // namespace ombrel::bridge
