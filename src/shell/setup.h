// app_setup: the setup hook. The platform calls it once, on the main thread, when the event loop
// starts and the configured windows (the pet window among them) exist. It names the folders
// (narrowing the per-user folder to 0700 and removing the temporary files killed saves left),
// loads every state the program keeps and hands each to the App as managed state, reads
// mcp.json, starts the background work, places the pet window and starts the pet tick thread, in
// a fixed order. It fails, ending the program, only when a folder cannot be named (or, once the
// tray exists, when the tray cannot be built). While it runs no command is served and no posted
// work runs.
#pragma once

#include "base/clock.h"
#include "base/result.h"
#include "platform/app.h"

namespace ombrel::shell {

// How the pet tick thread is started: a real thread, or none (tests drive ticks by hand).
enum class PetTick { start, none };

Status app_setup(platform::App& app, const Clock& clock, PetTick tick = PetTick::start);

}  // namespace ombrel::shell
