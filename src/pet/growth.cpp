/*
 * Applies the growth rules to the pet's record in state.data. record_interaction is the path for
 * the user's contact: it checks in for the day, applies the effect of the kind, settles levels,
 * then looks for milestones and achievements before building the view. add_exp is the path for
 * passive gains, limited per day. Both lead to level_up, which must follow an addition to exp for
 * the level to be current. The daily quest is rolled before it is judged, and its reward bypasses
 * the passive cap.
 */
#include "pet/growth.h"

#include <algorithm>
#include <string>

#include "base/local_time.h"
#include "pet/pet_file.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

constexpr std::uint32_t kQuestExp = 12;
constexpr float kQuestBond = 3.0f;
constexpr std::uint32_t kQuestAcorns = 8;

constexpr std::uint32_t kCheckinExp = 10;
constexpr std::uint32_t kCheckinAcorns = 5;
constexpr std::uint32_t kCheckinBondDaysMax = 7;
// A gap of one or two days between check-ins keeps the streak.
constexpr std::uint32_t kStreakBreaksAtGap = 3;

constexpr float kInteractionEnergy = 0.2f;

// Rewards the first contact of a local day; last_seen_day makes further calls that day do nothing.
// The new streak is left in news for the caller's view.
void check_in(AppState& state, const Clock& clock, PetView& news) OMBREL_REQUIRES(state.mutex) {
  Persisted& pet = state.data;
  const std::uint32_t today = local_day_number(clock);
  if (today == pet.last_seen_day) return;
  const std::uint32_t previous = pet.last_seen_day;
  pet.last_seen_day = today;
  const std::uint32_t gap = today > previous ? today - previous : 0;  // a clock set back keeps it
  // Last seen on day 100 with a streak of 4: day 102 gives gap 2 and streak 5, day 103 gives gap 3
  // and starts again at 1. A previous day of 0 means no check-in yet.
  pet.streak_days = previous != 0 && gap < kStreakBreaksAtGap ? saturating_add(pet.streak_days, 1u) : 1;
  pet.exp = saturating_add(pet.exp, kCheckinExp);
  level_up(pet);
  save_pet_state(state);
  // The bond grows by the streak up to 7, so a streak of 12 still adds 7.
  pet.bond = finite_add(pet.bond, static_cast<float>(std::min(pet.streak_days, kCheckinBondDaysMax)));
  pet.acorns = saturating_add(pet.acorns, kCheckinAcorns);
  save_pet_state(state);
  news.checkin = pet.streak_days;
}

// Forgets pokes that left the window and counts this one; answers how many came before it.
std::size_t count_poke(AppState& state, std::uint64_t now) OMBREL_REQUIRES(state.mutex) {
  auto& pokes = state.pokes;
  // A poke exactly 60 seconds old is dropped. One stamped later than now, after the clock was set
  // back, counts as age 0 and stays; plain subtraction would wrap round and drop it.
  std::erase_if(pokes, [now](std::uint64_t t) { return (now > t ? now - t : 0) >= kPokeWindowSecs; });
  const std::size_t before = pokes.size();
  // Pokes that annoy are recorded too, so steady poking keeps the window full.
  pokes.push_back(now);
  return before;
}

}  // namespace

void level_up(Persisted& pet) {
  bool gained = false;
  // Thresholds in 64 bits so that a level near the top of u32 cannot wrap them round.
  while (pet.level < std::numeric_limits<std::uint32_t>::max()) {
    // One call may gain several levels: level 1 with 260 exp pays 100, then 150, and ends at level
    // 3 with 10 left, short of the 200 needed next.
    const std::uint64_t need = std::uint64_t{pet.level} * 50 + 50;
    if (pet.exp < need) break;
    pet.exp = static_cast<std::uint32_t>(pet.exp - need);
    ++pet.level;
    gained = true;
  }
  if (gained) pet.mood = 1.0f;
}

void add_exp(AppState& state, const Clock& clock, std::uint32_t amount, float bond_delta) {
  Persisted& pet = state.data;
  const std::uint32_t today = local_day_number(clock);
  if (pet.daily_passive_day != today) {
    pet.daily_passive_day = today;
    pet.daily_passive_exp = 0;
  }
  // Rolled outside the cap test, so the quest moves on even when no passive experience is left
  // today.
  roll_daily_quest(state, clock);
  if (pet.daily_passive_exp < kDailyPassiveExpCap) {
    // With 75 already granted today, an amount of 10 gives only 5, and 3 acorns. The cut also
    // keeps the sum below from passing the cap.
    const std::uint32_t gain = std::min(amount, kDailyPassiveExpCap - pet.daily_passive_exp);
    pet.daily_passive_exp += gain;
    pet.acorns = saturating_add(pet.acorns, gain / 2 + gain % 2);
    pet.exp = saturating_add(pet.exp, gain);
    level_up(pet);
    save_pet_state(state);
  }
  if (bond_delta > 0) {
    pet.bond = finite_add(pet.bond, bond_delta);
    save_pet_state(state);
  }
}

bool complete_daily_quest(AppState& state, const Clock& clock, std::string_view kind) {
  // Rolling first matters: a quest done on an earlier day would otherwise still be marked done and
  // block today's.
  roll_daily_quest(state, clock);
  Persisted& pet = state.data;
  if (pet.daily_quest_done || pet.daily_quest_kind != kind) return false;
  pet.daily_quest_progress = 1;
  pet.daily_quest_done = true;
  // Added straight to exp, so the reward is paid in full even when add_exp has reached its cap.
  pet.exp = saturating_add(pet.exp, kQuestExp);
  level_up(pet);
  save_pet_state(state);
  pet.bond = finite_add(pet.bond, kQuestBond);
  pet.acorns = saturating_add(pet.acorns, kQuestAcorns);
  note_milestone(state, clock, "daily_" + std::to_string(pet.daily_quest_day),
                 "☀️ 今天我们完成了「" + daily_quest_view(pet).title + "」。");
  save_pet_state(state);
  return true;
}

PetView record_interaction(AppState& state, const Clock& clock, std::string_view kind) {
  Persisted& pet = state.data;
  const std::uint64_t now = clock.now();
  // Holds the one-shot results until the end, because the view itself can be built only after all
  // changes are made.
  PetView news;
  pet.last_interaction = now;
  pet.energy = add_capped(pet.energy, kInteractionEnergy);
  check_in(state, clock, news);

  if (kind == "pat") {
    pet.mood = add_capped(pet.mood, 0.05f);
    pet.exp = saturating_add(pet.exp, 2u);
    pet.bond = finite_add(pet.bond, 1.0f);
    pet.acorns = saturating_add(pet.acorns, 1u);
    news.daily_quest_completed = complete_daily_quest(state, clock, "pat");
  } else if (kind == "poke") {
    // An annoying poke earns no experience or bond, though the energy and check-in above still
    // apply.
    if (count_poke(state, now) >= kFriendlyPokesPerWindow) {
      pet.mood = sub_floored(pet.mood, 0.05f);
      news.reaction = "annoyed";
    } else {
      pet.mood = add_capped(pet.mood, 0.02f);
      pet.exp = saturating_add(pet.exp, 1u);
      pet.bond = finite_add(pet.bond, 0.5f);
    }
  } else if (kind == "chat") {
    pet.exp = saturating_add(pet.exp, 5u);
    pet.bond = finite_add(pet.bond, 3.0f);
    pet.acorns = saturating_add(pet.acorns, 2u);
    news.daily_quest_completed = complete_daily_quest(state, clock, "chat");
  }

  // Settles the experience from the branches above at once, before achievements are judged and the
  // view is built.
  level_up(pet);
  pet.updated = now;
  save_pet_state(state);
  check_timeline_milestones(state, clock);
  const std::vector<std::string> unlocked = check_achievements(state, clock);

  PetView view = build_pet_view(pet, clock);
  view.checkin = news.checkin;
  view.reaction = news.reaction;
  view.new_achievements = unlocked;
  view.daily_quest_completed = news.daily_quest_completed;
  return view;
}

}  // namespace ombrel::pet
