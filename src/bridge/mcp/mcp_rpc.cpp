/*
 * Turns one parsed HTTP request into its MCP answer in two stages. Admission checks the token and
 * HTTP method, settles the caller's name from the session, the query or the initialize message,
 * and holds tool calls at the approval gate. What passes becomes an AdmittedRequest, whose method
 * then runs and is wrapped as JSON-RPC. Early refusals are plain HTTP statuses, while those of the
 * gate travel as a JSON-RPC answer with status 200. Nothing is kept here between requests:
 * sessions, agent standings and events live behind the pointers in McpServerState.
 */
#include "bridge/mcp/mcp_rpc.h"

#include <algorithm>
#include <array>
#include <variant>

#include "base/json_write.h"
#include "base/page_events.h"
#include "base/text.h"
#include "bridge/json_member.h"
#include "bridge/mcp/mcp_tools.h"

namespace ombrel::bridge {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 4> kProtocolVersions = {"2024-11-05", "2025-03-26", "2025-06-18",
                                                               "2025-11-25"};

// Stands in when an initialize has neither a client key in its query nor a string clientInfo.name.
constexpr const char* kUnknownClient = "未知客户端";
// The caller's name for a request other than initialize that brings neither a usable session
// header nor a client key.
constexpr const char* kLocalClient = "local";

// Sent to the agent in the initialize answer. It spells out tool names and their arguments, so a
// renamed tool or argument has to be changed here too.
constexpr const char* kInstructions =
    "这是用户的桌面宠物，你可以通过它与用户沟通状态。请主动使用：执行任何多步任务时，开始调用 "
    "pet_task_progress(status=started, title=任务名)，关键节点调用 status=progress（带 progress 0-1），完成调用 "
    "status=done，失败调用 status=failed；任务的重要结果或需要用户注意的事用 pet_notify 告知（level: "
    "info|success|warn|error）；了解到值得长期记住的用户信息（名字、喜好、约定、重要日期）用 pet_memory_store "
    "记录；每个任务结束时必须在 pet_task_progress(status=done|failed) 里带上本任务总 tokens；若客户端只能取得阶段用量，"
    "则用 pet_usage(tokens) 逐段上报。无法取得精确值时宠物会按任务时长明确标为估算；偶尔可用 pet_say "
    "简短友好地向用户搭话。说话都用中文、口语化、简短。";

McpResponse plain(unsigned status, std::string text) { return {status, kPlainText, std::move(text), std::nullopt}; }
McpResponse empty(unsigned status) { return {status, "", "", std::nullopt}; }

// Header values count only when every byte is visible ASCII or a tab.
bool visible_ascii(std::string_view value) {
  // Bytes from 0x80 up fail whether char is signed (they turn negative, below 0x20) or unsigned
  // (above 0x7E). An empty value passes.
  return std::all_of(value.begin(), value.end(), [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

// An absent body and a missing or non-string method both give an empty string, which matches no
// method and ends in kMethodNotFound.
std::string method_name(const std::optional<json>& body) {
  const std::string* method = body ? json_string_member(*body, "method") : nullptr;
  return method != nullptr ? *method : std::string();
}

// The first "client=" piece of the raw query decides; an empty value names nobody.
std::optional<std::string> query_client(std::string_view target) {
  const auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  for (;;) {
    // For "/mcp?a=1&client=codex" the first piece is "a=1"; dropping 4 bytes leaves
    // "client=codex", where amp is npos and the piece is the whole rest, giving "Codex". Nothing
    // is percent-decoded, so "%20" stays as sent.
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.starts_with("client=")) {
      const std::string_view value = piece.substr(7);
      if (value.empty()) return std::nullopt;
      return kept_client_name(client_display_name(value));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

std::string initialize_client(const json& body) {
  const json* params = json_member(body, "params");
  const json* info = params != nullptr ? json_member(*params, "clientInfo") : nullptr;
  const std::string* name = info != nullptr ? json_string_member(*info, "name") : nullptr;
  return name != nullptr ? kept_client_name(*name) : std::string(kUnknownClient);
}

void emit_agent_request(const McpServerState& state, const std::string& name) {
  state.events->emit(kAgentRequestEvent, json(name));
}

json error_result(const std::string& text) {
  // A tool failure is a normal result flagged isError, not an RpcError, so the text arrives as
  // tool output.
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
}

json initialize_result(const json& body) {
  std::string version = kDefaultProtocolVersion;
  const json* params = json_member(body, "params");
  const std::string* asked = params != nullptr ? json_string_member(*params, "protocolVersion") : nullptr;
  // Echoing a revision we do not speak would claim it; the client then falls back to ours.
  if (asked != nullptr && is_supported_protocol_version(*asked)) version = *asked;
  return {{"capabilities", {{"tools", json::object()}}},
          {"instructions", kInstructions},
          {"protocolVersion", version},
          {"serverInfo", {{"name", "ombrel"}, {"pbp_version", 1}, {"version", "0.6.3"}}}};
}

}  // namespace

// Matches exactly and by case; any other value passes through unchanged. Only the query's client
// key goes through this table: a clientInfo.name of "codex" stays "codex".
std::string client_display_name(std::string_view value) {
  if (value == "codex") return "Codex";
  if (value == "hermes") return "Hermes";
  if (value == "openclaw") return "OpenClaw";
  if (value == "claude-code") return "Claude Code";
  if (value == "claude-desktop") return "Claude 桌面";
  return std::string(value);
}

std::string kept_client_name(std::string_view raw) {
  // Enough bytes for the characters kept and one more, so a cut sequence at the end is dropped.
  std::string name = utf8_lossy(raw.substr(0, 4 * (kMaxClientNameChars + 1)));
  // The size is in bytes, not characters: 64 characters of three bytes each keep 192 bytes.
  name.resize(cut_code_points(name, kMaxClientNameChars).size());
  return name;
}

bool is_supported_protocol_version(std::string_view version) {
  return std::find(kProtocolVersions.begin(), kProtocolVersions.end(), version) != kProtocolVersions.end();
}

// The pointer reaches into request.headers, so it holds only while the request lives and its
// headers are unchanged.
const std::string* first_header(const McpRequest& request, std::string_view name) {
  for (const auto& [key, value] : request.headers) {
    if (equal_ignoring_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

RpcOutcome dispatch_rpc(const McpServerState& state, const json& body, std::string_view name) {
  const std::string method = method_name(body);
  if (method == "ping") return json::object();
  if (method == "initialize") return initialize_result(body);
  if (method == "tools/list") return json{{"tools", list_tools()}};
  if (method == "tools/call") {
    const json* params = json_member(body, "params");
    return call_tool(state.tools, params != nullptr ? *params : json(nullptr), name);
  }
  return RpcError{kMethodNotFound, "method not found: " + method};
}

namespace {

// Steps 1 and 2, and the protocol version: the refusal, or nothing when the request goes on.
std::optional<McpResponse> refusal(const McpServerState& state, const McpRequest& request) {
  // 1. The token, when one is set.
  if (!state.token.empty()) {
    const std::string* header = first_header(request, "authorization");
    // A missing or unprintable header becomes an empty string, which can never equal "Bearer "
    // plus the token, so both end in the same 401. The scheme is compared by case as well.
    const std::string value = header != nullptr && visible_ascii(*header) ? *header : std::string();
    if (value != "Bearer " + state.token) return plain(401, "invalid token");
  }

  // 2. The HTTP method.
  if (request.method == "DELETE") return empty(200);  // sessions outlive it on purpose
  if (request.method != "POST") return plain(405, "POST only");
  if (!request.body) return plain(400, "expected JSON body");

  // A client that names a revision we do not speak must not be served as if we did.
  if (method_name(request.body) != "initialize") {
    if (const std::string* version = first_header(request, "mcp-protocol-version");
        version != nullptr && !is_supported_protocol_version(*version)) {
      return plain(400, "unsupported protocol version");
    }
  }
  return std::nullopt;
}

struct Caller {
  std::string name;
  std::optional<std::string> new_session;  // the session an initialize opened
};

// Steps 3 to 6: the session header, the client name and the session; a refusal when the session
// named has expired.
std::variant<Caller, McpResponse> identify_caller(const McpServerState& state, const McpRequest& request,
                                                  const std::string& method) {
  std::optional<std::string> session_header;
  // A session header with unprintable bytes counts as absent: the caller is then named by the
  // query or as local, instead of getting the 404.
  if (const std::string* header = first_header(request, "mcp-session-id"); header && visible_ascii(*header)) {
    session_header = *header;
  }
  const std::optional<std::string> client = query_client(request.target);
  Caller caller;
  if (method == "initialize") {
    // The query's name wins over the one in the message, and the session keeps the winner for
    // later requests.
    caller.name = client ? *client : initialize_client(*request.body);
    caller.new_session = state.sessions->open(caller.name);
    if (state.agents->register_agent_seen(caller.name)) emit_agent_request(state, caller.name);
  } else if (session_header) {
    // With a session, its stored name decides and the query's client key is ignored.
    auto known = state.sessions->lookup(*session_header);
    if (!known) return plain(404, "session expired");
    caller.name = std::move(*known);
  } else {
    caller.name = client ? *client : kLocalClient;
  }
  return caller;
}

// Step 8, the approval gate for tool calls, and the checks of a tool that waits which need no
// lock: the refusal, or nothing when the call goes on.
std::optional<RpcOutcome> gate_refusal(const McpServerState& state, const json& body, const std::string& method,
                                       const std::string& name) {
  // Only tool calls need approval; ping, initialize and tools/list are answered for a pending or
  // denied agent too.
  if (method != "tools/call") return std::nullopt;
  const AgentStanding standing = state.agents->standing_for_tool_call(name);
  if (standing.newly_pending) emit_agent_request(state, name);
  if (standing.denied) return error_result("主人拒绝了「" + name + "」的接入，无法操作宠物。");
  if (!standing.approved) {
    emit_agent_request(state, name);
    return error_result("宠物正在等主人批准「" + name + "」的接入——请用户在宠物窗口点「允许」后重试。");
  }
  const json* params = json_member(body, "params");
  // Checked here, before the call can be queued, so a call refused by its tool never takes a place
  // among the waiting ones.
  auto refused = check_tool_call(params != nullptr ? *params : json(nullptr));
  if (refused) return RpcOutcome(std::move(*refused));
  return std::nullopt;
}

// Steps 10 and 11: the answer, keys in byte order.
McpResponse rpc_response(const json& body, RpcOutcome outcome, std::optional<std::string> new_session) {
  json answer = {{"id", body.at("id")}, {"jsonrpc", "2.0"}};
  if (auto* result = std::get_if<json>(&outcome)) {
    answer["result"] = std::move(*result);
  } else {
    auto& error = std::get<RpcError>(outcome);
    answer["error"] = {{"code", error.code}, {"message", std::move(error.message)}};
  }
  McpResponse response;
  try {
    response = {200, kJsonType, write_json(answer), std::nullopt};
  } catch (const std::exception& e) {
    response = plain(500, e.what());
  }
  // Set after the try block, so the 500 for an answer that could not be written carries the new
  // session as well.
  response.session_id = std::move(new_session);
  return response;
}

}  // namespace

std::variant<McpResponse, AdmittedRequest> admit_mcp_request(const McpServerState& state, McpRequest&& request) {
  // Has to come first: it turns away requests without a body, and the code below dereferences
  // request.body unchecked.
  if (auto refused = refusal(state, request)) return std::move(*refused);
  const std::string method = method_name(request.body);
  // Runs before the check for an id, so a notification naming an expired session gets the 404, not
  // the 202.
  auto caller = identify_caller(state, request, method);
  if (auto* refused = std::get_if<McpResponse>(&caller)) return std::move(*refused);
  Caller& who = std::get<Caller>(caller);
  json& body = *request.body;

  // 7. Notifications (and batches, and anything but an object with an id) get no answer.
  if (!body.is_object() || !body.contains("id")) return empty(202);
  if (auto refused = gate_refusal(state, body, method, who.name)) {
    return rpc_response(body, std::move(*refused), std::move(who.new_session));
  }
  const json* params = method == "tools/call" ? json_member(body, "params") : nullptr;
  // Worked out before the return, since params points into the body that is moved from there.
  const bool waits = params != nullptr && tool_may_wait(*params);
  return AdmittedRequest{std::move(body), std::move(who.name), std::move(who.new_session), waits};
}

McpResponse answer_admitted(const McpServerState& state, AdmittedRequest&& admitted) {
  // The method only reads the body, so its id is still there for rpc_response.
  RpcOutcome outcome = dispatch_rpc(state, admitted.body, admitted.caller);
  return rpc_response(admitted.body, std::move(outcome), std::move(admitted.new_session));
}

McpResponse handle_mcp_request(const McpServerState& state, const McpRequest& request) {
  // Admission moves the body out of its request, so it is given a copy and the caller's request
  // stays whole.
  auto admitted = admit_mcp_request(state, McpRequest(request));
  if (auto* answer = std::get_if<McpResponse>(&admitted)) return std::move(*answer);
  return answer_admitted(state, std::move(std::get<AdmittedRequest>(admitted)));
}

}  // namespace ombrel::bridge
