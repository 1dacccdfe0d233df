/*
 * Keeps the pet's story and achievements inside the locked AppState. All entries go through
 * write_milestone, which skips a kind that is already stored, trims the list, pays acorns if asked
 * and saves. The timeline check feeds it from the threshold tables below, the achievement check
 * from ACHIEVEMENTS. Both can therefore be run after any change to the record, without the caller
 * tracking what is new.
 */
#include "pet/story.h"

#include <algorithm>

#include "pet/pet_file.h"
#include "pet/saturating.h"

namespace ombrel::pet {
namespace {

enum class Reward { acorns, none };

bool has_kind(const Persisted& pet, std::string_view kind) {
  return std::any_of(pet.milestones.begin(), pet.milestones.end(),
                     [&](const Milestone& m) { return m.kind == kind; });
}

void write_milestone(AppState& state, const Clock& clock, std::string_view kind, std::string_view text,
                     Reward reward) OMBREL_REQUIRES(state.mutex) {
  Persisted& pet = state.data;
  // Returning here also skips the payment and the file write, so repeated checks stay cheap.
  if (has_kind(pet, kind)) return;
  pet.milestones.push_back(Milestone{clock.now(), std::string(kind), std::string(text)});
  if (pet.milestones.size() > kMaxMilestones) {
    // Entries are appended, so the front holds the oldest. With 201 entries this removes the first
    // one; a longer list is cut to 200 in one go.
    pet.milestones.erase(pet.milestones.begin(),
                         pet.milestones.end() - static_cast<std::ptrdiff_t>(kMaxMilestones));
  }
  if (reward == Reward::acorns) pet.acorns = saturating_add(pet.acorns, kMilestoneAcorns);
  // Saved last, so that the entry and its acorns reach the file together.
  save_pet_state(state);
}

struct Threshold {
  std::uint64_t at;
  std::string_view kind;
  std::string_view text;
};

// The kind strings are stored in the record and serve as the duplicate check. Renaming one would
// make a threshold already passed count as new and pay again.
constexpr Threshold kStages[] = {
    {6, "stage_6", "🌱 我们到了「熟络」阶段，我开始越来越黏你。"},
    {16, "stage_16", "🌰 到「黏人」阶段咯，你说的话我都记着。"},
    {31, "stage_31", "🌟 我们成了「挚友」。"},
    {51, "stage_51", "💞 我们是「老友」啦，好多年似的默契。"},
};
constexpr Threshold kStreaks[] = {
    {7, "streak_7", "🔥 我们连续在一起满 7 天啦。"},
    {30, "streak_30", "🔥 我们连续在一起满 30 天啦。"},
    {100, "streak_100", "🔥 我们连续在一起满 100 天啦。"},
};
constexpr Threshold kAgentWork[] = {
    {10, "agent_10", "🤝 我陪你和 agent 一起干完了 10 个活。"},
    {50, "agent_50", "🤝 我陪你和 agent 一起干完了 50 个活。"},
    {100, "agent_100", "🤝 我陪你和 agent 一起干完了 100 个活。"},
};
constexpr Threshold kDaysTogether[] = {
    {7, "bday_7", "🎂 相遇第 7 天纪念。"},
    {30, "bday_30", "🎂 相遇第 30 天纪念。"},
    {100, "bday_100", "🎂 相遇第 100 天纪念。"},
    {365, "bday_365", "🎂 我们认识满一年啦！"},
};

template <std::size_t N>
void record_reached(AppState& state, const Clock& clock, const Threshold (&thresholds)[N], std::uint64_t value)
    OMBREL_REQUIRES(state.mutex) {
  for (const Threshold& t : thresholds) {
    // No early exit: level 20 with neither entry stored writes stage_6 and stage_16 and pays 30
    // acorns.
    if (value >= t.at) record_milestone(state, clock, t.kind, t.text);
  }
}

}  // namespace

void record_milestone(AppState& state, const Clock& clock, std::string_view kind, std::string_view text) {
  write_milestone(state, clock, kind, text, Reward::acorns);
}

void note_milestone(AppState& state, const Clock& clock, std::string_view kind, std::string_view text) {
  write_milestone(state, clock, kind, text, Reward::none);
}

std::uint64_t days_since_birth(const Persisted& pet, const Clock& clock) {
  const std::uint64_t now = clock.now();
  // The subtraction is unsigned, so a birth later than now has to be caught first. After that only
  // full days count: 86,399 seconds give 0, 86,400 give 1.
  if (now == 0 || now < pet.born_at) return 0;
  return (now - pet.born_at) / kSecondsPerDay;
}

void check_timeline_milestones(AppState& state, const Clock& clock) {
  // Every passed threshold is tried on every check, so a jump writes all the missed entries.
  record_reached(state, clock, kStages, state.data.level);
  record_reached(state, clock, kStreaks, state.data.streak_days);
  record_reached(state, clock, kAgentWork, state.data.agent_tasks_seen);
  record_reached(state, clock, kDaysTogether, days_since_birth(state.data, clock));
}

std::vector<std::string> check_achievements(AppState& state, const Clock& clock) {
  std::vector<std::string> unlocked;
  for (const Achievement& a : ACHIEVEMENTS) {
    auto& earned = state.data.achievements;
    if (std::find(earned.begin(), earned.end(), a.id) != earned.end()) continue;
    if (!a.holds(state.data, clock.now())) continue;
    // Added before the story entry, so the save inside record_milestone already includes the id.
    earned.emplace_back(a.id);
    unlocked.emplace_back(a.label);
    record_milestone(state, clock, "ach_" + std::string(a.id), "🏆 达成成就「" + std::string(a.label) + "」。");
  }
  // Still needed after the saves above: when the story already holds the "ach_" entry,
  // record_milestone returns without saving and the new id would exist only in memory.
  if (!unlocked.empty()) save_pet_state(state);
  return unlocked;
}

}  // namespace ombrel::pet
