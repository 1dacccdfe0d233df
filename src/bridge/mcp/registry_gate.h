// RegistryGate: the MCP endpoint's AgentGate over the agent registry (AgentsState), taking its
// lock for each question. Thread-safe; holds the lock only for the map work and a file save.
#pragma once

#include "base/clock.h"
#include "bridge/mcp/agent_gate.h"
#include "bridge/agents/agents_state.h"

namespace ombrel::bridge {

class RegistryGate final : public AgentGate {
 public:
  RegistryGate(AgentsState& agents, const Clock& clock) : agents_(&agents), clock_(&clock) {}
  bool register_agent_seen(std::string_view name) override;
  AgentStanding standing_for_tool_call(std::string_view name) override;

 private:
  AgentsState* agents_;
  const Clock* clock_;
};

}  // namespace ombrel::bridge
