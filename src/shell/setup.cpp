#include "shell/setup.h"

#include "brain/brain_state.h"
#include "pet/pet_file.h"
#include "pet/pet_tick.h"
#include "shell/command_call.h"
#include "shell/mcp_config.h"
#include "shell/menus.h"
#include "shell/placement.h"
#include "shell/ui_config.h"
#include "shell/updates.h"

namespace ombrel::shell {

namespace {

// The tick thread with the sink it publishes through.
struct PetTickHolder {
  PetTickHolder(pet::AppState& state, const Clock& clock, platform::App& app)
      : events(app), thread(state, clock, events) {}
  AppEventSink events;
  pet::PetTickThread thread;
};

}  // namespace

Status app_setup(platform::App& app, const Clock& clock, PetTick tick) {
  // 1. The background update loop, before any state exists; its first check is 12 s away.
  start_background_update_loop(app);

  // 2. The per-user application folder.
  const auto app_dir = OMBREL_TRY(app.app_data_dir());

  // 3. The pet: read, fixed up, caught up for the time away, saved.
  auto pet = pet::load_pet_state(app_dir, clock);
  pet::AppState* pet_state = pet.get();
  app.manage(std::move(pet));

  // 4. The user's home folder.
  const auto home_dir = OMBREL_TRY(app.home_dir());

  // 5. The brain state behind the brain lock: brain.json (written with the defaults when
  //    missing), the history and the memories.
  app.manage(std::make_unique<brain::SharedBrainState>(brain::load_brain_state(app_dir, home_dir, clock)));
  // 6. The local-runtime state for app_dir / "local-brain" (brains).
  // 7. An empty MenuCache.
  app.manage(std::make_unique<MenuCache>());

  // 8. The display settings.
  auto ui = std::make_unique<UiConfigState>();
  ui->config = load_ui_config(app_dir / kUiConfigFile);
  app.manage(std::move(ui));

  // 9. The agent registry: agents.json read, detected agents approved unless denied (agents).

  // 10. The MCP settings; the MCP server starts here with mcp.port and mcp.token when
  //     mcp.enabled (agents).
  [[maybe_unused]] const McpConfig mcp = prepare_mcp_config(app_dir);

  // 11. The local-runtime upgrade task (brains).
  // 12. The usage scan task, with app_dir and home_dir (agents).
  // 13. The brain probe task, with home_dir (brains).

  // 14. The pet window's place, and the saver of its moves.
  restore_pet_position(app, app_dir);

  // 15. The tray icon "main" with its menu; its failure is the setup's failure.
  OMBREL_TRY(create_tray_icon(app));
  // 16. The first brain-status refresh (brains).

  // 17. The pet tick thread, last, once every state exists. It is owned by the App, which the
  //     program never destroys, so the thread runs until the process ends.
  if (tick == PetTick::start) app.manage(std::make_unique<PetTickHolder>(*pet_state, clock, app));

  return {};
}

}  // namespace ombrel::shell
