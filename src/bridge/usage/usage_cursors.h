// CursorState: how far the usage scan has read each session log, kept in usage-cursors.json in
// the per-user folder so that a restart counts nothing twice.
//
// The file is one object: "offsets" maps a log's path text to the byte offset read up to;
// "identities" maps the same path texts to the device and inode of the file that offset belongs
// to, so that a log replaced under the same name is read from its start. Readers of "offsets"
// ignore other members. Entries are added or replaced, never removed. Written two-space pretty,
// keys in byte order, no line break at the end:
//
//   {
//     "identities": {
//       "/home/me/.codex/sessions/2025/09/15/rollout-1.jsonl": {
//         "device": 2049,
//         "inode": 1311
//       }
//     },
//     "offsets": {
//       "/home/me/.codex/sessions/2025/09/15/rollout-1.jsonl": 5120
//     }
//   }
//
// Plain data; the scan task owns its one CursorState. The file functions block on disk I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::bridge {

inline constexpr const char* kUsageCursorsFile = "usage-cursors.json";

// Which file a path named when its offset was taken.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const FileIdentity&) const = default;
};

struct CursorState {
  std::map<std::string, std::uint64_t> offsets;
  std::map<std::string, FileIdentity> identities;  // an offset without one is taken as it is

  bool operator==(const CursorState&) const = default;
};

// "offsets" must be there exactly once, an object of non-negative integers. An "identities" member
// that is not of its form is ignored, like any other member.
Result<CursorState> parse_cursor_state(std::string_view text);
std::string cursor_state_file_text(const CursorState& state);

// The state in the file: nothing when it is missing, or when it is rejected (then kept aside
// beside itself with one standard-error line; now names the copy).
std::optional<CursorState> read_cursor_state(const std::filesystem::path& file, std::uint64_t now);
// Replaces the file atomically; a failure is told on standard error and answered.
Status save_cursor_state(const std::filesystem::path& file, const CursorState& state);

}  // namespace ombrel::bridge
