#include "shell/run.h"

#include <pthread.h>

#include <optional>

#include "base/sleeper.h"
#include "base/stderr_line.h"
#include "system/folder_lock.h"
#include "system/user_folders.h"
#include "shell/commands.h"
#include "shell/setup.h"

namespace ombrel::shell {

namespace {

constexpr std::size_t kConfigurationStack = 8u << 20;  // 8 MiB

struct ContextJob {
  const ContextMaker* make;
  std::optional<Result<platform::AppConfig>> made;
};

void* make_context_on_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  job->made.emplace((*job->make)());
  return nullptr;
}

// Runs make on a thread with an 8 MiB stack and waits for it; nothing when no thread starts.
std::optional<Result<platform::AppConfig>> make_context_with_large_stack(const ContextMaker& make) {
  ContextJob job{&make, std::nullopt};
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return std::nullopt;
  pthread_t thread;
  bool started = pthread_attr_setstacksize(&attr, kConfigurationStack) == 0 &&
                 pthread_create(&thread, &attr, make_context_on_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.made);
}

enum class Claim { go_on, already_running };

// Takes the folder's lock for the rest of the process's life. A lock file that cannot be opened
// (a read-only folder) lets the program go on unlocked, as it would have run before.
Claim claim_folder(const std::filesystem::path& folder, StartKind start) {
  SteadySleeper sleeper;
  const auto wait = start == StartKind::replacing ? Sleeper::Duration(platform::kReplacingLockWait) : Sleeper::Duration(0);
  auto lock = platform::lock_folder(folder, wait, sleeper);
  if (!lock.ok()) {
    write_stderr_line("ombrel: " + lock.message() + "; running without the one-program lock");
    return Claim::go_on;
  }
  if (!lock->has_value()) {
    write_stderr_line("ombrel: the pet is already running (" + folder.string() + ")");
    return Claim::already_running;
  }
  (*lock)->keep_until_exit();
  return Claim::go_on;
}

}  // namespace

int run(const RunOptions& options) {
  // 1. The application's hooks, gathered before it is built.
  platform::AppHooks hooks;
  // 2. The autostart facility is the platform's own (App::enable_autostart): an XDG autostart
  //    entry that starts this program by its absolute path, with no extra launch arguments.
  // 3. The updater needs no registration: each check builds it from the configuration's
  //    updater settings (updates).
  // 4. The setup hook.
  const Clock& clock = *options.clock;
  hooks.setup = [&clock](platform::App& app) { return app_setup(app, clock); };
  // 5. The command dispatcher.
  hooks.invoke = [&clock](platform::App& app, platform::Invocation& invocation) {
    return invoke_handler(app, clock, invocation);
  };

  // 6. The built-in configuration, on a thread of its own.
  auto context = make_context_with_large_stack(options.make_context);
  if (!context) {
    write_stderr_line("ombrel: unable to create thread with 8MiB stack");
    return kConfigurationFailedStatus;
  }
  if (!context->ok()) {
    write_stderr_line("ombrel: the built-in configuration failed: " + context->message());
    return kConfigurationFailedStatus;
  }

  // 7. One program per per-user folder, before anything is read, written or shown. A folder that
  //    cannot be named fails the setup hook, which says so.
  const platform::PlatformOptions platform_defaults;
  if (auto folder = platform::app_data_folder(platform_defaults.folders, context->value().identifier); folder.ok()) {
    if (claim_folder(*folder, options.start) == Claim::already_running) return 0;
  }

  // 8. The application.
  auto app = options.backend(std::move(*context).value(), std::move(hooks));
  if (!app.ok()) {
    write_stderr_line("ombrel: the application could not be built: " + app.message());
    return 1;
  }

  // 9. The event loop, until an exit is requested. The App is left alive on purpose: detached
  // tasks and the tick thread may still use it while the process ends.
  return (*app).release()->run();
}

}  // namespace ombrel::shell
