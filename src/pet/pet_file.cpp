/*
 * Loads the pet's record at start-up, repairs and ages it, and turns it into file text and back.
 * Loading goes from the file through parse_pet_state and the read_value overloads to a Persisted,
 * or to a fresh pet when that yields nothing; then come the fix-ups, today's quest, the time away
 * and a first save. Saving runs the other way, through the json_form overloads and pet_state_text.
 * The field lists of json_form and read_value must stay in step, in names and in order.
 */
#include "pet/pet_file.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/json_write.h"
#include "base/local_time.h"
#include "base/mutex.h"
#include "base/state_file.h"
#include "base/text.h"
#include "base/uuid.h"

namespace ombrel::pet {
namespace {

namespace fs = std::filesystem;

// The period and both rates equal those of the running tick (30 seconds, 0.004 mood, 0.01 energy
// at rest), so time away counts as rest.
constexpr std::uint64_t kCatchUpPeriodSecs = 30;
constexpr float kMoodLossPerPeriod = 0.004f;
// Reached after 63 periods, about half an hour away; longer absences cost no more mood.
constexpr float kMaxMoodLoss = 0.25f;
constexpr float kEnergyGainPerPeriod = 0.01f;
constexpr float kMinMood = 0.1f;
constexpr float kMaxEnergy = 1.0f;
// The JSON values hold floats as doubles; f32 writes 0.8f as 0.8 rather than with the extra digits
// of its double value.
constexpr JsonStyle kFileStyle{.layout = JsonLayout::compact, .floats = JsonFloats::f32};

// The record read from the file, or nothing (the file is missing or was rejected and kept aside).
std::optional<Persisted> read_pet_file(const fs::path& file, std::uint64_t now) {
  return read_state_file(file, now, parse_pet_state, "a fresh pet starts");
}

bool has_milestone(const Persisted& pet, std::string_view kind) {
  return std::any_of(pet.milestones.begin(), pet.milestones.end(),
                     [&](const Milestone& m) { return m.kind == kind; });
}

// Fields that older files lack or hold empty, filled in as the program expects them.
void fix_up(Persisted& pet, std::uint64_t now) {
  // Zero means the birth time is unknown. This comes first because the milestone added below takes
  // born_at as its time.
  if (pet.born_at == 0) pet.born_at = now;
  if (pet.resident_id.empty()) pet.resident_id = new_resident_id();
  if (is_blank(pet.personality)) pet.personality = kDefaultPersonality;
  // Gives a named pet without a naming story that entry. It goes to the front because the story
  // runs oldest first and is dated at the birth. A second load finds "met" and adds nothing.
  if (pet.named && !has_milestone(pet, "met")) {
    pet.milestones.insert(pet.milestones.begin(), Milestone{pet.born_at, "met", met_milestone_text(pet.name)});
  }
}

// Day 20000 leaves 2 and gives "agent"; day 20001 leaves 0 and gives "chat".
const char* quest_kind_of_day(std::uint32_t day) {
  switch (day % 3) {
    case 0: return "chat";
    case 1: return "pat";
    default: return "agent";
  }
}

// Sets today's quest when the stored one is not today's or has no kind; true when it did.
bool roll_quest_of_day(Persisted& pet, std::uint32_t today) {
  // Tests for a different day, not a later one, so a clock set back also rolls the quest. The kind
  // check covers a record that has the day but no kind.
  if (pet.daily_quest_day == today && !pet.daily_quest_kind.empty()) return false;
  pet.daily_quest_day = today;
  pet.daily_quest_kind = quest_kind_of_day(today);
  // Cleared together with the kind, so progress on the old quest never counts towards the new one.
  pet.daily_quest_progress = 0;
  pet.daily_quest_done = false;
  return true;
}

}  // namespace

// Fields not set here keep their member defaults. One reading of the clock serves all three times,
// so a catch-up from the same moment finds no time away.
Persisted make_fresh_pet(const Clock& clock) {
  Persisted pet;
  const std::uint64_t now = clock.now();
  pet.last_interaction = now;
  pet.updated = now;
  pet.born_at = now;
  pet.resident_id = new_resident_id();
  return pet;
}

// The state lives on the heap, so its address stays fixed for the threads and commands that hold
// references to it.
std::unique_ptr<AppState> load_pet_state(const fs::path& app_dir, const Clock& clock) {
  auto state = std::make_unique<AppState>();
  state->state_file = (app_dir / kPetStateFileName).string();
  const std::uint64_t now = clock.now();

  // Nobody else sees the state yet; the lock keeps the analysis honest at no cost.
  MutexLock lock(state->mutex);
  std::optional<Persisted> read = read_pet_file(state->state_file, now);
  // A missing file and a rejected one both arrive here as an empty optional.
  state->data = read ? std::move(*read) : make_fresh_pet(clock);
  fix_up(state->data, now);
  // Not saved apart: the save below writes it with the rest.
  roll_quest_of_day(state->data, local_day_number(clock));
  // Must run before updated is overwritten on the next line, or the time away would come out as
  // zero.
  catch_up_offline(state->data, now);
  state->data.updated = now;
  // Puts the repairs on disk at once; otherwise a resident id made above could be lost and a
  // different one made at the next start.
  save_pet_state(*state);
  return state;
}

void save_pet_state(const AppState& state) {
  // A failed save is told on standard error only: the record in memory stays and the next change
  // writes it again.
  (void)save_state_file(state.state_file, pet_state_text(state.data));
}

// Saves only when the quest changed, so calling this repeatedly on the same day writes nothing.
void roll_daily_quest(AppState& state, const Clock& clock) {
  if (roll_quest_of_day(state.data, local_day_number(clock))) save_pet_state(state);
}

void catch_up_offline(Persisted& pet, std::uint64_t now) {
  // A clock that went backwards counts as no time away; the unsigned subtraction would otherwise
  // wrap to a huge span. Part periods are dropped: 95 seconds give 3 periods, taking mood from 0.8
  // to 0.788 and energy from 0.8 to 0.83.
  const std::uint64_t periods = now > pet.updated ? (now - pet.updated) / kCatchUpPeriodSecs : 0;
  const auto n = static_cast<float>(periods);
  // The loss is capped first, then the result is floored: mood 0.3 after an hour loses 0.25
  // instead of 0.48, and the resulting 0.05 is raised to 0.1. A stored mood below 0.1 is lifted to
  // 0.1 even with no time away.
  pet.mood = std::max(kMinMood, pet.mood - std::min(kMoodLossPerPeriod * n, kMaxMoodLoss));
  pet.energy = std::min(kMaxEnergy, pet.energy + kEnergyGainPerPeriod * n);
}

// Uses the first 16 hex digits of the UUID. The thirteenth is the version digit, so the last group
// starts with 4.
std::string new_resident_id() {
  const std::string hex = random_uuid_v4().hex(HexCase::upper);
  return "LM-" + hex.substr(0, 4) + "-" + hex.substr(4, 4) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4);
}

// set_pet_name builds the same sentence itself, so a change of wording must be made in both
// places.
std::string met_milestone_text(std::string_view name) {
  return "🥜 你给我起了名字「" + std::string(name) + "」，我们成了朋友。";
}

std::string pet_state_text(const Persisted& pet) { return write_json(json_form(pet), kFileStyle); }

// Fields the text lacks keep their defaults; load_pet_state applies the fix-ups afterwards.
Result<Persisted> parse_pet_state(std::string_view text) { return read_json_text<Persisted>(text); }

nlohmann::ordered_json json_form(const Milestone& milestone) {
  nlohmann::ordered_json j;
  j["ts"] = milestone.ts;
  j["kind"] = milestone.kind;
  j["text"] = milestone.text;
  return j;
}

nlohmann::ordered_json json_form(const AgentStat& stat) {
  nlohmann::ordered_json j;
  j["tasks"] = stat.tasks;
  j["tokens"] = stat.tokens;
  j["estimated_tokens"] = stat.estimated_tokens;
  return j;
}

// The assignments follow the declaration order of Persisted, which is the key order in the file.
nlohmann::ordered_json json_form(const Persisted& pet) {
  auto agents = nlohmann::ordered_json::object();
  // std::map already holds the names in byte order and without repeats.
  auto& members = agents.get_ref<nlohmann::ordered_json::object_t&>();
  // Appending straight to the object's underlying list avoids the search for an existing key that
  // operator[] makes for every name.
  for (const auto& [name, stat] : pet.agent_stats) members.emplace_back(name, json_form(stat));
  auto story = nlohmann::ordered_json::array();
  for (const Milestone& m : pet.milestones) story.push_back(json_form(m));

  nlohmann::ordered_json j;
  j["mood"] = pet.mood;
  j["energy"] = pet.energy;
  j["last_interaction"] = pet.last_interaction;
  j["updated"] = pet.updated;
  j["exp"] = pet.exp;
  j["level"] = pet.level;
  j["name"] = pet.name;
  j["named"] = pet.named;
  j["born_at"] = pet.born_at;
  j["resident_id"] = pet.resident_id;
  j["personality"] = pet.personality;
  j["owner_name"] = pet.owner_name;
  j["owner_call"] = pet.owner_call;
  j["owner_birthday"] = pet.owner_birthday;
  j["bond"] = pet.bond;
  j["companion_secs"] = pet.companion_secs;
  j["companion_award_secs"] = pet.companion_award_secs;
  j["last_seen_day"] = pet.last_seen_day;
  j["streak_days"] = pet.streak_days;
  j["daily_passive_exp"] = pet.daily_passive_exp;
  j["daily_passive_day"] = pet.daily_passive_day;
  j["agent_tasks_seen"] = pet.agent_tasks_seen;
  j["achievements"] = pet.achievements;
  j["tokens_today"] = pet.tokens_today;
  j["tokens_day"] = pet.tokens_day;
  j["tokens_total"] = pet.tokens_total;
  j["estimated_tokens_today"] = pet.estimated_tokens_today;
  j["estimated_tokens_total"] = pet.estimated_tokens_total;
  j["token_warned_day"] = pet.token_warned_day;
  j["agent_stats"] = std::move(agents);
  j["last_agent"] = pet.last_agent;
  j["milestones"] = std::move(story);
  j["acorns"] = pet.acorns;
  j["owned_outfits"] = pet.owned_outfits;
  j["equipped"] = pet.equipped;
  j["daily_quest_day"] = pet.daily_quest_day;
  j["daily_quest_kind"] = pet.daily_quest_kind;
  j["daily_quest_progress"] = pet.daily_quest_progress;
  j["daily_quest_done"] = pet.daily_quest_done;
  return j;
}

// All three fields are required, so an entry lacking one fails to read.
Status read_value(const JsonValue& v, Milestone& out) {
  return FieldReader(v).required("ts", out.ts).required("kind", out.kind).required("text", out.text).finish();
}

// A record without estimated_tokens reads as having no estimated share.
Status read_value(const JsonValue& v, AgentStat& out) {
  return FieldReader(v)
      .required("tasks", out.tasks)
      .required("tokens", out.tokens)
      .optional("estimated_tokens", out.estimated_tokens)
      .finish();
}

// Only the first four fields are required; the others keep the value out already had, so out
// should start default-constructed. The array form matches values by position, so reordering these
// lines would change what such a file means. A new field belongs in the struct, in json_form and
// here, as optional if files without it must still load.
Status read_value(const JsonValue& v, Persisted& out) {
  return FieldReader(v)
      .required("mood", out.mood)
      .required("energy", out.energy)
      .required("last_interaction", out.last_interaction)
      .required("updated", out.updated)
      .optional("exp", out.exp)
      .optional("level", out.level)
      .optional("name", out.name)
      .optional("named", out.named)
      .optional("born_at", out.born_at)
      .optional("resident_id", out.resident_id)
      .optional("personality", out.personality)
      .optional("owner_name", out.owner_name)
      .optional("owner_call", out.owner_call)
      .optional("owner_birthday", out.owner_birthday)
      .optional("bond", out.bond)
      .optional("companion_secs", out.companion_secs)
      .optional("companion_award_secs", out.companion_award_secs)
      .optional("last_seen_day", out.last_seen_day)
      .optional("streak_days", out.streak_days)
      .optional("daily_passive_exp", out.daily_passive_exp)
      .optional("daily_passive_day", out.daily_passive_day)
      .optional("agent_tasks_seen", out.agent_tasks_seen)
      .optional("achievements", out.achievements)
      .optional("tokens_today", out.tokens_today)
      .optional("tokens_day", out.tokens_day)
      .optional("tokens_total", out.tokens_total)
      .optional("estimated_tokens_today", out.estimated_tokens_today)
      .optional("estimated_tokens_total", out.estimated_tokens_total)
      .optional("token_warned_day", out.token_warned_day)
      .optional("agent_stats", out.agent_stats)
      .optional("last_agent", out.last_agent)
      .optional("milestones", out.milestones)
      .optional("acorns", out.acorns)
      .optional("owned_outfits", out.owned_outfits)
      .optional("equipped", out.equipped)
      .optional("daily_quest_day", out.daily_quest_day)
      .optional("daily_quest_kind", out.daily_quest_kind)
      .optional("daily_quest_progress", out.daily_quest_progress)
      .optional("daily_quest_done", out.daily_quest_done)
      .finish();
}

}  // namespace ombrel::pet
