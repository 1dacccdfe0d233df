// The deep-thinking flag (BrainConfig::think): the pages' set_think and get_think, and the
// settings menu's toggle. Each takes the brain lock only for the read or the change, so it waits
// for a chat reply in progress; the refresh and "think-changed" follow after the lock is released.
#pragma once

#include "base/event_sink.h"
#include "brain/brain_state.h"
#include "platform/app.h"

namespace ombrel::brain {

// Saves brain.json only when the flag changes; refreshes the menus and sends "think-changed"
// with `on` either way.
void set_think(bool on, platform::App& app, EventSink& events, SharedBrainState& brain);
bool get_think(SharedBrainState& brain);

// The menu's toggle: inverts the flag and saves, refreshes, sends "think-changed" with the new flag.
void toggle_think(platform::App& app, EventSink& events, SharedBrainState& brain);

}  // namespace ombrel::brain
