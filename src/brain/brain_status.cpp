#include "brain/brain_status.h"

#include <mutex>

#include "base/mutex.h"

namespace ombrel::brain {

void refresh_brain_status(platform::App& app) {
  app.start_task(kBrainStatusTask, [&app] { brain_status_task(app); });
}

void brain_status_task(platform::App& app) {
  auto* brain = app.try_state<SharedBrainState>();
  if (!brain) return;
  std::string status_line;
  bool think = false;
  {
    MutexLock lock(brain->mutex);
    status_line = brain_status_line(brain->state.config);
    think = brain->state.config.think;
  }
  std::vector<BrainOption> options = collect_brain_options(*brain, app.try_state<LocalBrainState>());
  // The sink is looked up on the main thread: the shell may hand it over after this task began.
  (void)app.run_on_main_thread(
      [&app, options = std::move(options), think, status_line = std::move(status_line)] {
        if (auto* sink = app.try_state<BrainStatusSink>(); sink && sink->apply) sink->apply(app, options, think, status_line);
      });
}

}  // namespace ombrel::brain
