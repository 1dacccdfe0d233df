#include "shell/setup.h"

#include <string_view>

#include "base/atomic_file.h"
#include "base/file_mode.h"
#include "brain/brain_probe.h"
#include "brain/brain_state.h"
#include "brain/brain_status.h"
#include "brain/local_brain.h"
#include "bridge/agents/agent_commands.h"
#include "bridge/agents/agent_places.h"
#include "bridge/agents/agents_state.h"
#include "bridge/usage/usage_cursors.h"
#include "bridge/mcp/mcp_start.h"
#include "config/skin.h"
#include "pet/pet_file.h"
#include "pet/pet_tick.h"
#include "shell/command_call.h"
#include "shell/mcp_config.h"
#include "shell/menus.h"
#include "shell/placement.h"
#include "shell/ui_config.h"
#include "shell/updates.h"
#include "shell/usage_scan_start.h"

namespace ombrel::shell {

namespace {

// Every file of the per-user folder that is saved through the atomic writer.
constexpr std::string_view kStateFiles[] = {pet::kPetStateFileName, kUiConfigFile,       kWinposFile,
                                            kMcpConfigFile,          config::kSkinFile,   brain::kBrainConfigFile,
                                            brain::kHistoryFile,     brain::kMemoriesFile,
                                            bridge::kAgentsFile,     bridge::kUsageCursorsFile};

// The tick thread with the sink it publishes through.
struct PetTickHolder {
  PetTickHolder(pet::AppState& state, const Clock& clock, platform::App& app)
      : events(app), thread(state, clock, events) {}
  AppEventSink events;
  pet::PetTickThread thread;
};

}  // namespace

Status app_setup(platform::App& app, const Clock& clock, PetTick tick) {
  // 1. The background update loop (when the build has an update server), before any state
  //    exists; its first check is 12 s away.
  start_background_update_loop(app);

  // 2. The per-user application folder, the owner's alone, cleared of what killed saves left.
  //    The one-program lock (run) is held, so no other save can be under way.
  const auto app_dir = OMBREL_TRY(app.app_data_dir());
  (void)remove_wider_access(app_dir, 0700);
  for (const std::string_view name : kStateFiles) remove_left_over_temporary_files(app_dir / name);

  // 3. The pet: read, fixed up, caught up for the time away, saved.
  auto pet = pet::load_pet_state(app_dir, clock);
  pet::AppState* pet_state = pet.get();
  app.manage(std::move(pet));

  // 4. The user's home folder.
  const auto home_dir = OMBREL_TRY(app.home_dir());

  // 5. The brain state behind the brain lock: brain.json (written with the defaults when
  //    missing), the history and the memories.
  app.manage(std::make_unique<brain::SharedBrainState>(brain::load_brain_state(app_dir, home_dir, clock)));
  // 6. The local runtime's state: its folder (created by the first installation), no server.
  app.manage(std::make_unique<brain::LocalBrainState>(app_dir / "local-brain"));
  // 7. An empty MenuCache, filled by every brain-status refresh.
  app.manage(std::make_unique<MenuCache>());
  app.manage(std::make_unique<brain::BrainStatusSink>(brain::BrainStatusSink{&apply_menu_cache}));

  // 8. The display settings.
  auto ui = std::make_unique<UiConfigState>();
  ui->config = load_ui_config(app_dir / kUiConfigFile, clock.now());
  app.manage(std::move(ui));

  // 9. The agent registry: agents.json read, detected agents approved unless the user denied
  //    them; then the bridge the brains reach it through. Detection may wait for Claude Code's
  //    "--version" within its deadline.
  app.manage(std::make_unique<bridge::ClaudeOptions>());  // dropped when a test handed its own
  const auto detected = bridge::detect_local_agents(bridge::agent_places_for_home(app, home_dir));
  app.manage(bridge::load_agents_state(app_dir, detected, clock));
  app.manage<brain::AgentBridge>(std::make_unique<bridge::AppAgentBridge>(app, clock));

  // 10. The MCP settings; the MCP server starts here with mcp.port and mcp.token when
  //     mcp.enabled. It binds on a task of its own: a port taken by another program is told on
  //     standard error and the pet runs on without the endpoint.
  const McpConfig mcp = prepare_mcp_config(app_dir, clock.now());
  if (mcp.enabled)
    bridge::start_mcp_server(app, mcp.port, mcp.token, clock, [&app] { return token_warn_threshold(app); });

  // 11. The local-runtime upgrade task (brains): starts an installed runtime and makes it the brain.
  app.start_task("local-brain", [&app] {
    brain::auto_upgrade_local_brain(app, [&app] { brain::refresh_brain_status(app); });
  });
  // 12. The usage scan task, with app_dir and home_dir.
  start_usage_scan(app, app_dir, home_dir, *pet_state, clock);
  // 13. The brain probe task, with home_dir: its first pass is 2 s away.
  brain::probe_brain_options(app, home_dir);

  // 14. The pet window's place, and the saver of its moves.
  restore_pet_position(app, app_dir, clock.now());

  // 15. The tray icon "main" with its menu; its failure is the setup's failure.
  OMBREL_TRY(create_tray_icon(app));
  // 16. The first brain-status refresh.
  brain::refresh_brain_status(app);

  // 17. The pet tick thread, last, once every state exists. It is owned by the App, which the
  //     program never destroys, so the thread runs until the process ends.
  if (tick == PetTick::start) app.manage(std::make_unique<PetTickHolder>(*pet_state, clock, app));

  return {};
}

}  // namespace ombrel::shell
