/*
 * Thin entry points: they fetch the folders and the time from the app and the clock, pass them to
 * the functions in config, and hand the result back unchanged.
 */
#include "config/skin_commands.h"

#include "config/anim.h"
#include "config/skin.h"
#include "system/program_folder.h"

namespace ombrel::config::command {

Result<nlohmann::json> load_skin(platform::App& app, const Clock& clock) {
  // The config:: prefix matters here: the bare name would find this namespace's own command first.
  return config::load_skin(app.app_data_dir(), clock.now());
}

Result<nlohmann::json> load_model(platform::App& app) { return config::load_model(app.app_data_dir()); }

Result<std::string> save_skin_draft(platform::App& app, std::string skin_id, nlohmann::json draft) {
  return config::save_skin_draft(app.app_data_dir(), skin_id, draft);
}

std::vector<std::string> list_anims(platform::App& app) {
  return config::list_anims(resolve_anim_dir(app.app_data_dir(), platform::program_folder()));
}

Result<std::string> load_anim(platform::App& app, std::string name) {
  return config::load_anim(resolve_anim_dir(app.app_data_dir(), platform::program_folder()), name);
}

}  // namespace ombrel::config::command
