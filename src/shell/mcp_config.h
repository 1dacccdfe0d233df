// McpConfig: the MCP server's settings in mcp.json. Read once by the setup hook, which writes the
// defaults when the file does not exist and hands port and token to the server; not managed
// state, so a change takes effect at the next start. A file that exists is never rewritten; when
// it is rejected it is kept aside, and the defaults are written at the next start. The file may
// hold a token, so it is the owner's alone (0600). Blocks on disk I/O; no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ombrel::shell {

struct McpConfig {
  bool enabled = true;
  std::uint16_t port = 9420;
  std::string token;  // empty: the endpoint asks for none

  bool operator==(const McpConfig&) const = default;
};

inline constexpr const char* kMcpConfigFile = "mcp.json";

// Object form (known keys in any order, unknown ones skipped) or the array of at most three
// values in field order; a missing field takes its default.
Result<McpConfig> parse_mcp_config(std::string_view text);
// Two-space pretty JSON in field order, no line feed at the end.
std::string mcp_config_file_text(const McpConfig& config);

// Narrows an existing mcp.json to 0600, reads it (defaults when missing, unreadable or rejected;
// a rejected file is kept aside, now naming the copy) and, only when the file did not exist,
// writes what was read, created 0600.
McpConfig prepare_mcp_config(const std::filesystem::path& app_dir, std::uint64_t now);

}  // namespace ombrel::shell
