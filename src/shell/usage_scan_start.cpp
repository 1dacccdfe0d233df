/*
 * Ties the usage scan to the App, which owns the scan and its event sink as one object while the
 * task works through a plain pointer to it. Managing that object also guards against a second
 * start: if it is refused, no task is started.
 */
#include "shell/usage_scan_start.h"

#include "bridge/usage/token_warning.h"
#include "bridge/usage/usage_scan.h"
#include "shell/command_call.h"
#include "shell/ui_config.h"

namespace ombrel::shell {

namespace {

// One of the callbacks captures this, so the object must stay at one address; it is therefore
// built on the heap.
struct UsageScanTask {
  UsageScanTask(platform::App& app, const std::filesystem::path& app_dir, const std::filesystem::path& home_dir,
                pet::AppState& pet, const Clock& clock)
      : events(app),
        scan(app_dir, home_dir,
             bridge::UsageScanServices{
                 pet, clock, events, [&app] { return token_warn_threshold(app); },
                 [this](std::uint64_t tokens_today) { bridge::say_daily_token_warning(events, tokens_today); }}) {}

  // Must stay declared before scan, which is constructed with a reference to it.
  AppEventSink events;
  bridge::UsageScan scan;
};

}  // namespace

void start_usage_scan(platform::App& app, const std::filesystem::path& app_dir, const std::filesystem::path& home_dir,
                      pet::AppState& pet, const Clock& clock) {
  if (!app.try_state<UsageScanSleeper>()) app.manage(std::make_unique<UsageScanSleeper>());
  std::shared_ptr<Sleeper> sleeper = app.try_state<UsageScanSleeper>()->sleeper;
  auto owned = std::make_unique<UsageScanTask>(app, app_dir, home_dir, pet, clock);
  // Taken before the move, which leaves owned empty.
  UsageScanTask* task = owned.get();
  if (!app.manage(std::move(owned))) return;  // started already
  app.start_task("usage-scan", [task, sleeper] { bridge::scan_usage(task->scan, *sleeper); });
}

}  // namespace ombrel::shell
