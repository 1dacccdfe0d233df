// The brain-status refresh: recomputes the status line, the think flag and the brain options
// and hands them to the main thread, where the shell keeps them for the settings menu and
// rebuilds the tray menu. Called after every change the menus show.
//
// refresh_brain_status returns at once: each call is a task of its own, refreshes are not
// serialised, and the menus keep the result that reaches the main thread last. src/brain knows
// nothing of the menus: the shell hands the App a BrainStatusSink that takes the result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "brain/brain_options.h"
#include "platform/app.h"

namespace ombrel::brain {

inline constexpr const char* kBrainStatusTask = "brain-status";

// Managed by the shell; its `apply` runs on the main thread. None managed: results are dropped.
struct BrainStatusSink {
  std::function<void(platform::App&, const std::vector<BrainOption>& options, bool think,
                     const std::string& status_line)>
      apply;
};

// Starts brain_status_task as a task and returns without waiting for it.
void refresh_brain_status(platform::App& app);

// The status line and the think flag under the brain lock, then the options (which take the lock
// again), then a post of the three to the main thread. Ends early, without a word, when the
// brain state is not managed; a post the loop no longer takes is dropped.
void brain_status_task(platform::App& app);

}  // namespace ombrel::brain
