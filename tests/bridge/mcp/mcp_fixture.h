// McpFixture: the MCP endpoint's shared state over a pet, a brain state and an agent registry in
// a temporary folder, with a fake clock, fixed session-id nanoseconds and a recording event sink;
// for the tests of the handler, the tools and the usage reports. In the registry "Codex" is
// approved and "Hermes" denied; every other name is new.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/agents/agents_state.h"
#include "bridge/mcp/mcp_rpc.h"
#include "bridge/mcp/mcp_tools.h"
#include "bridge/mcp/registry_gate.h"
#include "brain/brain_state.h"
#include "pet/pet_fixture.h"

namespace ombrel::bridge::testing {

inline constexpr Nanos kSessionNanos = 0x18f1c0824c156eebULL;

class McpFixture : public pet::testing::PetFixture {
 protected:
  McpFixture()
      : brain(brain::load_brain_state(folder.make_folder("app"), folder.path(), clock)),
        gate(agents, clock),
        sessions([] { return kSessionNanos; }) {
    agents.agents_file = folder.path() / "app" / kAgentsFile;
    agents.agents["Codex"] = AgentRecord{true, false, 1};
    agents.agents["Hermes"] = AgentRecord{false, true, 1};
    mcp.agents = &gate;
    mcp.sessions = &sessions;
    mcp.events = &events;
    mcp.tools.pet = &state;
    mcp.tools.brain = &brain;
    mcp.tools.events = &events;
    mcp.tools.clock = &clock;
    mcp.tools.token_warn = [this] { return token_warn; };
    mcp.tools.task_starts = &task_starts;
  }

  // A tools/call as an approved agent sends it.
  RpcOutcome call(const std::string& tool, nlohmann::json arguments, const std::string& agent = "Codex") {
    nlohmann::json params = {{"name", tool}};
    if (!arguments.is_null()) params["arguments"] = std::move(arguments);
    return call_tool(mcp.tools, params, agent);
  }
  // The payloads of the events of that name, as compact JSON text.
  std::vector<std::string> payloads(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& e : events.events) {
      if (e.name == name) out.push_back(e.payload);
    }
    return out;
  }

  brain::SharedBrainState brain;
  AgentsState agents;
  RegistryGate gate;
  McpSessionTable sessions;
  TaskStarts task_starts;
  std::uint64_t token_warn = 0;
  McpServerState mcp;  // `state` is the pet
};

// The text of a tool's success result, or "error <code>: <message>".
inline std::string outcome_text(const RpcOutcome& outcome) {
  if (const auto* error = std::get_if<RpcError>(&outcome)) {
    return "error " + std::to_string(error->code) + ": " + error->message;
  }
  const auto& result = std::get<nlohmann::json>(outcome);
  if (result.value("isError", true)) return "isError: " + result.dump();
  return result["content"][0]["text"].get<std::string>();
}

}  // namespace ombrel::bridge::testing
