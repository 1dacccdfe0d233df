// start_mcp_server: the setup hook's start of the MCP endpoint. Starts one task that binds
// 127.0.0.1:port and serves for the life of the process; when the port cannot be bound it writes
// "[mcp] 端口绑定失败 127.0.0.1:PORT: REASON" to standard error and the program runs on without
// the endpoint. Returns at once; call it on the main thread once the pet, the brain state and the
// agent registry are managed. token_warn answers the daily token warning threshold (0: none) from
// the server's threads; the display settings that hold it belong to the shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "platform/app.h"

namespace ombrel::bridge {

void start_mcp_server(platform::App& app, std::uint16_t port, std::string token, const Clock& clock,
                      std::function<std::uint64_t()> token_warn);

}  // namespace ombrel::bridge
