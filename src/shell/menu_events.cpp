/*
 * Turns the id of a clicked menu item into its action: whole ids are compared first, then
 * prefixes. Some actions run on the calling thread and others go into tasks, which hold the app by
 * reference and so need it to outlive them. The actions for autostart, skin and agents act first
 * and refresh the brain status last, so that the refresh comes after the change.
 */
#include "shell/menu_events.h"

#include <functional>
#include <string_view>

#include "base/page_events.h"
#include "base/state_file.h"
#include "brain/brain_choice.h"
#include "brain/brain_status.h"
#include "brain/think_mode.h"
#include "bridge/agents/agent_commands.h"
#include "config/skin.h"
#include "platform/app_event_sink.h"
#include "shell/pbp_emit.h"
#include "shell/placement.h"
#include "shell/quit.h"
#include "shell/settings_window.h"

namespace ombrel::shell {

namespace {

void remark(platform::App& app, std::string text, std::string emotion) {
  (void)emit_pbp_command(app, PbpCommand::say(std::move(text), std::move(emotion), Origin::own_remark));
}

void open_chat(platform::App& app) {
  if (auto pet = app.window(kPetWindow)) {
    (void)pet->show();
    (void)pet->focus();
  }
  (void)app.emit(kOpenChatEvent, nlohmann::json(nullptr));
}

void toggle_autostart(platform::App& app) {
  auto enabled = app.autostart_enabled();
  // A state that cannot be read counts as off, so the click then tries to enable.
  if (enabled.ok() && enabled.value()) {
    (void)app.disable_autostart();
    remark(app, "已关闭开机自启", "idle");
  } else {
    (void)app.enable_autostart();
    remark(app, "以后开机我就在～", "happy");
  }
  brain::refresh_brain_status(app);
}

void choose_skin(platform::App& app, const std::string& skin_id) {
  auto app_dir = app.app_data_dir();
  // Without a data directory the choice ends here: nothing is saved and the pages get no event.
  if (!app_dir.ok()) return;
  (void)save_state_file(app_dir.value() / kSkinConfigFile, config::save_skin_config(skin_id));
  (void)app.emit(kSkinChangedEvent, nlohmann::json(skin_id));
  brain::refresh_brain_status(app);
}

// A brain change waits for the brain lock, which a chat reply may hold for long: a task of its own.
void start_brain_task(platform::App& app, std::string name,
                      std::function<void(platform::App&, EventSink&, brain::SharedBrainState&)> body) {
  app.start_task(std::move(name), [&app, body = std::move(body)] {
    // Looked up when the task runs, not at the click; while no brain state is managed the click
    // does nothing.
    auto* brain = app.try_state<brain::SharedBrainState>();
    if (!brain) return;
    platform::AppEventSink events(app);
    body(app, events, *brain);
  });
}

// The menu's brain items do what choose_brain does for the same id.
void choose_brain_from_menu(platform::App& app, const std::string& id) {
  // The id is captured by value, because the task may run after the caller's string is gone.
  start_brain_task(app, "menu-brain", [id](platform::App& a, EventSink& events, brain::SharedBrainState& brain) {
    (void)brain::choose_brain(id, a, events, brain);
  });
}

void flip_agent(platform::App& app, const std::string& name) {
  // Clicks carry no clock of their own; a new record's first_seen is the wall clock's.
  const auto was_approved = bridge::flip_agent_approval(app, name, SystemClock::instance());
  // The value is the approval before the flip, so true means it has just been withdrawn. Without a
  // value nothing is said or refreshed.
  if (!was_approved) return;
  if (*was_approved)
    remark(app, "已撤销「" + name + "」的授权", "alert");
  else
    remark(app, "已允许「" + name + "」接入！", "happy");
  brain::refresh_brain_status(app);
}

}  // namespace

void on_tray_menu_event(platform::App& app, const std::string& id) {
  if (id == "quit") return quit_app(app);
  if (id == "toggle") return toggle_pet(app);
  if (id == "open-chat") return open_chat(app);
  if (id == "open-settings") {
    app.start_task("open-settings", [&app] { (void)open_settings_window(app); });
    return;
  }
  if (id == "bring-pet-back") {
    (void)bring_pet_back(app);
    return;
  }
  if (id == "toggle-autostart") return toggle_autostart(app);
  // Registering with every agent may wait for Claude Code's command line: off the main thread,
  // a task per click that nobody waits for.
  if (id == "connect-agents") {
    app.start_task("connect-agents", [&app] { bridge::announce_agent_connection(app); });
    return;
  }
  if (id == "toggle-think") return start_brain_task(app, "menu-think", brain::toggle_think);
  if (id == "brain-offline" || id == "brain-local") return choose_brain_from_menu(app, id);
  if (id == "refresh-models") return brain::refresh_brain_status(app);

  const std::string_view view = id;
  constexpr std::string_view kSkin = "skin:";
  // The prefix is cut off: "skin:cat" passes "cat" on, and a bare "skin:" passes an empty string.
  if (view.starts_with(kSkin)) return choose_skin(app, id.substr(kSkin.size()));
  constexpr std::string_view kAgent = "agent:";
  if (view.starts_with(kAgent)) return flip_agent(app, id.substr(kAgent.size()));
  // Here the whole id goes on, prefix included, as choose_brain takes the ids of the brain options
  // unchanged. "brain-agent:" does not meet the "agent:" test above, which looks at the start of
  // the id.
  if (view.starts_with("brain-agent:") || view.starts_with("model:")) return choose_brain_from_menu(app, id);
}

}  // namespace ombrel::shell
