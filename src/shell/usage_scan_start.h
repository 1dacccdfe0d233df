// Start-up of the usage scan (bridge/usage/usage_scan.h) as the App's task "usage-scan": the scan books
// on the managed pet, reads the day's threshold from the display settings, sends its events to
// every window and says the day's warning through the pet.
//
// The scan, its event sink and its sleeper are managed states of the App, which lives as long as
// the process, so the task never outlives what it uses. The sleeper is made here unless the App
// already has one (tests hand in theirs, stopped or fake). Call once, from the setup hook, after
// the pet and the display settings are managed.
#pragma once

#include <filesystem>
#include <memory>

#include "base/clock.h"
#include "base/sleeper.h"
#include "pet/persisted.h"
#include "platform/app.h"

namespace ombrel::shell {

struct UsageScanSleeper {
  std::shared_ptr<Sleeper> sleeper = std::make_shared<SteadySleeper>();
};

void start_usage_scan(platform::App& app, const std::filesystem::path& app_dir, const std::filesystem::path& home_dir,
                      pet::AppState& pet, const Clock& clock);

}  // namespace ombrel::shell
