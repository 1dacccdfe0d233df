// The agent commands of the pages and the menus, over the managed AgentsState, and the bridge's
// side of brain::AgentBridge.
//
// The commands run on the main thread inside the dispatcher and hold the AgentsState lock only
// for the registry step; detection in list_agents and connect_agents_cmd wait there for Claude
// Code's command line, within its deadlines (agent_places.h). Without a managed AgentsState the
// registry step is skipped. No command fails once its arguments are read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "brain/agent_bridge.h"
#include "bridge/agents/agents_state.h"
#include "platform/app.h"

namespace ombrel::bridge {

inline constexpr const char* kNoHomeText = "找不到用户目录…";

// set_agent_approval and resolve_agent: record the user's answer for the named agent (a name
// never seen is registered by it), then refresh the menus.
void set_agent_approval(platform::App& app, const Clock& clock, std::string name, bool approved);
void resolve_agent(platform::App& app, const Clock& clock, std::string name, bool approved);

// The registered agents (all but "local") as list_registered_agents gives them, under the lock;
// none while no registry is managed.
std::vector<AgentListRow> registered_agent_rows(platform::App& app);

// The registered agents (all but "local") and those installed but not registered (false, false),
// by name in byte order, as [[name, approved, denied], ...].
nlohmann::json list_agents(platform::App& app);

// Registers the MCP endpoint with every agent found, has the pet say the outcome, refreshes the
// menus and answers the remark's text ("找不到用户目录…" without a home folder, and nothing said).
std::string connect_agents_cmd(platform::App& app);

// The body of the settings menu's "connect-agents": the same registration and remark, off the
// main thread; without a home folder it does nothing.
void announce_agent_connection(platform::App& app);

// The agents submenu's click: flips the agent's approval under the lock; answers whether it was
// approved before; nothing, and nothing changed, while no registry is managed.
std::optional<bool> flip_agent_approval(platform::App& app, std::string_view name, const Clock& clock);

// What the brains ask of the bridge, over the App's managed AgentsState.
class AppAgentBridge final : public brain::AgentBridge {
 public:
  AppAgentBridge(platform::App& app, const Clock& clock) : app_(&app), clock_(&clock) {}
  bool register_mcp_with_agent(const std::filesystem::path& home_dir, std::string_view agent_id) override;
  void apply_agent_approval(std::string_view agent_name, bool approved) override;

 private:
  platform::App* app_;
  const Clock* clock_;
};

}  // namespace ombrel::bridge
