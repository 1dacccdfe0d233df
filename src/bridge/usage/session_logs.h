// The coding agents' session logs under the home folder: Codex's below ".codex/sessions", then
// Claude Code's below ".claude/projects", each walked depth first.
//
// Links are followed, but every directory (device, inode) is entered once, so a cycle of links
// ends and a folder linked from two places is listed under the first path only; a file reached
// twice is listed once too. Only regular files named "*.jsonl" (the extension exactly in lower
// case) are listed; a directory is walked whatever its name. Entries of a folder come in byte
// order of their names. A folder or entry that cannot be read is passed over silently.
//
// Blocks on the file system; callable from any thread.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge/usage/usage_cursors.h"
#include "bridge/usage/usage_lines.h"

namespace ombrel::bridge {

// How deep below its root folder the walk goes; agents' trees are a few levels deep.
inline constexpr int kMaxSessionFolderDepth = 64;

struct SessionLog {
  std::filesystem::path path;  // as the walk built it: home / ".codex/sessions" / ... / name
  std::string key;             // its text, bytes that are not UTF-8 as U+FFFD: the cursor key
  UsageSource source = UsageSource::codex;
  std::uint64_t size = 0;      // taken by the walk, links followed
  FileIdentity identity;

  bool operator==(const SessionLog&) const = default;
};

// The device and inode a stat found.
inline FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// Two logs whose names differ only in bytes that are not UTF-8 share a key; the second is left
// out, so no offset is ever taken for two files.
std::vector<SessionLog> list_session_logs(const std::filesystem::path& home_dir);

}  // namespace ombrel::bridge
