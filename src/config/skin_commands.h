// The skin and clip commands as the command dispatcher calls them: each resolves the folders
// (the per-user folder and the program's folder) at every call and runs its body (skin.h, anim.h).
// Main thread only, inside the dispatcher; they block on file I/O.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app.h"

namespace ombrel::config::command {

Result<nlohmann::json> load_skin(platform::App& app, const Clock& clock);
Result<nlohmann::json> load_model(platform::App& app);
Result<std::string> save_skin_draft(platform::App& app, std::string skin_id, nlohmann::json draft);
std::vector<std::string> list_anims(platform::App& app);
Result<std::string> load_anim(platform::App& app, std::string name);

}  // namespace ombrel::config::command
