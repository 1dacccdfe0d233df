/*
 * Checks how experience, bond, mood and acorns grow through level_up, add_exp and
 * record_interaction. The tests set the pet's fields directly, move the fake clock, make the call
 * and compare the stored record or the returned view. The first interaction of a day also pays a
 * check-in, so tests that measure one reward alone first set last_seen_day to the current day. The
 * quest follows the day as well, and its bonus is written as a separate term in the sums.
 */
#include "pet/growth.h"

#include <cmath>
#include <limits>

#include "pet/story.h"
#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

using testing::kDay20240101;
using testing::local_at;

class GrowthTest : public testing::PetFixture {};

// The thresholds here fit 50 + 50 * level: 100 at level 1, 150 at level 2. So 260 at level 1 pays
// 100, then 150, and leaves 10 at level 3. Mood goes to 1 only when a level is gained.
TEST_F(GrowthTest, level_up_consumes_each_threshold_in_turn) {
  struct Case { std::uint32_t level, exp, want_level, want_exp; bool gained; };
  const Case cases[] = {
      {1, 99, 1, 99, false}, {1, 100, 2, 0, true}, {1, 260, 3, 10, true},
      {2, 149, 2, 149, false}, {2, 150, 3, 0, true}, {0, 50, 1, 0, true},
      // At the top of the range the level stops instead of wrapping to 0.
      {std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(),
       std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint32_t>::max(), false},
      {100'000, 5'000'050, 100'001, 0, true},
  };
  for (const Case& c : cases) {
    Persisted p;
    p.level = c.level;
    p.exp = c.exp;
    p.mood = 0.5f;
    level_up(p);
    SCOPED_TRACE(::testing::Message() << "level " << c.level << " exp " << c.exp);
    EXPECT_EQ(p.level, c.want_level);
    EXPECT_EQ(p.exp, c.want_exp);
    EXPECT_EQ(p.mood, c.gained ? 1.0f : 0.5f);
  }
}

// With 79 of the daily 80 used, a gain of 10 is cut to 1, and the acorns follow the cut gain. Bond
// has no part in the cap.
TEST_F(GrowthTest, passive_experience_stops_at_the_daily_cap_until_the_next_day) {
  pet().daily_passive_day = kDay20240101;
  pet().daily_passive_exp = 79;
  add_exp(state, clock, 10, 2.0f);
  EXPECT_EQ(pet().exp, 1u);
  EXPECT_EQ(pet().acorns, 1u);
  EXPECT_EQ(pet().daily_passive_exp, 80u);
  EXPECT_FLOAT_EQ(pet().bond, 2.0f);
  EXPECT_TRUE(saved());

  add_exp(state, clock, 10, 2.0f);  // at the cap only the bond grows
  EXPECT_EQ(pet().exp, 1u);
  EXPECT_EQ(pet().acorns, 1u);
  EXPECT_FLOAT_EQ(pet().bond, 4.0f);

  // One second past local midnight the allowance is whole again, so all 10 count: experience 1 +
  // 10, acorns 1 + 5.
  clock.set(local_at(2024, 1, 2, 0, 0, 1));
  add_exp(state, clock, 10, 0.0f);
  EXPECT_EQ(pet().daily_passive_day, kDay20240101 + 1);
  EXPECT_EQ(pet().daily_passive_exp, 10u);
  EXPECT_EQ(pet().exp, 11u);
  EXPECT_EQ(pet().acorns, 6u);
  EXPECT_FLOAT_EQ(pet().bond, 4.0f);
}

TEST_F(GrowthTest, passive_experience_pays_half_its_gain_in_acorns_rounded_up) {
  // The last case is cut by the daily cap before halving: 200 becomes 80, which pays 40. The
  // counter is cleared in each round so that the earlier gains do not use up the cap.
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{1, 1}, {2, 1}, {5, 3}, {10, 5}, {200, 40}};
  for (const auto& [gain, acorns] : cases) {
    pet().daily_passive_exp = 0;
    pet().daily_passive_day = kDay20240101;
    pet().acorns = 0;
    add_exp(state, clock, gain, 0.0f);
    EXPECT_EQ(pet().acorns, acorns) << "gain " << gain;
  }
}

// Passive gains roll the quest too, so a day without any direct contact does not keep yesterday's
// quest or its done mark.
TEST_F(GrowthTest, passive_experience_rolls_a_stale_quest) {
  pet().daily_quest_day = kDay20240101 - 1;
  pet().daily_quest_kind = "agent";
  pet().daily_quest_done = true;
  add_exp(state, clock, 2, 0.4f);
  EXPECT_EQ(pet().daily_quest_day, kDay20240101);
  EXPECT_EQ(pet().daily_quest_kind, "pat");
  EXPECT_FALSE(pet().daily_quest_done);
}

TEST_F(GrowthTest, quests_roll_by_day_number) {
  // 2024-01-01 is day 738,886: remainder 1 ("pat"); then "agent", then "chat".
  const std::pair<int, const char*> cases[] = {{1, "pat"}, {2, "agent"}, {3, "chat"}, {4, "pat"}};
  for (const auto& [day, kind] : cases) {
    clock.set(local_at(2024, 1, day, 0, 30));
    // Even a gain of zero rolls the quest, which lets the test watch the roll without other
    // changes.
    add_exp(state, clock, 0, 0.0f);
    EXPECT_EQ(pet().daily_quest_kind, kind) << "2024-01-0" << day;
  }
}

// "hello" earns nothing of its own, so the 10 experience, 1 bond and 5 acorns are the check-in's
// alone.
TEST_F(GrowthTest, the_first_interaction_checks_in_once_a_day) {
  pet().mood = 0.5f;
  const PetView first = record_interaction(state, clock, "hello");
  EXPECT_EQ(first.checkin, 1u);
  EXPECT_EQ(pet().streak_days, 1u);
  EXPECT_EQ(pet().last_seen_day, kDay20240101);
  EXPECT_EQ(pet().exp, 10u);
  EXPECT_FLOAT_EQ(pet().bond, 1.0f);
  EXPECT_EQ(pet().acorns, 5u);
  EXPECT_FLOAT_EQ(pet().mood, 0.5f);

  clock.advance(60);
  const PetView second = record_interaction(state, clock, "hello");
  EXPECT_FALSE(second.checkin.has_value());
  EXPECT_EQ(pet().exp, 10u);
}

TEST_F(GrowthTest, the_streak_survives_gaps_of_up_to_two_days) {
  struct Case { std::int64_t previous_offset; std::uint32_t streak, want; float bond; };
  // An offset of -2 means one day was missed and still continues the streak; -3 starts again at 1.
  // The bond paid equals the new streak up to its limit, so a streak of 13 pays 7.
  const Case cases[] = {
      {-1, 4, 5, 5.0f},  {-2, 4, 5, 5.0f},  {-3, 4, 1, 1.0f}, {-30, 9, 1, 1.0f},
      {-1, 12, 13, 7.0f},  // the check-in bond stops at 7
      {+5, 4, 5, 5.0f},    // a clock set back keeps the streak
  };
  for (const Case& c : cases) {
    pet().last_seen_day = static_cast<std::uint32_t>(kDay20240101 + c.previous_offset);
    pet().streak_days = c.streak;
    pet().bond = 0.0f;
    const PetView view = record_interaction(state, clock, "");
    SCOPED_TRACE(::testing::Message() << "previous day offset " << c.previous_offset);
    EXPECT_EQ(pet().streak_days, c.want);
    EXPECT_EQ(view.checkin, c.want);
    EXPECT_FLOAT_EQ(pet().bond, c.bond);
  }
}

// The check-in brings 95 to 105; level 1 takes 100 and leaves 5.
TEST_F(GrowthTest, a_check_in_can_raise_the_level) {
  pet().exp = 95;
  pet().mood = 0.4f;
  record_interaction(state, clock, "unknown");
  EXPECT_EQ(pet().level, 2u);
  EXPECT_EQ(pet().exp, 5u);
  EXPECT_EQ(pet().mood, 1.0f);
}

TEST_F(GrowthTest, eight_pokes_a_minute_are_friendly_and_the_ninth_annoys) {
  pet().last_seen_day = kDay20240101;  // already checked in
  pet().mood = 0.5f;
  const std::uint64_t start = clock.now();
  for (int i = 0; i < 8; ++i) {
    // Multiplying before dividing spreads the eight pokes over seconds 0, 8, 16, 25, 33, 42, 50
    // and 59, so all of them lie within one minute.
    clock.set(start + static_cast<std::uint64_t>(i) * 59 / 7);
    const PetView view = record_interaction(state, clock, "poke");
    EXPECT_FALSE(view.reaction.has_value()) << "poke " << i + 1;
  }
  EXPECT_NEAR(pet().mood, 0.5f + 8 * 0.02f, 1e-5);
  EXPECT_EQ(pet().exp, 8u);
  EXPECT_FLOAT_EQ(pet().bond, 4.0f);

  const float mood = pet().mood;
  // The clock has not moved since the eighth poke. The ninth costs 0.05 mood and earns neither
  // experience nor bond.
  const PetView ninth = record_interaction(state, clock, "poke");
  EXPECT_EQ(ninth.reaction, "annoyed");
  EXPECT_FLOAT_EQ(pet().mood, mood - 0.05f);
  EXPECT_EQ(pet().exp, 8u);
  EXPECT_FLOAT_EQ(pet().bond, 4.0f);

  // The latest pokes are now exactly 60 seconds old, and that age already drops out; only the new
  // poke stays in the list.
  clock.set(clock.now() + 60);  // every earlier poke is now a minute old
  EXPECT_FALSE(record_interaction(state, clock, "poke").reaction.has_value());
  EXPECT_EQ(state.pokes.size(), 1u);
}

TEST_F(GrowthTest, an_annoyed_pet_does_not_sink_below_the_mood_floor) {
  pet().last_seen_day = kDay20240101;
  pet().mood = 0.12f;
  // Eight pokes at the present second make the next one the ninth. 0.12 - 0.05 would be 0.07,
  // which is held at 0.1.
  state.pokes.assign(8, clock.now());
  record_interaction(state, clock, "poke");
  EXPECT_FLOAT_EQ(pet().mood, 0.1f);
}

// The pat gives 2 experience, 1 bond and 1 acorn, the quest 12, 3 and 8. Later contacts pay only
// their own acorns: 1 for a pat, 2 for a chat.
TEST_F(GrowthTest, a_pat_completes_the_pat_quest_once) {
  give_todays_quest("pat");
  pet().last_seen_day = kDay20240101;
  const PetView first = record_interaction(state, clock, "pat");
  EXPECT_TRUE(first.daily_quest_completed);
  EXPECT_EQ(pet().exp, 2u + 12u);
  EXPECT_FLOAT_EQ(pet().bond, 1.0f + 3.0f);
  EXPECT_EQ(pet().acorns, 1u + 8u);
  EXPECT_TRUE(pet().daily_quest_done);
  EXPECT_EQ(pet().daily_quest_progress, 1u);
  ASSERT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().milestones[0].kind, "daily_738886");
  EXPECT_EQ(pet().milestones[0].text, "☀️ 今天我们完成了「摸摸我一下」。");
  EXPECT_TRUE(first.daily_quest.done);

  EXPECT_FALSE(record_interaction(state, clock, "pat").daily_quest_completed);
  EXPECT_FALSE(record_interaction(state, clock, "chat").daily_quest_completed);
  EXPECT_EQ(pet().acorns, 1u + 8u + 1u + 2u);
}

TEST_F(GrowthTest, a_chat_completes_the_chat_quest) {
  clock.set(local_at(2024, 1, 3));  // a "chat" day
  give_todays_quest("chat");
  pet().last_seen_day = local_day_number(clock);
  const PetView view = record_interaction(state, clock, "chat");
  EXPECT_TRUE(view.daily_quest_completed);
  EXPECT_EQ(pet().exp, 5u + 12u);
  EXPECT_FLOAT_EQ(pet().bond, 6.0f);
  // A chat gives 5 experience but 2 acorns, so interactions do not use the passive rule of half
  // rounded up, which would give 3. The quest adds the other 8.
  EXPECT_EQ(pet().acorns, 10u);
  EXPECT_EQ(pet().milestones.back().text, "☀️ 今天我们完成了「跟我说句话」。");
}

TEST_F(GrowthTest, other_kinds_count_as_contact_only) {
  give_todays_quest("pat");
  pet().last_seen_day = kDay20240101;
  pet().energy = 0.5f;
  pet().mood = 0.5f;
  clock.advance(100);
  const Persisted before = pet();
  // Kinds are matched exactly, without trimming or folding case. Comparing the whole record
  // catches a change in any compared field, and restoring it each round keeps the energy gains
  // from adding up.
  for (const char* kind : {"", "Pat", "pat ", "feed"}) {
    pet() = before;
    const PetView view = record_interaction(state, clock, kind);
    Persisted want = before;
    want.last_interaction = want.updated = clock.now();
    want.energy = 0.5f + 0.2f;
    EXPECT_EQ(pet(), want) << "kind '" << kind << "'";
    EXPECT_FALSE(view.daily_quest_completed);
    EXPECT_TRUE(view.new_achievements.empty());
  }
}

TEST_F(GrowthTest, energy_from_interactions_stops_at_one) {
  pet().energy = 0.9f;
  record_interaction(state, clock, "x");
  EXPECT_EQ(pet().energy, 1.0f);
}

// Wrapping would turn 4,294,967,290 + 9 into 3 and cost the pet nearly everything it had saved.
TEST_F(GrowthTest, acorns_saturate_instead_of_wrapping) {
  give_todays_quest("pat");
  pet().last_seen_day = kDay20240101;
  pet().acorns = 4'294'967'290u;
  record_interaction(state, clock, "pat");  // +1, then the quest's +8
  EXPECT_EQ(pet().acorns, 4'294'967'295u);
}

// The chat's 5 experience would pass the limit by 4. With no level left to gain, the value stays
// at the maximum instead of being spent.
TEST_F(GrowthTest, experience_saturates_at_the_top_level) {
  pet().level = std::numeric_limits<std::uint32_t>::max();
  pet().exp = std::numeric_limits<std::uint32_t>::max() - 1;
  pet().last_seen_day = kDay20240101;
  record_interaction(state, clock, "chat");
  EXPECT_EQ(pet().exp, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(pet().level, std::numeric_limits<std::uint32_t>::max());
}

// Adding to infinity leaves infinity, so the result has to be limited after the gain; it becomes
// the largest finite float, not 0.
TEST_F(GrowthTest, an_infinite_bond_from_an_edited_file_is_made_finite) {
  pet().bond = std::numeric_limits<float>::infinity();
  record_interaction(state, clock, "chat");
  EXPECT_TRUE(std::isfinite(pet().bond));
  EXPECT_EQ(pet().bond, std::numeric_limits<float>::max());
}

// Level 9 needs 500, which the check-in just reaches. The checks must run after the level rises,
// or the level 10 achievement would be missing from this view. The name's achievement comes from
// the stored flag, and the stage story stands first among the milestones.
TEST_F(GrowthTest, an_interaction_runs_the_timeline_and_achievement_checks) {
  pet().named = true;
  pet().level = 9;
  pet().exp = 490;  // the check-in's +10 reaches level 10
  const PetView view = record_interaction(state, clock, "");
  EXPECT_EQ(pet().level, 10u);
  EXPECT_EQ(view.new_achievements, (std::vector<std::string>{"🏷️ 有了名字", "🌱 长到 Lv10"}));
  EXPECT_EQ(pet().milestones.front().kind, "stage_6");
}

}  // namespace
}  // namespace ombrel::pet
