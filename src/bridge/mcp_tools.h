// The eight pet tools that approved agents call over MCP: their descriptors for "tools/list" and
// the body of "tools/call".
//
// call_tool checks every argument before it sends or records anything, so a failed call has no
// effect. It takes the task-start lock and the pet lock one after the other (never both) and
// emits after releasing them; pet_memory_store waits for the brain lock, which a chat reply holds
// for its whole length, so callers run it off threads that must not stall. Callable from any
// thread.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/mcp_rpc_error.h"
#include "bridge/tool_services.h"

namespace ombrel::bridge {

// The descriptors, in their fixed order, built afresh on every call.
nlohmann::json list_tools();

// {"content":[{"text":text,"type":"text"}],"isError":false}
nlohmann::json tool_text_result(std::string_view text);

// params: the JSON-RPC params (null when absent); agent: the caller's client name.
RpcOutcome call_tool(const ToolServices& services, const nlohmann::json& params, std::string_view agent);

// Whether calling this tool may wait on a lock held for long (the brain lock).
bool tool_may_wait(const nlohmann::json& params);

}  // namespace ombrel::bridge
