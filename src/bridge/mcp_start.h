// start_mcp_server: the setup hook's start of the MCP endpoint. Starts one task that binds
// 127.0.0.1:port and serves for the life of the process; when the port cannot be bound it writes
// "[mcp] 端口绑定失败 127.0.0.1:PORT: REASON" to standard error and the program runs on without
// the endpoint. Returns at once; call it on the main thread once the pet, the brain state, the
// display settings and the agent registry are managed.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "platform/app.h"

namespace ombrel::bridge {

void start_mcp_server(platform::App& app, std::uint16_t port, std::string token, const Clock& clock);

}  // namespace ombrel::bridge
