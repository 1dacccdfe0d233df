/*
 * Checks how token reports and agent tasks change the pet's counters, stories and rewards. Each
 * test prepares fields through pet(), sets the fake clock where the day matters, calls report or
 * finish, and reads the result from the same state. The day matters because daily counters restart
 * with it and because it picks the quest: 2024-01-01 is a "pat" day, so finished tasks on it bring
 * no quest reward into the expected sums.
 */
#include "pet/agent_work.h"

#include <limits>

#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

using testing::kDay20240101;
using testing::local_at;

class AgentWorkTest : public testing::PetFixture {
 protected:
  // Returns only whether this report crossed the warning threshold; the counters themselves are
  // read from pet().
  bool report(std::uint64_t tokens, std::uint64_t threshold = 500'000, std::string_view agent = "Codex",
              TokenCount count = TokenCount::reported) {
    return add_token_usage(state, clock, agent, tokens, threshold, count).crossed;
  }
  PetView finish(std::string_view agent, std::optional<std::string> id, std::optional<std::string> title) {
    return record_agent_task(state, clock, agent, AgentTaskState::finished, id, title);
  }
};

// The stored day is one behind, so the day's 900 tokens are dropped before the 10 are added, and
// the warning is armed again. Lifetime totals only grow: 5000 becomes 5010, and the agent's 4000
// becomes 4010.
TEST_F(AgentWorkTest, a_new_token_day_starts_the_day_counters_again) {
  pet().tokens_day = kDay20240101 - 1;
  pet().tokens_today = 900;
  pet().estimated_tokens_today = 100;
  pet().token_warned_day = kDay20240101 - 1;
  pet().tokens_total = 5000;
  pet().agent_stats["Codex"] = {3, 4000, 0};
  report(10);
  EXPECT_EQ(pet().tokens_day, kDay20240101);
  EXPECT_EQ(pet().tokens_today, 10u);
  EXPECT_EQ(pet().estimated_tokens_today, 0u);
  EXPECT_EQ(pet().token_warned_day, 0u);
  EXPECT_EQ(pet().tokens_total, 5010u);
  EXPECT_EQ(pet().agent_stats["Codex"], (AgentStat{3, 4010, 0}));
  EXPECT_EQ(pet().last_agent, "Codex");
}

// Reaching the threshold exactly is enough: 499,999 + 1 = 500,000. token_warned_day then silences
// later reports of that day, however large.
TEST_F(AgentWorkTest, the_warning_threshold_is_crossed_once_a_day) {
  pet().tokens_day = kDay20240101;
  pet().tokens_today = 499'999;
  EXPECT_TRUE(report(1));
  EXPECT_EQ(pet().token_warned_day, kDay20240101);
  EXPECT_FALSE(report(1));
  EXPECT_FALSE(report(1'000'000));

  clock.set(local_at(2024, 1, 2, 9));
  EXPECT_FALSE(report(499'999));
  EXPECT_TRUE(report(1));

  clock.set(local_at(2024, 1, 3, 9));
  // A report with the warning off must not mark the day as warned, or the next report, which
  // brings the day to 10,000,001, could not cross.
  EXPECT_FALSE(report(10'000'000, 0));  // 0 switches the warning off
  EXPECT_TRUE(report(1, 10'000'000));   // the threshold may be reached at any later report
}

// Estimated counters are a part of the ordinary ones, not an addition to them: the same 1,200
// appears in both, and adding the two would count it twice.
TEST_F(AgentWorkTest, estimated_tokens_count_everywhere_twice) {
  report(1'200, 0, "Claude", TokenCount::estimated);
  EXPECT_EQ(pet().tokens_today, 1'200u);
  EXPECT_EQ(pet().tokens_total, 1'200u);
  EXPECT_EQ(pet().estimated_tokens_today, 1'200u);
  EXPECT_EQ(pet().estimated_tokens_total, 1'200u);
  EXPECT_EQ(pet().agent_stats["Claude"], (AgentStat{0, 1'200, 1'200}));
}

TEST_F(AgentWorkTest, tokens_without_a_name_count_only_the_totals) {
  pet().last_agent = "Codex";
  report(50, 0, "");
  EXPECT_EQ(pet().tokens_total, 50u);
  EXPECT_EQ(pet().last_agent, "Codex");
  EXPECT_TRUE(pet().agent_stats.empty());
}

// The story comes when the day's tokens reach 300,000 (299,999 + 1) and pays 15 acorns. The next
// day's 400,000 passes the mark again, but neither story nor acorns are given twice.
TEST_F(AgentWorkTest, a_token_battle_is_told_once) {
  report(299'999, 0);
  EXPECT_TRUE(pet().milestones.empty());
  report(1, 0);
  ASSERT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().milestones[0].kind, "token_battle");
  EXPECT_EQ(pet().acorns, 15u);
  clock.set(local_at(2024, 1, 2, 9));
  report(400'000, 0);
  EXPECT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().acorns, 15u);
}

// Plain addition would wrap max - 5 + 100 round to 94. The day's estimate starts at 0, so it still
// shows the real 100.
TEST_F(AgentWorkTest, token_counters_saturate) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  pet().tokens_day = kDay20240101;
  pet().tokens_today = max - 5;
  pet().tokens_total = max - 5;
  pet().agent_stats["Codex"] = {0, max - 5, max - 5};
  report(100, 0, "Codex", TokenCount::estimated);
  EXPECT_EQ(pet().tokens_today, max);
  EXPECT_EQ(pet().tokens_total, max);
  EXPECT_EQ(pet().estimated_tokens_today, 100u);
  EXPECT_EQ(pet().agent_stats["Codex"], (AgentStat{0, max, max}));
}

// Work still under way pays 2 experience, half of that in acorns, and 0.3 bond. It creates the
// agent's entry with zero counts, but adds no finished task and no story.
TEST_F(AgentWorkTest, a_notification_counts_a_little_passive_experience) {
  const PetView view = record_agent_task(state, clock, "codex", AgentTaskState::under_way, std::nullopt, "x");
  EXPECT_EQ(pet().last_agent, "codex");
  EXPECT_EQ(pet().agent_stats["codex"], (AgentStat{0, 0, 0}));
  EXPECT_EQ(pet().exp, 2u);
  EXPECT_EQ(pet().acorns, 1u);
  EXPECT_FLOAT_EQ(pet().bond, 0.3f);
  EXPECT_EQ(pet().agent_tasks_seen, 0u);
  EXPECT_TRUE(pet().milestones.empty());
  EXPECT_FALSE(view.daily_quest_completed);
  EXPECT_EQ(view.last_agent, "codex");
}

TEST_F(AgentWorkTest, the_story_key_keeps_only_safe_characters_of_the_task) {
  struct Case { std::optional<std::string> id, title; const char* kind; const char* text; };
  // The key is made from the id, or from the title when there is no id. Here "/", "#" and spaces
  // fall out and 64 characters are kept. If nothing is left, the day number and the count of
  // finished tasks stand in, so the third case ends in 738886_3. The cases share one pet, so their
  // order fixes those numbers.
  const Case cases[] = {
      {"fix/login-page#12", "登录页", "work_Codex_fixlogin-page12", "🤝 我和 Codex 陪你完成了「登录页」。"},
      {std::string(100, 'a'), std::nullopt, nullptr, "🤝 我和 Codex 陪你完成了「一个任务」。"},
      {"修复登录", "t", "work_Codex_738886_3", "🤝 我和 Codex 陪你完成了「t」。"},
      {std::nullopt, std::nullopt, "work_Codex_738886_4", "🤝 我和 Codex 陪你完成了「一个任务」。"},
      {std::nullopt, "  Ship v2 release  ", "work_Codex_Shipv2release", "🤝 我和 Codex 陪你完成了「Ship v2 release」。"},
      {std::nullopt, "   ", "work_Codex_738886_6", "🤝 我和 Codex 陪你完成了「」。"},
  };
  for (const Case& c : cases) {
    finish("Codex", c.id, c.title);
    ASSERT_FALSE(pet().milestones.empty()) << c.text;
    const Milestone& m = pet().milestones.back();
    const std::string want_kind = c.kind ? c.kind : "work_Codex_" + std::string(64, 'a');
    EXPECT_EQ(m.kind, want_kind);
    EXPECT_EQ(m.text, c.text);
  }
  EXPECT_EQ(pet().agent_tasks_seen, 6u);
  EXPECT_EQ(pet().agent_stats["Codex"].tasks, 6u);
}

// The cut is at 48 characters, not bytes: 40 letters and 8 of the 10 Chinese characters remain.
TEST_F(AgentWorkTest, a_long_title_is_cut_in_the_story) {
  const std::string title = std::string(40, 'x') + "一二三四五六七八九十";
  finish("Codex", "t1", title);
  ASSERT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().milestones.back().text, "🤝 我和 Codex 陪你完成了「" + std::string(40, 'x') + "一二三四五六七八」。");
}

// Story keys take the first 20 characters of the name, here 10 Chinese and 10 Latin, while
// last_agent and agent_stats keep the full name, so long names with the same beginning stay
// separate there.
TEST_F(AgentWorkTest, a_long_agent_name_is_cut_in_the_story_only) {
  const std::string name = "一二三四五六七八九十abcdefghij0123456789";
  finish(name, "t1", "done");
  ASSERT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().milestones.back().kind, "work_一二三四五六七八九十abcdefghij_t1");
  EXPECT_EQ(pet().last_agent, name);
  EXPECT_EQ(pet().agent_stats.count(name), 1u);
}

// Both calls build the key work_Codex_t1, so the different title does not make a second story.
TEST_F(AgentWorkTest, the_same_task_finished_again_counts_but_is_told_once) {
  finish("Codex", "t1", "a");
  finish("Codex", "t1", "b");
  EXPECT_EQ(pet().agent_tasks_seen, 2u);
  EXPECT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().acorns, 5u + 5u);  // passive experience only, the story pays nothing
}

TEST_F(AgentWorkTest, a_finished_task_completes_the_agent_quest) {
  clock.set(local_at(2024, 1, 2));  // day 738,887: an "agent" day
  const PetView view = finish("Codex", "t1", "a");
  EXPECT_TRUE(view.daily_quest_completed);
  // The task itself gives 10 experience, 2 bond and 5 acorns; the quest adds 12, 3 and 8.
  EXPECT_EQ(pet().exp, 10u + 12u);
  EXPECT_FLOAT_EQ(pet().bond, 2.0f + 3.0f);
  EXPECT_EQ(pet().acorns, 5u + 8u);
  ASSERT_FALSE(pet().milestones.empty());
  EXPECT_EQ(pet().milestones.front().kind, "daily_738887");

  clock.set(local_at(2024, 1, 3));  // a "chat" day
  EXPECT_FALSE(finish("Codex", "t2", "b").daily_quest_completed);
}

// An empty agent name still counts towards the ten, but gets no agent_stats entry and leaves two
// underscores in the key. The expected order is the task's story, the count's story, then the
// achievement's.
TEST_F(AgentWorkTest, the_tenth_finished_task_unlocks_its_achievement_at_once) {
  pet().agent_tasks_seen = 9;
  const PetView view = finish("", "t", "x");
  EXPECT_EQ(view.new_achievements, std::vector<std::string>{"🤝 陪你干活 10 次"});
  ASSERT_EQ(pet().milestones.size(), 3u);
  EXPECT_EQ(pet().milestones[1].kind, "agent_10");
  EXPECT_EQ(pet().milestones[2].kind, "ach_agent10");
  EXPECT_TRUE(pet().agent_stats.empty());
  EXPECT_EQ(pet().milestones[0].kind, "work__t");
}

}  // namespace
}  // namespace ombrel::pet
