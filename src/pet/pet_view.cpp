/*
 * Turns the pet's stored record and the clock into a view, and the view into JSON. build_pet_view
 * copies the stored numbers and derives the rest: dozing from idle time and local hour, emotion
 * from dozing, energy and mood, stage and next-level cost from the level. One template then writes
 * the view either as ordered text for the pages or as a JSON value for the agents. The record is
 * only read; the one-shot fields stay at their defaults for the caller to fill before serialising.
 */
#include "pet/pet_view.h"

#include <cmath>
#include <string_view>

#include "base/json_write.h"
#include "base/local_time.h"
#include "base/page_events.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

constexpr int kDayStartsAtHour = 7;
constexpr int kNightStartsAtHour = 23;
constexpr float kSleepyBelowEnergy = 0.2f;
constexpr float kHappyFromMood = 0.75f;
constexpr float kSadUpToMood = 0.25f;

struct QuestText {
  std::string_view title;
  std::string_view description;
};
constexpr QuestText kChatQuest{"跟我说句话", "右键Pibbo，随便聊一句就好。"};
constexpr QuestText kPatQuest{"摸摸我一下", "轻轻摸摸Pibbo，今天就算好好见过面啦。"};
constexpr QuestText kAgentQuest{"一起完成一个小目标", "让Pibbo陪你的 Agent 完成一次任务。"};
constexpr std::string_view kQuestReward = "+12 成长 · +8 🌰";

// The reference is to a constant with static storage, so it outlives the call. Any other kind, the
// empty one included, gets the chat text.
const QuestText& quest_text(std::string_view kind) {
  if (kind == "agent") return kAgentQuest;
  if (kind == "pat") return kPatQuest;
  return kChatQuest;
}

std::string emotion_of(const Persisted& pet, bool dozing) {
  // Tiredness is tested first and hides the mood: mood 0.9 with energy 0.1 gives "sleepy". Energy
  // of exactly 0.2f is not sleepy, while both mood bounds are inclusive.
  if (dozing || pet.energy < kSleepyBelowEnergy) return "sleepy";
  if (pet.mood >= kHappyFromMood) return "happy";
  if (pet.mood <= kSadUpToMood) return "sad";
  return "idle";
}

// mood, energy and bond widened to double; JSON has no text for a non-finite number.
template <class Json>
Json f32_value(float value) {
  if (!std::isfinite(value)) return nullptr;
  return static_cast<double>(value);
}

// The view's text narrows its numbers back to single precision.
constexpr JsonStyle kViewTextStyle{JsonLayout::compact, JsonFloats::f32, JsonNonFinite::null};

// Both JSON forms share keys and presence rules; the Json type decides the key order.
template <class Json>
Json view_to_json(const PetView& v) {
  const auto f32 = &f32_value<Json>;
  Json quest;
  quest["kind"] = v.daily_quest.kind;
  quest["title"] = v.daily_quest.title;
  quest["description"] = v.daily_quest.description;
  quest["progress"] = v.daily_quest.progress;
  quest["target"] = v.daily_quest.target;
  quest["done"] = v.daily_quest.done;
  quest["reward"] = v.daily_quest.reward;

  Json out;
  out["mood"] = f32(v.mood);
  out["energy"] = f32(v.energy);
  out["emotion"] = v.emotion;
  out["dozing"] = v.dozing;
  out["level"] = v.level;
  out["exp"] = v.exp;
  out["exp_next"] = v.exp_next;
  out["name"] = v.name;
  out["named"] = v.named;
  out["age_days"] = v.age_days;
  out["bond"] = f32(v.bond);
  out["stage"] = v.stage;
  out["streak"] = v.streak;
  out["agent_tasks"] = v.agent_tasks;
  if (v.checkin) out["checkin"] = *v.checkin;
  out["tokens_today"] = v.tokens_today;
  out["acorns"] = v.acorns;
  out["equipped"] = v.equipped;
  if (v.last_agent) out["last_agent"] = *v.last_agent;
  if (!v.new_achievements.empty()) out["new_achievements"] = v.new_achievements;
  if (v.reaction) out["reaction"] = *v.reaction;
  // The position of this line matters: ordered_json keeps insertion order, so the quest built
  // above lands after "reaction", as in PetView.
  out["daily_quest"] = std::move(quest);
  out["daily_quest_completed"] = v.daily_quest_completed;
  return out;
}

}  // namespace

std::uint32_t exp_to_next_level(std::uint32_t level) {
  // The product is taken in 64 bits, so it cannot wrap before the cast caps it. Level 0 gives 50,
  // level 1 gives 100; from level 85,899,345 on the answer stays at 4,294,967,295.
  return saturating_cast<std::uint32_t>(std::uint64_t{level} * 50 + 50);
}

std::string stage_label(std::uint32_t level) {
  // Tested from the top down, so the first match is the highest stage reached: 30 is still 黏人, 31
  // is 挚友. The bounds 6, 16, 31 and 51 equal those of kStages in story.cpp and must change
  // together with them.
  if (level >= 51) return "💞 老友";
  if (level >= 31) return "🌟 挚友";
  if (level >= 16) return "🌰 黏人";
  if (level >= 6) return "🌱 熟络";
  return "🥜 萌新";
}

std::uint64_t idle_secs(const Persisted& pet, std::uint64_t now) {
  // Without the comparison, an interaction stamped after now would wrap to a huge idle time and
  // put the pet to sleep.
  return now > pet.last_interaction ? now - pet.last_interaction : 0;
}

std::uint64_t dozing_limit(std::uint64_t now) {
  const int hour = local_time(now).hour;
  // Hours 7 to 22 count as day: 22:59 gives 1,800 seconds, 23:00 gives 300. The night spans
  // midnight, so it is whatever falls outside the day range.
  return hour >= kDayStartsAtHour && hour < kNightStartsAtHour ? kDozeAfterDaySecs : kDozeAfterNightSecs;
}

DailyQuestView daily_quest_view(const Persisted& pet) {
  const QuestText& text = quest_text(pet.daily_quest_kind);
  DailyQuestView q;
  q.kind = pet.daily_quest_kind;
  q.title = text.title;
  q.description = text.description;
  // Any stored non-zero progress shows as 1, so it cannot pass the target.
  q.progress = pet.daily_quest_progress != 0 ? 1 : 0;
  q.target = 1;
  q.done = pet.daily_quest_done;
  q.reward = kQuestReward;
  return q;
}

PetView build_pet_view(const Persisted& pet, const Clock& clock) {
  const std::uint64_t now = clock.now();
  PetView v;
  v.mood = pet.mood;
  v.energy = pet.energy;
  // Must come before the emotion, which depends on it. The limit itself is still awake: by day
  // 1,800 idle seconds do not doze, 1,801 do.
  v.dozing = idle_secs(pet, now) > dozing_limit(now);
  v.emotion = emotion_of(pet, v.dozing);
  v.level = pet.level;
  v.exp = pet.exp;
  v.exp_next = exp_to_next_level(pet.level);
  v.name = pet.name;
  v.named = pet.named;
  v.age_days = saturating_cast<std::uint32_t>(days_since_birth(pet, clock));
  v.bond = pet.bond;
  v.stage = stage_label(pet.level);
  v.streak = pet.streak_days;
  v.agent_tasks = pet.agent_tasks_seen;
  v.tokens_today = pet.tokens_today;
  v.acorns = pet.acorns;
  v.equipped = pet.equipped;
  // An empty name leaves the optional unset, which drops the key from the JSON.
  if (!pet.last_agent.empty()) v.last_agent = pet.last_agent;
  v.daily_quest = daily_quest_view(pet);
  return v;
}

std::string pet_view_json(const PetView& view) {
  return write_json(view_to_json<nlohmann::ordered_json>(view), kViewTextStyle);
}

nlohmann::json pet_view_value(const PetView& view) { return view_to_json<nlohmann::json>(view); }

void emit_pet_state(EventSink& events, const PetView& view) {
  // Sent as finished text because a JSON value would lose the short single-precision numbers.
  events.emit_json_text(kPetStateEvent, pet_view_json(view));
}

}  // namespace ombrel::pet
