// The growth rules: experience and levels with the daily cap on passive experience, the daily
// quest, and the effects of an interaction (check-in and streak, pat, poke, chat).
//
// Every function works on the locked contents of AppState: the caller holds state.mutex for the
// whole call and publishes only after releasing it. Every change is written through at once with
// save_pet_state, so one call may save several times. Blocks only on the file write.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "pet/persisted.h"
#include "pet/pet_view.h"

namespace ombrel::pet {

// Passive experience that add_exp grants per local day.
inline constexpr std::uint32_t kDailyPassiveExpCap = 80;
// Pokes younger than this count toward the window; the ninth in it annoys the pet.
inline constexpr std::uint64_t kPokeWindowSecs = 60;
inline constexpr std::size_t kFriendlyPokesPerWindow = 8;

// Turns experience into levels while it reaches level × 50 + 50; any gain sets mood to 1.0.
void level_up(Persisted& pet);

// Passive experience (the tick's company, agent work) under the daily cap, with half of it
// rounded up as acorns; the bond delta, when positive, is added also at the cap. Rolls the quest.
void add_exp(AppState& state, const Clock& clock, std::uint32_t amount, float bond_delta) OMBREL_REQUIRES(state.mutex);

// Completes today's quest when it is of this kind and not done yet; answers whether it did.
bool complete_daily_quest(AppState& state, const Clock& clock, std::string_view kind) OMBREL_REQUIRES(state.mutex);

// One interaction of the user ("pat", "poke", "chat", or any other kind, which counts as contact
// only). Answers the new view with its one-shot fields; publishes nothing.
PetView record_interaction(AppState& state, const Clock& clock, std::string_view kind) OMBREL_REQUIRES(state.mutex);

}  // namespace ombrel::pet
