#include "shell/mcp_config.h"

#include <system_error>

#include "base/file_mode.h"
#include "base/json_write.h"
#include "base/state_file.h"
#include "base/strict_json.h"

namespace ombrel::shell {

Status read_value(const JsonValue& v, McpConfig& out) {
  return FieldReader(v, RecordForm::object_or_array)
      .optional("enabled", out.enabled)
      .optional("port", out.port)
      .optional("token", out.token)
      .finish();
}

Result<McpConfig> parse_mcp_config(std::string_view text) { return read_json_text<McpConfig>(text); }

std::string mcp_config_file_text(const McpConfig& config) {
  nlohmann::ordered_json object;
  object["enabled"] = config.enabled;
  object["port"] = config.port;
  object["token"] = config.token;
  return write_json(object, JsonStyle{JsonLayout::pretty});
}

McpConfig prepare_mcp_config(const std::filesystem::path& app_dir, std::uint64_t now) {
  const auto file = app_dir / kMcpConfigFile;
  // A file that cannot even be looked at counts as present: only a missing one is written.
  std::error_code ec;
  const bool missing = std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found;
  (void)remove_wider_access(file, 0600);  // before the read, so a copy kept aside is private too
  McpConfig config = read_state_file(file, now, parse_mcp_config,
                                     "the MCP server takes its default settings (enabled, port 9420, no token)",
                                     FileAccess::private_)
                         .value_or(McpConfig{});
  if (missing) (void)save_state_file(file, mcp_config_file_text(config), FileAccess::private_);
  return config;
}

}  // namespace ombrel::shell
