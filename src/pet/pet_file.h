// petstate.json: reading the pet at start-up and writing it after every change.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/clock.h"
#include "pet/persisted.h"

namespace ombrel::pet {

// The pet made when there is no usable file.
Persisted make_fresh_pet(const Clock& clock);

// Reads petstate.json in app_dir (keeping a rejected file aside), fixes the record up, rolls
// today's quest, catches up the time away, saves, and returns the state. Never fails. Runs before
// any other thread can reach the state, so it takes no lock.
std::unique_ptr<AppState> load_pet_state(const std::filesystem::path& app_dir, const Clock& clock);

// Writes state.data to state.state_file. The caller holds state.mutex. Failures are ignored:
// the record in memory stays and the next change writes it again.
void save_pet_state(const AppState& state);

// Sets today's quest (and saves) when the stored quest is not today's. The caller holds the lock.
void roll_daily_quest(AppState& state, const Clock& clock);

// A fresh resident id, "LM-" and four groups of four upper-case hex digits of a UUID v4.
std::string new_resident_id();

}  // namespace ombrel::pet
