// A temporary home for the registration tests: the agents' folders and files on demand, and a
// fake Claude Code command line in home/.local/bin that logs its arguments.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/atomic_file.h"
#include "base/fake_program.h"
#include "base/temp_folder.h"
#include "bridge/agents/agent_places.h"

namespace ombrel::testing {

struct AgentHome {
  TempFolder home;
  bridge::AgentPlaces places;

  AgentHome() {
    places.home = home.path();
    places.config_home = home.path() / ".config";
    // Nothing outside the temporary home is looked at: no system folders, an empty search path.
    places.claude.system_folders = {};
    places.claude.search_path = "";
    places.claude.version_deadline = std::chrono::seconds(20);
    places.claude.command_deadline = std::chrono::seconds(20);
  }

  std::filesystem::path path(const std::filesystem::path& relative) const { return home.path() / relative; }

  std::string text(const std::filesystem::path& relative) const {
    return read_regular_file(path(relative)).value_or("<missing>");
  }

  // A Claude Code that appends its arguments, one run per line, to claude.log and exits with
  // add_status for "mcp add" and 0 otherwise.
  void fake_claude(int add_status = 0) const {
    write_fake_program(home, ".local/bin/claude",
                       "echo \"$*\" >> \"" + log_path().string() + "\"\n"
                       "if [ \"$2\" = add ]; then exit " + std::to_string(add_status) + "; fi\nexit 0");
  }

  std::filesystem::path log_path() const { return home.path() / "claude.log"; }
  std::string claude_log() const { return read_regular_file(log_path()).value_or(""); }
};

inline unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
}

// What stands beside file with its name and more (config.toml.pet-backup, temporary files), sorted.
inline std::vector<std::string> left_beside(const std::filesystem::path& file) {
  std::vector<std::string> names;
  const std::string name = file.filename().string();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), ec)) {
    const std::string other = entry.path().filename().string();
    if (other.size() > name.size() && other.starts_with(name)) names.push_back(other);
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline ino_t inode(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace ombrel::testing
