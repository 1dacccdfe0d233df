/*
 * Writes the flag in the shared state and saves it while the mutex is held; the status refresh and
 * the event follow outside it, working from a local value rather than a second read.
 */
#include "brain/think_mode.h"

#include <mutex>

#include "base/mutex.h"
#include "brain/brain_status.h"

namespace ombrel::brain {

void set_think(bool on, platform::App& app, EventSink& events, SharedBrainState& brain) {
  {
    MutexLock lock(brain.mutex);
    if (brain.state.config.think != on) {
      brain.state.config.think = on;
      save_brain_config(brain.state);
    }
  }
  refresh_brain_status(app);
  emit_think_changed(events, on);
}

bool get_think(SharedBrainState& brain) {
  MutexLock lock(brain.mutex);
  return brain.state.config.think;
}

void toggle_think(platform::App& app, EventSink& events, SharedBrainState& brain) {
  // Copied out under the lock, so the event reports this flip even if another caller changes the
  // flag right afterwards.
  bool on = false;
  {
    MutexLock lock(brain.mutex);
    on = brain.state.config.think = !brain.state.config.think;
    save_brain_config(brain.state);
  }
  refresh_brain_status(app);
  emit_think_changed(events, on);
}

}  // namespace ombrel::brain
