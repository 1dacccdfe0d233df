// run: the program's spine. Assembles the application on the platform (autostart, the updater,
// the setup hook, the command dispatcher), has the built-in configuration made on a thread of its
// own with an 8 MiB stack, takes the per-user folder's lock (a second program on the folder says
// so and ends with 0, touching nothing), builds the application on the chosen backend and runs
// the event loop.
// Called once, by main, on the thread that becomes the main thread; answers the exit code, which
// main ends the process with.
#pragma once

#include <functional>

#include "base/clock.h"
#include "base/result.h"
#include "platform/app.h"
#include "platform/app_config.h"

namespace ombrel::shell {

using ContextMaker = std::function<Result<platform::AppConfig>()>;

// Who started the program: the user (or the desktop), or the updater in place of a program that
// is still ending, which this start waits for.
enum class StartKind { user, replacing };

struct RunOptions {
  platform::AppFactory backend;  // builds the App on the chosen backend
  ContextMaker make_context;     // the built-in configuration
  const Clock* clock = &SystemClock::instance();
  StartKind start = StartKind::user;
};

// Exit status when the configuration cannot be made, as a failed start-up assertion gives.
inline constexpr int kConfigurationFailedStatus = 101;

int run(const RunOptions& options);

}  // namespace ombrel::shell
