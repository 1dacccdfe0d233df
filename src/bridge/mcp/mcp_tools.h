// The eight pet tools that approved agents call over MCP, as one table that "tools/list",
// "tools/call" and the waiting rule all read. Adding a tool is one row of the table in
// mcp_tools.cpp: its name, description, input schema, handler and whether it may wait.
//
// call_tool checks every argument before it sends or records anything, so a failed call has no
// effect. It takes the task-start lock and the pet lock one after the other (never both) and
// emits after releasing them; pet_memory_store waits for the brain lock, which a chat reply holds
// for its whole length, so callers run it off threads that must not stall. Callable from any
// thread.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/mcp/mcp_rpc_error.h"
#include "bridge/mcp/tool_services.h"

namespace ombrel::bridge {

// Whether a tool's call may wait on a lock held for long (the brain lock), so the server runs it
// off its I/O threads.
enum class Waits { no, for_brain };

// args: the call's "arguments" (null when absent); agent: the caller's client name.
using ToolHandler = RpcOutcome (*)(const ToolServices& services, const nlohmann::json& args, std::string_view agent);

// The failure a call has by its arguments alone, found without any lock.
using ToolCheck = std::optional<RpcError> (*)(const nlohmann::json& args);

struct McpTool {
  std::string_view name;
  std::string_view description;
  nlohmann::json (*schema)();  // the input schema, built afresh
  ToolHandler handler;
  Waits waits;
  // For a tool that waits: its argument checks, which the handler makes too; the server makes
  // them before the call takes a place in the queue. nullptr: none.
  ToolCheck check = nullptr;
};

// The table, in the order of "tools/list"; find_tool answers nothing for an unknown name.
std::span<const McpTool> tool_table();
const McpTool* find_tool(std::string_view name);

// The descriptors, in their fixed order, built afresh on every call.
nlohmann::json list_tools();

// {"content":[{"text":text,"type":"text"}],"isError":false}
nlohmann::json tool_text_result(std::string_view text);

// params: the JSON-RPC params (null when absent); agent: the caller's client name.
RpcOutcome call_tool(const ToolServices& services, const nlohmann::json& params, std::string_view agent);

// Whether calling this tool may wait on a lock held for long (the brain lock).
bool tool_may_wait(const nlohmann::json& params);
// The failure of a call that waits, found by its tool's check without waiting; nothing when the
// tool has no check or the arguments pass it.
std::optional<RpcError> check_tool_call(const nlohmann::json& params);

}  // namespace ombrel::bridge
