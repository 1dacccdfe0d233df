// Updates: the one operation that asks the updater for an update and installs it, the command the
// settings page's update button invokes, and the background loop the setup hook starts first.
//
// An installed update ends the process inside install_update, so callers only ever see "nothing
// offered" or the updater's failure text, which they pass on unchanged. No state outlives a call;
// two checks may run at once, each fetching for itself. Everything here blocks on the network:
// run it as a task, never on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/sleeper.h"
#include "platform/app.h"
#include "system/update/updater.h"

namespace ombrel::shell {

inline constexpr const char* kUpToDateText = "已经是最新版啦";
inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{12};
// Counted from the end of a check, so checks lie this much plus a check's duration apart.
inline constexpr std::chrono::seconds kUpdateCheckInterval{21'600};

// The updater of this program: the configuration's updater settings and version, this process's
// own path and arguments, the real exit.
platform::UpdaterOptions updater_options_for(const platform::AppConfig& config);

// Nothing when no update is offered; otherwise the updater's failure text.
std::optional<std::string> install_update(const platform::UpdaterOptions& options);
std::optional<std::string> install_update(platform::App& app);

// The command: "已经是最新版啦" when nothing is offered, else fails with the updater's text.
Result<std::string> check_update_now(platform::App& app);
// What the command answers for an outcome of install_update.
Result<std::string> update_check_reply(std::optional<std::string> failure);

using InstallUpdate = std::function<std::optional<std::string>()>;
using WriteErrorLine = std::function<void(const std::string& line)>;

// Checks kFirstUpdateCheckDelay after it starts, then kUpdateCheckInterval after each check has
// ended, until `sleeper` is stopped. A failure is written as one line through `write_line`
// ("[updater] background update failed: {}") and is not retried sooner. Blocks its thread.
void background_update_loop(const InstallUpdate& install, Sleeper& sleeper, const WriteErrorLine& write_line);

// The loop's sleeper, a managed state of the App, so that shutdown can stop the loop.
struct BackgroundUpdates {
  std::shared_ptr<Sleeper> sleeper = std::make_shared<SteadySleeper>();
};

// Starts background_update_loop as the task "updater" of `app`, writing to standard error. It
// sleeps on the App's BackgroundUpdates, made here unless the App already has one (tests hand
// in theirs). Without an update endpoint in the configuration nothing starts; check_update_now
// still answers the updater's own text.
void start_background_update_loop(platform::App& app);

}  // namespace ombrel::shell
