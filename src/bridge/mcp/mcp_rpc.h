// handle_mcp_request: one HTTP request to "/mcp", already read and refused or parsed by the
// server, turned into its answer: the token, the method, the calling agent's name (the `client`
// query key, the session or the initialize message), the sessions, the approval gate for tool
// calls and the JSON-RPC methods ("ping", "initialize", "tools/list", "tools/call").
//
// A pure function of the request and McpServerState: no socket in sight. Callable from several
// threads at once; it may wait where a tool waits (see mcp_tools.h). admit_mcp_request does all
// that needs no long-held lock, so a server can refuse at once and queue only what passed.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"
#include "bridge/mcp/agent_gate.h"
#include "bridge/mcp/mcp_rpc_error.h"
#include "bridge/mcp/mcp_session_table.h"
#include "bridge/mcp/tool_services.h"

namespace ombrel::bridge {

inline constexpr const char* kPlainText = "text/plain; charset=utf-8";
inline constexpr const char* kJsonType = "application/json";
// Answered to "initialize" when the client asks for a revision this server does not speak.
inline constexpr const char* kDefaultProtocolVersion = "2025-03-26";

struct McpRequest {
  std::string method;  // "POST", "DELETE", ...
  std::string target;  // path and query, as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in any case, in order
  std::optional<nlohmann::json> body;  // only when the request carried a Content-Type
};

struct McpResponse {
  unsigned status = 200;
  std::string content_type;  // empty: no Content-Type
  std::string body;
  std::optional<std::string> session_id;  // sent as "mcp-session-id"

  bool operator==(const McpResponse&) const = default;
};

// Shared by every request of one server; everything pointed to outlives the server.
struct McpServerState {
  std::string token;               // empty: no authorization asked
  AgentGate* agents = nullptr;     // not owned
  McpSessionTable* sessions = nullptr;
  EventSink* events = nullptr;
  ToolServices tools;
};

// Client names from outside are kept (registry, sessions, agents.json, events) at most this long.
inline constexpr std::size_t kMaxClientNameChars = 64;

std::string client_display_name(std::string_view value);
// A client name as it is kept, shown and compared: bad UTF-8 made U+FFFD, then cut to
// kMaxClientNameChars characters, so the name the user approves is the one that calls, in this
// run and after a restart.
std::string kept_client_name(std::string_view raw);
bool is_supported_protocol_version(std::string_view version);

// The first header of that name (matched in any case).
const std::string* first_header(const McpRequest& request, std::string_view name);

// A request with an id that passed the token, the method, the session, the approval gate and the
// checks of its tool that need no lock; only its method is left to run.
struct AdmittedRequest {
  nlohmann::json body;
  std::string caller;                      // the client name
  std::optional<std::string> new_session;  // the session an initialize opened
  bool waits = false;  // running it may wait on a long-held lock (the brain lock)
};

// Steps 1 to 8 and the tool's own refusals: the answer, or the request admitted. Never waits on
// the brain lock (the registry's and the session table's locks are held only briefly).
std::variant<McpResponse, AdmittedRequest> admit_mcp_request(const McpServerState& state, McpRequest&& request);
// Steps 9 to 11: runs the method; waits where its tool waits.
McpResponse answer_admitted(const McpServerState& state, AdmittedRequest&& admitted);
// Both, one after the other.
McpResponse handle_mcp_request(const McpServerState& state, const McpRequest& request);

RpcOutcome dispatch_rpc(const McpServerState& state, const nlohmann::json& body, std::string_view name);

}  // namespace ombrel::bridge
