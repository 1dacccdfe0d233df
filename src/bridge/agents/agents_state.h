// The agent registry: every coding agent that has called the pet or was found on this machine,
// with the user's answer for it, kept in agents.json in the per-user folder.
//
// AgentsState is managed state behind one blocking lock (`mutex`). The operations below expect
// the caller to hold it, and hold it only for the map work and the file write of save_agents;
// never across a wait for the network, a child process or an event. Before the state is handed to
// the App (start-up) nobody else can reach it and no lock is needed.
//
// Names are display names compared byte for byte ("Codex", "Claude 桌面", "未知客户端", ...);
// "local" stands for callers that name no agent and is gated like any other name. Answered
// records are never removed; of the waiting ones (both flags false) only the newest
// kMaxWaitingAgents are kept, so callers inventing names cannot grow the registry, its file or the
// approval prompt. Every answer leaves approved != denied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"

namespace ombrel::bridge {

inline constexpr const char* kAgentsFile = "agents.json";
// The name of callers that give neither a session nor a client name.
inline constexpr const char* kLocalAgent = "local";
// Records waiting for an answer past this many lose the oldest (the pet window's prompt keeps as
// many: web/js/pet/chat/approval.js).
inline constexpr std::size_t kMaxWaitingAgents = 32;

struct AgentRecord {
  bool approved = false;    // the user (or detection at start) allowed the agent
  bool denied = false;      // the user refused it
  std::uint64_t first_seen = 0;  // Unix seconds the record was made; 0: not known yet
  bool operator==(const AgentRecord&) const = default;
};

// Kept in byte order of the names, so agents.json and every listing come out the same each run.
using AgentRegistry = std::map<std::string, AgentRecord, std::less<>>;

struct AgentsState {
  std::mutex mutex;  // guards everything below
  std::filesystem::path agents_file;
  AgentRegistry agents;
  std::set<std::string, std::less<>> pending;  // announced with "agent-request", not answered yet
};

struct AgentApproval {
  bool approved = false;
  bool denied = false;
  bool operator==(const AgentApproval&) const = default;
};

// One agent as the settings page and the agents submenu list it.
struct AgentListRow {
  std::string name;
  bool approved = false;
  bool denied = false;
  bool operator==(const AgentListRow&) const = default;
};

// --- Under the lock ---

// Records the user's answer: creates a missing record, sets approved = answer and denied = its
// negation, stamps first_seen when it was 0, takes the name out of pending, saves agents.json.
void apply_agent_approval(AgentsState& state, std::string_view name, bool approved, const Clock& clock);

// The record's flags; both false for a name never registered.
AgentApproval lookup_agent_approval(const AgentsState& state, std::string_view name);

// Every agent but "local", by name in byte order.
std::vector<AgentListRow> list_registered_agents(const AgentsState& state);

// First contact of a caller: creates a waiting record (saved) when the name is new, dropping the
// oldest waiting record (and its pending mark) past kMaxWaitingAgents. True when the agent is
// unanswered and was put into pending now, so the caller announces it once.
bool register_agent_seen(AgentsState& state, std::string_view name, const Clock& clock);

// Replaces agents.json whole with the registry; a failure is told on standard error and the
// registry in memory stays as it is.
void save_agents(const AgentsState& state);

// --- Files ---

// agents.json's text: two-space indentation, one member per line, no line break at the end; {}
// for an empty registry.
std::string write_agents_json(const AgentRegistry& agents);

// Reads agents.json's text: one object of agent name -> record, each record an object holding
// "approved", "denied" and "first_seen" (other keys skipped, a key given twice rejects) or the
// array [approved, denied, first_seen]. One bad member rejects the whole text. A name given twice
// keeps its later record.
Result<AgentRegistry> read_agents_json(std::string_view text);

// The registry in agents_file: empty when the file is missing or rejected (a rejected file is
// kept aside first, so the next save cannot destroy what the user had).
AgentRegistry load_agents_file(const std::filesystem::path& agents_file, std::uint64_t now);

// Start-up: the registry from app_dir / agents.json, then every detected name approved (each
// approval saving the file) unless the registry holds it as denied. Adds no "local" record.
std::unique_ptr<AgentsState> load_agents_state(const std::filesystem::path& app_dir,
                                               const std::vector<std::string>& detected, const Clock& clock);

Status read_value(const JsonValue& v, AgentRecord& out);

}  // namespace ombrel::bridge
