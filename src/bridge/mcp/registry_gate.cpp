/*
 * Answers whether an agent is known and approved by asking the shared registry under its lock.
 */
#include "bridge/mcp/registry_gate.h"

#include <mutex>

namespace ombrel::bridge {

bool RegistryGate::register_agent_seen(std::string_view name) {
  std::lock_guard lock(agents_->mutex);
  // The bridge:: prefix is needed: inside the class the plain name would find this method.
  return bridge::register_agent_seen(*agents_, name, *clock_);
}

AgentStanding RegistryGate::standing_for_tool_call(std::string_view name) {
  // One lock spans both steps, so no other thread changes the approval between them.
  std::lock_guard lock(agents_->mutex);
  AgentStanding standing;
  standing.newly_pending = bridge::register_agent_seen(*agents_, name, *clock_);
  const AgentApproval approval = lookup_agent_approval(*agents_, name);
  standing.approved = approval.approved;
  standing.denied = approval.denied;
  return standing;
}

}  // namespace ombrel::bridge
