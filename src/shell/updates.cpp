/*
 * Runs the updater's create, check and install steps and reduces them to an optional failure text.
 * The command turns that text into its reply, the background loop into an error line. The loop
 * receives its install step, sleeper and line writer from outside, and
 * start_background_update_loop supplies the real ones. The loop's options are built once before
 * its task starts, whereas the command builds them anew for each call.
 */
#include "shell/updates.h"

#include "base/stderr_line.h"
#include "system/update/program_install.h"

namespace ombrel::shell {

platform::UpdaterOptions updater_options_for(const platform::AppConfig& config) {
  platform::UpdaterOptions options;
  options.settings = platform::updater_settings_from(config.plugins);
  options.current_version = config.version;
  options.args = platform::running_program_arguments().value_or(std::vector<std::string>{});
  return options;
}

std::optional<std::string> install_update(const platform::UpdaterOptions& options) {
  auto updater = platform::Updater::create(options);
  if (!updater) return updater.message();
  auto offered = updater->check();
  if (!offered) return offered.message();
  // There are two layers here: the outer result says whether the check worked, the inner optional
  // whether it found an update. An empty inner value is therefore a success.
  if (!*offered) return std::nullopt;
  if (auto installed = updater->download_and_install(**offered); !installed) return installed.message();
  return std::nullopt;
}

std::optional<std::string> install_update(platform::App& app) { return install_update(updater_options_for(app.config())); }

Result<std::string> check_update_now(platform::App& app) { return update_check_reply(install_update(app)); }

Result<std::string> update_check_reply(std::optional<std::string> failure) {
  if (failure) return make_error(std::move(*failure));
  return std::string(kUpToDateText);
}

void background_update_loop(const InstallUpdate& install, Sleeper& sleeper, const WriteErrorLine& write_line) {
  // A false return from the sleeper ends the loop, so a stop during the first delay means no check
  // is made at all.
  if (!sleeper.sleep_for(kFirstUpdateCheckDelay)) return;
  for (;;) {
    // With a first check that takes 30 s, checks start at 12 s and at 12 + 30 + 21600 = 21642 s.
    if (auto failure = install()) write_line("[updater] background update failed: " + *failure);
    if (!sleeper.sleep_for(kUpdateCheckInterval)) return;
  }
}

void start_background_update_loop(platform::App& app) {
  auto options = updater_options_for(app.config());
  // A build without an update server would only repeat the updater's complaint every six hours.
  if (options.settings.endpoints.empty()) return;
  if (!app.try_state<BackgroundUpdates>()) app.manage(std::make_unique<BackgroundUpdates>());
  // The task gets its own shared_ptr, so it and whoever stops the loop use the same sleeper
  // object.
  auto sleeper = app.try_state<BackgroundUpdates>()->sleeper;
  app.start_task("updater", [sleeper, options = std::move(options)] {
    background_update_loop([&] { return install_update(options); }, *sleeper,
                           [](const std::string& line) { write_stderr_line(line); });
  });
}

}  // namespace ombrel::shell
