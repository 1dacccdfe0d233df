/*
 * Carries the user's answers into the agent registry and its content back out to pages and menus.
 * An answer from a page or a brain takes one path: find the managed state, change it under its
 * mutex, release, then refresh the brain status. Listing copies the rows out first and adds the
 * detected agents to that copy. Connecting resolves the places, registers the endpoint and turns
 * the three result lists into one remark for the pet.
 */
#include "bridge/agents/agent_commands.h"

#include <algorithm>
#include <mutex>

#include "base/pbp_command.h"
#include "brain/brain_status.h"
#include "bridge/agents/agent_places.h"
#include "bridge/agents/agents_state.h"
#include "bridge/agents/registration.h"
#include "platform/app_event_sink.h"

namespace ombrel::bridge {
namespace {

// The pet's own remark; a failure to send is ignored.
void say(platform::App& app, const ConnectRemark& remark) {
  platform::AppEventSink events(app);
  emit_pbp_command(events, PbpCommand::say(remark.text, remark.emotion, Origin::own_remark));
}

void answer_agent(platform::App& app, const Clock& clock, std::string_view name, bool approved) {
  if (auto* state = app.try_state<AgentsState>()) {
    std::lock_guard lock(state->mutex);
    apply_agent_approval(*state, name, approved, clock);
  }
  // Outside the block above, so the registry mutex is free during the refresh; it runs even when
  // no registry is managed.
  brain::refresh_brain_status(app);
}

}  // namespace

void set_agent_approval(platform::App& app, const Clock& clock, std::string name, bool approved) {
  answer_agent(app, clock, name, approved);
}

void resolve_agent(platform::App& app, const Clock& clock, std::string name, bool approved) {
  answer_agent(app, clock, name, approved);
}

std::vector<AgentListRow> registered_agent_rows(platform::App& app) {
  auto* state = app.try_state<AgentsState>();
  if (!state) return {};
  std::lock_guard lock(state->mutex);
  return list_registered_agents(*state);
}

nlohmann::json list_agents(platform::App& app) {
  std::vector<AgentListRow> rows = registered_agent_rows(app);
  // Detection may wait for Claude Code's command line: never under the lock.
  if (auto places = agent_places(app); places.ok()) {
    for (std::string& name : detect_local_agents(*places)) {
      const bool listed = std::any_of(rows.begin(), rows.end(), [&](const AgentListRow& r) { return r.name == name; });
      if (!listed) rows.push_back({std::move(name), false, false});
    }
  }
  // Detected names were appended behind the registered ones, so the order has to be made again: a
  // registered "Codex" followed by a detected "Claude Code" comes out with "Claude Code" first.
  std::stable_sort(rows.begin(), rows.end(), [](const AgentListRow& a, const AgentListRow& b) { return a.name < b.name; });
  nlohmann::json out = nlohmann::json::array();
  // The braces hold three plain values, not key and value pairs, so each row becomes a JSON array.
  for (const AgentListRow& row : rows) out.push_back({row.name, row.approved, row.denied});
  return out;
}

std::string connect_agents_cmd(platform::App& app) {
  auto places = agent_places(app);
  if (!places.ok()) return kNoHomeText;
  std::vector<std::string> left_alone, not_written;
  const auto labels = register_mcp_with_agents(*places, &left_alone, &not_written);
  const ConnectRemark remark = connect_remark(labels, left_alone, not_written);
  say(app, remark);
  brain::refresh_brain_status(app);
  return remark.text;
}

void announce_agent_connection(platform::App& app) {
  auto places = agent_places(app);
  if (!places.ok()) return;
  std::vector<std::string> left_alone, not_written;
  const auto labels = register_mcp_with_agents(*places, &left_alone, &not_written);
  say(app, connect_remark(labels, left_alone, not_written));
}

std::optional<bool> flip_agent_approval(platform::App& app, std::string_view name, const Clock& clock) {
  auto* state = app.try_state<AgentsState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->mutex);
  // An unknown name looks up as not approved, so its flip registers it as approved; a denied one
  // becomes approved too. Reading and writing under one lock keeps two clicks from both acting on
  // the same old flag.
  const bool was_approved = lookup_agent_approval(*state, name).approved;
  apply_agent_approval(*state, name, !was_approved, clock);
  return was_approved;
}

bool AppAgentBridge::register_mcp_with_agent(const std::filesystem::path& home_dir, std::string_view agent_id) {
  return bridge::register_mcp_with_agent(agent_places_for_home(*app_, home_dir), agent_id);
}

void AppAgentBridge::apply_agent_approval(std::string_view agent_name, bool approved) {
  answer_agent(*app_, *clock_, agent_name, approved);
}

}  // namespace ombrel::bridge
