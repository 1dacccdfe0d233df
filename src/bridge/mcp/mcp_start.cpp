#include "bridge/mcp/mcp_start.h"

#include <cstdlib>
#include <memory>
#include <utility>

#include "base/stderr_line.h"
#include "bridge/agents/agents_state.h"
#include "bridge/mcp/mcp_server.h"
#include "bridge/mcp/registry_gate.h"
#include "platform/app_event_sink.h"

namespace ombrel::bridge {

namespace {

// Everything the server's requests point at; owned by the App as managed state, so it lives as
// long as the process.
struct McpEndpoint {
  McpEndpoint(platform::App& app, AgentsState& agents, const Clock& clock) : events(app), gate(agents, clock) {}
  platform::AppEventSink events;
  RegistryGate gate;
  McpSessionTable sessions;
  TaskStarts task_starts;
  std::unique_ptr<McpServer> server;  // set by the start task once bound; last, so it stops first
};

}  // namespace

void start_mcp_server(platform::App& app, std::uint16_t port, std::string token, const Clock& clock,
                      std::function<std::uint64_t()> token_warn) {
  auto* pet_state = app.try_state<pet::AppState>();
  auto* brain_state = app.try_state<brain::SharedBrainState>();
  auto* agents = app.try_state<AgentsState>();
  if (pet_state == nullptr || brain_state == nullptr || agents == nullptr) std::abort();  // set up before step 10

  auto owned = std::make_unique<McpEndpoint>(app, *agents, clock);
  McpEndpoint* endpoint = owned.get();
  if (!app.manage(std::move(owned))) return;  // started once per process

  McpServerState state;
  state.token = std::move(token);
  state.agents = &endpoint->gate;
  state.sessions = &endpoint->sessions;
  state.events = &endpoint->events;
  state.tools.pet = pet_state;
  state.tools.brain = brain_state;
  state.tools.events = &endpoint->events;
  state.tools.clock = &clock;
  state.tools.token_warn = std::move(token_warn);
  state.tools.task_starts = &endpoint->task_starts;

  McpServerOptions options;
  options.port = port;

  // The task binds and returns; the server serves on threads of its own for the App's life.
  app.start_task("mcp-server", [endpoint, options = std::move(options), state = std::move(state), port]() mutable {
    auto server = McpServer::bind(std::move(options), std::move(state));
    if (!server) {
      write_stderr_line("[mcp] 端口绑定失败 127.0.0.1:" + std::to_string(port) + ": " + server.message());
      return;
    }
    (*server)->start();
    endpoint->server = std::move(*server);
  });
}

}  // namespace ombrel::bridge
