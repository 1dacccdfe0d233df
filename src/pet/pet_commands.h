// The bodies of the pet's commands, as the command dispatcher calls them.
//
// Parameters come in the dispatcher's reading order: the payload arguments first (keys in lower
// camel case: cost, moodUp, ...), then the event sink, the pet state and the clock. Each body
// takes the AppState lock itself for its whole work on the record, builds its answer, releases
// the lock and only then publishes ("pet-state", "pbp-command"). Failures are the error texts the
// page shows. reply_json gives the compact JSON text of each answer (found by argument-dependent
// lookup). Meant for the main thread; the lock is the only shared thing they touch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "pet/identity.h"
#include "pet/persisted.h"
#include "pet/pet_view.h"

namespace ombrel::pet {

// Characters kept of the pet's name.
inline constexpr std::size_t kPetNameChars = 12;

struct AchievementEntry {
  std::string id;
  std::string label;
  bool earned = false;

  bool operator==(const AchievementEntry&) const = default;
};

struct AgentWorkEntry {
  std::string name;
  std::uint32_t tasks = 0;
  std::uint64_t tokens = 0;
  std::uint64_t estimated_tokens = 0;

  bool operator==(const AgentWorkEntry&) const = default;
};

// The growth page: the token counters as stored, every achievement, the agents by tokens.
struct GrowthDetail {
  std::uint64_t tokens_today = 0;
  std::uint64_t tokens_total = 0;
  std::uint64_t estimated_tokens_today = 0;
  std::uint64_t estimated_tokens_total = 0;
  std::vector<AchievementEntry> achievements;
  std::vector<AgentWorkEntry> agents;

  bool operator==(const GrowthDetail&) const = default;
};

std::string reply_json(const PetView& view);  // the same text as the "pet-state" payload
std::string reply_json(const GrowthDetail& detail);

namespace command {

PetView get_state(AppState& state, const Clock& clock);
// Answers the view with its news to the calling page only; publishes nothing.
PetView record_interaction(const std::string& kind, AppState& state, const Clock& clock);
PetView set_pet_name(const std::string& name, EventSink& events, AppState& state, const Clock& clock);
GrowthDetail get_growth_detail(AppState& state);
// "橡果不够啦" when the acorns do not cover the cost.
Result<PetView> feed_pet(std::uint32_t cost, float mood_up, float energy_up, float bond_up, const std::string& label,
                         EventSink& events, AppState& state, const Clock& clock);
Result<PetView> buy_outfit(const std::string& id, std::uint32_t cost, EventSink& events, AppState& state,
                           const Clock& clock);
PetView equip_outfit(const std::string& id, EventSink& events, AppState& state, const Clock& clock);
std::vector<std::string> get_owned_outfits(AppState& state);

}  // namespace command

// What the brains get of the pet for one chat line.
struct ChatInteraction {
  PetView view;             // after the chat was recorded
  bool was_dozing = false;  // the pet's dozing just before it
};

// The chat's interaction: locks, notes the dozing, records "chat", publishes "pet-state" before
// releasing the lock (so that the page shows it ahead of the reply), then answers both.
ChatInteraction record_chat(AppState& state, const Clock& clock, EventSink& events);

}  // namespace ombrel::pet
