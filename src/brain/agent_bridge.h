// AgentBridge: what the brains ask of the agent bridge, so that src/brain includes nothing of
// src/bridge. The bridge implements it and hands it to the App at start-up as managed state of
// this type (app.manage<brain::AgentBridge>(...)); the brains look it up with
// app.try_state<brain::AgentBridge>(). While none is managed, a registration answers false and an
// approval does nothing.
#pragma once

#include <filesystem>
#include <string_view>

namespace ombrel::brain {

class AgentBridge {
 public:
  virtual ~AgentBridge() = default;
  // Registers the pet's MCP endpoint in that one agent's own configuration ("claude-code",
  // "codex", "hermes"); true when the configuration now holds it. Blocks on the agent's
  // command line within its deadlines; never call it holding the brain lock.
  virtual bool register_mcp_with_agent(const std::filesystem::path& home_dir, std::string_view agent_id) = 0;
  // Takes the agents-state lock, approves the named agent (or denies it) and saves the registry.
  virtual void apply_agent_approval(std::string_view agent_name, bool approved) = 0;
};

}  // namespace ombrel::brain
