// AgentGate: what the MCP endpoint asks of the agent registry: noting that an agent has come,
// and its standing when it calls a tool. Each call takes the registry's lock for its map work
// (and the registry file's write, when a new agent is recorded) and releases it before
// answering; callers emit "agent-request" afterwards. Implementations are thread-safe.
#pragma once

#include <string_view>

namespace ombrel::bridge {

struct AgentStanding {
  bool newly_pending = false;  // the agent has just become pending: the pet window is to ask
  bool approved = false;
  bool denied = false;
};

class AgentGate {
 public:
  virtual ~AgentGate() = default;
  // Records a first-time agent as waiting; true when it has just become pending.
  virtual bool register_agent_seen(std::string_view name) = 0;
  // register_agent_seen and the agent's two flags, under one hold of the lock.
  virtual AgentStanding standing_for_tool_call(std::string_view name) = 0;
};

}  // namespace ombrel::bridge
