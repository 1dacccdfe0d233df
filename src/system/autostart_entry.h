// Start at log-in for the current user, the freedesktop way: an XDG autostart entry
// <config home>/autostart/<identifier>.desktop that starts the program by its absolute path with
// no arguments of its own. The entry's presence is the switch; nothing else is kept.
//
// Plain file work over the folders given; blocks on the disk; callable from any thread (two
// callers racing on one entry: the last one wins).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::platform {

struct AutostartEntry {
  std::filesystem::path config_home;  // ${XDG_CONFIG_HOME:-$HOME/.config}
  std::string identifier;             // names the entry's file
  std::string name;                   // shown by session managers
  std::filesystem::path executable;   // absolute

  std::filesystem::path file() const;
  Result<bool> is_enabled() const;
  Status enable() const;   // writes the entry (atomically), creating the folder
  Status disable() const;  // removes the entry; no entry is no error
};

// The text of the entry; fails for a relative path or one that no entry can carry (control
// characters).
Result<std::string> autostart_entry_text(std::string_view name, const std::filesystem::path& executable);

// This process's program file, from /proc/self/exe.
Result<std::filesystem::path> current_executable();

}  // namespace ombrel::platform
