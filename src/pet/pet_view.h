// PetView: the snapshot of the pet shown to the pages and the coding agents.
//
// A view is built fresh from the record for every answer and never stored; building it changes
// nothing (it does not even roll the daily quest). Four one-shot fields carry the news of the
// operation that built it and come out empty from build_pet_view. build_pet_view and
// daily_quest_view run with the AppState lock held by their caller; the JSON forms and
// emit_pet_state work on a finished view and must be called after the lock is released (the
// chat's own publication excepted, see pet_commands.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/event_sink.h"
#include "pet/persisted.h"

namespace ombrel::pet {

// Idle seconds after which the pet dozes: by day, and from 23:00 to 06:59 local time.
inline constexpr std::uint64_t kDozeAfterDaySecs = 1'800;
inline constexpr std::uint64_t kDozeAfterNightSecs = 300;

struct DailyQuestView {
  std::string kind;
  std::string title;
  std::string description;
  std::uint32_t progress = 0;  // 0 or 1
  std::uint32_t target = 1;
  bool done = false;
  std::string reward;

  bool operator==(const DailyQuestView&) const = default;
};

// Fields in the order of the keys of the "pet-state" payload.
struct PetView {
  float mood = 0.0f;
  float energy = 0.0f;
  std::string emotion;  // "sleepy", "happy", "sad" or "idle"
  bool dozing = false;
  std::uint32_t level = 0;
  std::uint32_t exp = 0;
  std::uint32_t exp_next = 0;
  std::string name;
  bool named = false;
  std::uint32_t age_days = 0;
  float bond = 0.0f;
  std::string stage;
  std::uint32_t streak = 0;
  std::uint32_t agent_tasks = 0;
  std::optional<std::uint32_t> checkin;  // one-shot: the new streak of a check-in
  std::uint64_t tokens_today = 0;
  std::uint32_t acorns = 0;
  std::string equipped;
  std::optional<std::string> last_agent;
  std::vector<std::string> new_achievements;  // one-shot, in achievement table order
  std::optional<std::string> reaction;        // one-shot: "annoyed"
  DailyQuestView daily_quest;
  bool daily_quest_completed = false;  // one-shot

  bool operator==(const PetView&) const = default;
};

// The experience that completes a level: level × 50 + 50 (saturating).
std::uint32_t exp_to_next_level(std::uint32_t level);

// The stage label of a level, from "🥜 萌新" to "💞 老友".
std::string stage_label(std::uint32_t level);

// Seconds since the last interaction (0 when that lies in the future), and the idle seconds after
// which the pet dozes at this local hour.
std::uint64_t idle_secs(const Persisted& pet, std::uint64_t now);
std::uint64_t dozing_limit(std::uint64_t now);

DailyQuestView daily_quest_view(const Persisted& pet);
PetView build_pet_view(const Persisted& pet, const Clock& clock);

// The "pet-state" payload and every command reply that carries a view, as compact JSON text:
// keys in field order, unset optional fields and empty new_achievements left out,
// single-precision numbers as their shortest text (0.8, 1.0), a non-finite one as null.
std::string pet_view_json(const PetView& view);

// The view as the agents' pet_state tool answers it: keys in byte order, mood, energy and bond
// widened to double (written by write_json as 0.800000011920929), a non-finite one as null.
nlohmann::json pet_view_value(const PetView& view);

// Publishes the view as "pet-state" to every window. Failures are the sink's to drop.
void emit_pet_state(EventSink& events, const PetView& view);

}  // namespace ombrel::pet
