#include "shell/mcp_config.h"

#include <system_error>

#include "base/atomic_file.h"
#include "base/json_write.h"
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

McpConfig prepare_mcp_config(const std::filesystem::path& app_dir) {
  const auto file = app_dir / kMcpConfigFile;
  McpConfig config = read_json_file<McpConfig>(file).value_or(McpConfig{});
  // Written only when nothing is there; a file that cannot even be looked at counts as present.
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::not_found)
    (void)replace_file_atomically(file, mcp_config_file_text(config), FileAccess::private_);
  return config;
}

}  // namespace ombrel::shell
