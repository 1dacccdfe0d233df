#include "brain/think_mode.h"

#include <mutex>

#include "brain/brain_status.h"

namespace ombrel::brain {

void set_think(bool on, platform::App& app, EventSink& events, SharedBrainState& brain) {
  {
    std::lock_guard lock(brain.mutex);
    if (brain.state.config.think != on) {
      brain.state.config.think = on;
      save_brain_config(brain.state);
    }
  }
  refresh_brain_status(app);
  emit_think_changed(events, on);
}

bool get_think(SharedBrainState& brain) {
  std::lock_guard lock(brain.mutex);
  return brain.state.config.think;
}

void toggle_think(platform::App& app, EventSink& events, SharedBrainState& brain) {
  bool on = false;
  {
    std::lock_guard lock(brain.mutex);
    on = brain.state.config.think = !brain.state.config.think;
    save_brain_config(brain.state);
  }
  refresh_brain_status(app);
  emit_think_changed(events, on);
}

}  // namespace ombrel::brain
