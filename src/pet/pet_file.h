// petstate.json: reading the pet at start-up and writing it after every change.
//
// The file is one compact JSON object holding the 39 fields of Persisted in declaration order
// (floats in their shortest text, strings with only the escapes JSON requires). The reader also
// takes the array form (the values in field order), skips unknown keys and rejects a field given
// twice, a missing mood, energy, last_interaction or updated, a wrong type, null, trailing text or
// a byte-order mark. Numbers beyond the float range read as the largest finite float, and the
// writer never writes a non-finite number, so every file written reads back.
//
// The file is replaced atomically (a temporary file beside it, renamed over it), never rewritten
// in place. A file that exists but is rejected or cannot be read is renamed aside to
// "petstate.json.rejected-<unix seconds>" before the fresh pet takes its place.
//
// Not thread-safe by itself: the callers hold AppState::mutex, load_pet_state excepted (it runs
// before any other thread can reach the state). Saving blocks on disk I/O.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"
#include "base/strict_json.h"
#include "pet/persisted.h"

namespace ombrel::pet {

inline constexpr std::string_view kPetStateFileName = "petstate.json";
inline constexpr std::string_view kDefaultPersonality = "温柔好奇";

// The pet made when there is no usable file.
Persisted make_fresh_pet(const Clock& clock);

// Reads petstate.json in app_dir (keeping a rejected file aside), fixes the record up, rolls
// today's quest, catches up the time away, saves, and returns the state. Never fails. Runs before
// any other thread can reach the state, so it takes no lock.
std::unique_ptr<AppState> load_pet_state(const std::filesystem::path& app_dir, const Clock& clock);

// Writes state.data to state.state_file. The caller holds state.mutex. A failure only shows on
// standard error (once, until a save works again): the record in memory stays and the next
// change writes it again.
void save_pet_state(const AppState& state) OMBREL_REQUIRES(state.mutex);

// Sets today's quest (and saves) when the stored quest is not today's or has no kind: "chat",
// "pat" or "agent" as today's day number leaves 0, 1 or 2 divided by 3. The caller holds the lock.
void roll_daily_quest(AppState& state, const Clock& clock) OMBREL_REQUIRES(state.mutex);

// The time away from updated to now: per whole 30 seconds mood falls by 0.004 (at most 0.25 in
// all, not below 0.1) and energy rises by 0.01 (not above 1.0). Leaves updated as it is.
void catch_up_offline(Persisted& pet, std::uint64_t now);

// A fresh resident id, "LM-" and four groups of four upper-case hex digits of a UUID v4.
std::string new_resident_id();

// The story line of the pet's naming: "🥜 你给我起了名字「name」，我们成了朋友。"
std::string met_milestone_text(std::string_view name);

// The file's text for a record, and a record from a file's text (no fix-ups).
std::string pet_state_text(const Persisted& pet);
Result<Persisted> parse_pet_state(std::string_view text);

// JSON forms of the record and its parts, in field order (a Milestone's is also the element of
// the story list the identity card answers). Floats are stored as doubles: write these values
// with JsonFloats::f32.
nlohmann::ordered_json json_form(const Milestone& milestone);
nlohmann::ordered_json json_form(const AgentStat& stat);
nlohmann::ordered_json json_form(const Persisted& pet);

// Readers of the object and the array form (see strict_json.h).
Status read_value(const JsonValue& v, Milestone& out);
Status read_value(const JsonValue& v, AgentStat& out);
Status read_value(const JsonValue& v, Persisted& out);

}  // namespace ombrel::pet
