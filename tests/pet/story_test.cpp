/*
 * Checks the pet's story, a list of entries that each have a kind, and the two scans that feed it:
 * stages, streaks, agent work and days together on one side, achievements on the other. Recorded
 * entries pay 15 acorns and noted ones nothing, so the tests read the acorn count to learn how
 * many were paid. A kind still in the list is not written again, which is why tests that go
 * through several cases reset the record between them. Achievements are also stored by id in the
 * record, and that list decides whether one is new.
 */
#include "pet/story.h"

#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

class StoryTest : public testing::PetFixture {
 protected:
  // Gives the kinds in stored order, oldest first, so comparisons also check the order of writing.
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    for (const Milestone& m : state.data.milestones) out.push_back(m.kind);
    return out;
  }
};

TEST_F(StoryTest, a_kind_is_written_and_paid_once) {
  record_milestone(state, clock, "night_owl", "first");
  clock.advance(100);
  record_milestone(state, clock, "night_owl", "second");
  ASSERT_EQ(pet().milestones.size(), 1u);
  // The entry keeps the time and text of the first call, 100 seconds before the clock's present
  // time.
  EXPECT_EQ(pet().milestones[0], (Milestone{clock.now() - 100, "night_owl", "first"}));
  EXPECT_EQ(pet().acorns, 15u);
  EXPECT_TRUE(saved());
}

TEST_F(StoryTest, a_noted_entry_pays_nothing) {
  note_milestone(state, clock, "daily_1", "a day");
  // Noted and recorded entries share one list of kinds, so recording a kind that was only noted
  // neither adds an entry nor pays.
  record_milestone(state, clock, "daily_1", "again");
  EXPECT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().acorns, 0u);
}

TEST_F(StoryTest, the_story_keeps_its_newest_two_hundred_entries) {
  // Fills the story exactly to its limit without pay, so the next entry must push out k0 and the
  // 15 acorns can only come from it.
  for (int i = 0; i < 200; ++i) note_milestone(state, clock, "k" + std::to_string(i), "t");
  record_milestone(state, clock, "new", "t");
  ASSERT_EQ(pet().milestones.size(), 200u);
  EXPECT_EQ(pet().milestones.front().kind, "k1");
  EXPECT_EQ(pet().milestones.back().kind, "new");
  EXPECT_EQ(pet().acorns, 15u);

  // A kind dropped by the limit counts as new again.
  record_milestone(state, clock, "k0", "t");
  EXPECT_EQ(pet().milestones.back().kind, "k0");
  EXPECT_EQ(pet().milestones.size(), 200u);
}

TEST_F(StoryTest, a_jump_of_levels_writes_every_stage_passed_in_order) {
  // Level 40 has passed the limits at 6, 16 and 31 but not 51, which makes three entries and 3 *
  // 15 = 45 acorns.
  pet().level = 40;
  check_timeline_milestones(state, clock);
  EXPECT_EQ(kinds(), (std::vector<std::string>{"stage_6", "stage_16", "stage_31"}));
  EXPECT_EQ(pet().milestones[1].text, "🌰 到「黏人」阶段咯，你说的话我都记着。");
  EXPECT_EQ(pet().acorns, 45u);
}

TEST_F(StoryTest, thresholds_of_streaks_agent_work_and_days_together) {
  struct Case {
    std::uint32_t streak, tasks;
    std::uint64_t days;
    std::vector<std::string> want;
  };
  // Each limit counts once reached: 30 streak days include 30, while 6 days, 9 tasks and 99 days
  // together each stop just short of the next one.
  const Case cases[] = {
      {30, 0, 0, {"streak_7", "streak_30"}},
      {6, 9, 6, {}},
      {100, 100, 0, {"streak_7", "streak_30", "streak_100", "agent_10", "agent_50", "agent_100"}},
      {0, 0, 365, {"bday_7", "bday_30", "bday_100", "bday_365"}},
      {0, 0, 99, {"bday_7", "bday_30"}},
  };
  for (const Case& c : cases) {
    // Without this, kinds left from the case before would count as written and be missing from the
    // result.
    pet().milestones.clear();
    pet().acorns = 0;
    pet().streak_days = c.streak;
    pet().agent_tasks_seen = c.tasks;
    pet().born_at = clock.now() - c.days * 86'400;
    check_timeline_milestones(state, clock);
    EXPECT_EQ(kinds(), c.want) << "streak " << c.streak << " tasks " << c.tasks << " days " << c.days;
    EXPECT_EQ(pet().acorns, 15u * c.want.size());
  }
  // The record still holds the last case, 99 days, whose second entry is bday_30.
  EXPECT_EQ(pet().milestones[1].text, "🎂 相遇第 30 天纪念。");
  pet().milestones.clear();
  pet().born_at = clock.now() - 365 * 86'400;
  check_timeline_milestones(state, clock);
  // After 365 days the fourth entry is the year, which has wording of its own instead of a day
  // count.
  EXPECT_EQ(pet().milestones[3].text, "🎂 我们认识满一年啦！");
}

TEST_F(StoryTest, a_pet_born_in_the_future_has_no_days_together) {
  // Unsigned subtraction would turn this into an enormous age and write all the birthdays at once.
  pet().born_at = clock.now() + 400 * 86'400;
  check_timeline_milestones(state, clock);
  EXPECT_TRUE(pet().milestones.empty());
}

TEST_F(StoryTest, achievement_conditions_at_their_limits) {
  struct Case {
    const char* what;
    void (*set)(Persisted&, std::uint64_t now);
    const char* label;  // nullptr: nothing unlocked
  };
  // The time limit is 30 * 86'400 = 2'592'000 seconds, and one second less unlocks nothing. With
  // 50 agent tasks the label for 10 comes first, since only the first result is compared and the
  // table lists it earlier.
  const Case cases[] = {
      {"bond 50", [](Persisted& p, std::uint64_t) { p.bond = 50.0f; }, "❤️ 亲密度 50"},
      {"bond 49.99", [](Persisted& p, std::uint64_t) { p.bond = 49.99f; }, nullptr},
      {"streak 7", [](Persisted& p, std::uint64_t) { p.streak_days = 7; }, "🔥 连续陪伴 7 天"},
      {"30 days", [](Persisted& p, std::uint64_t now) { p.born_at = now - 2'592'000; }, "📅 相识满 30 天"},
      {"30 days less a second", [](Persisted& p, std::uint64_t now) { p.born_at = now - 2'591'999; }, nullptr},
      {"agent 50 also 10", [](Persisted& p, std::uint64_t) { p.agent_tasks_seen = 50; }, "🤝 陪你干活 10 次"},
  };
  for (const Case& c : cases) {
    Persisted fresh;
    fresh.born_at = clock.now();
    // A whole new record drops the achievements stored by the case before; born_at is set first
    // because the 30-day condition reads it.
    pet() = fresh;
    c.set(pet(), clock.now());
    const std::vector<std::string> got = check_achievements(state, clock);
    SCOPED_TRACE(c.what);
    if (c.label == nullptr) {
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], c.label);
    }
  }
}

TEST_F(StoryTest, achievements_unlock_in_table_order_with_their_story) {
  // The level is set before the name, yet the name comes out first: the table gives the order.
  pet().level = 10;
  pet().named = true;
  const std::vector<std::string> got = check_achievements(state, clock);
  EXPECT_EQ(got, (std::vector<std::string>{"🏷️ 有了名字", "🌱 长到 Lv10"}));
  EXPECT_EQ(pet().achievements, (std::vector<std::string>{"named", "lv10"}));
  EXPECT_EQ(kinds(), (std::vector<std::string>{"ach_named", "ach_lv10"}));
  EXPECT_EQ(pet().milestones[0].text, "🏆 达成成就「🏷️ 有了名字」。");
  EXPECT_EQ(pet().acorns, 30u);
  EXPECT_TRUE(check_achievements(state, clock).empty());
}

TEST_F(StoryTest, all_achievements_at_once_come_in_table_order) {
  pet().named = true;
  pet().bond = 500.0f;
  pet().streak_days = 40;
  pet().level = 30;
  pet().agent_tasks_seen = 60;
  pet().born_at = clock.now() - 40 * 86'400;
  const std::vector<std::string> got = check_achievements(state, clock);
  // Stops the test on a wrong count, as the loop below uses the same index for both lists.
  ASSERT_EQ(got.size(), ACHIEVEMENTS.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], ACHIEVEMENTS[i].label);
}

TEST_F(StoryTest, stored_achievements_are_not_checked_again) {
  // Level 3 does not meet lv10, but what is stored stays, and an id the table does not know is
  // kept as well. With nothing new, the record is not saved either.
  pet().achievements = {"lv10", "unknown"};
  pet().level = 3;
  EXPECT_TRUE(check_achievements(state, clock).empty());
  EXPECT_EQ(pet().achievements, (std::vector<std::string>{"lv10", "unknown"}));
  EXPECT_TRUE(pet().milestones.empty());
  EXPECT_FALSE(saved());
}

}  // namespace
}  // namespace ombrel::pet
