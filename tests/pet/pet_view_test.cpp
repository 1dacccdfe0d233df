/*
 * Checks how the stored record becomes the view that the window and the agents see, and how that
 * view is written out. The first half sets fields of the record, builds a view and compares
 * derived values such as emotion, dozing, age, stage and quest. The second half compares the two
 * written forms: text in a fixed field order with short floats, and a JSON value with sorted keys
 * and floats widened to double. Fields that only some views carry are set on the returned copy,
 * never on the record.
 */
#include "pet/pet_view.h"

#include <limits>

#include "base/json_write.h"

#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

using testing::local_at;

class PetViewTest : public testing::PetFixture {
 protected:
  // Builds a new view from the record and clock as they are at the call, so fields must be set
  // first and a view taken earlier does not follow later changes.
  PetView view() { return build_pet_view(pet(), clock); }
};

TEST_F(PetViewTest, emotion_takes_the_first_rule_that_holds) {
  struct Case { float mood, energy; std::uint64_t idle; const char* emotion; };
  // Dozing or energy below 0.2 gives sleepy, even when mood is high. After that, mood from 0.75 up
  // is happy and mood down to 0.25 or less is sad. The clock stands at noon, so 1801 idle seconds
  // are just enough to doze and beat a mood of 0.9.
  const Case cases[] = {
      {0.8f, 0.8f, 0, "happy"},   {0.8f, 0.2f, 0, "happy"},  {0.8f, 0.19f, 0, "sleepy"},
      {0.75f, 0.5f, 0, "happy"},  {0.74f, 0.5f, 0, "idle"},  {0.25f, 0.5f, 0, "sad"},
      {0.26f, 0.5f, 0, "idle"},   {0.9f, 0.9f, 1801, "sleepy"},
  };
  for (const Case& c : cases) {
    pet().mood = c.mood;
    pet().energy = c.energy;
    pet().last_interaction = clock.now() - c.idle;
    EXPECT_EQ(view().emotion, c.emotion) << "mood " << c.mood << " energy " << c.energy << " idle " << c.idle;
  }
}

TEST_F(PetViewTest, dozing_limit_follows_the_local_hour) {
  struct Case { int hour, minute, second; std::uint64_t idle; bool dozing; };
  // The same 600 idle seconds doze at 23:05 but not at 22:55, because the limit drops from 1800 to
  // 300 at 23:00 and goes back up at 07:00. Reaching the limit exactly is not dozing.
  const Case cases[] = {
      {22, 55, 0, 600, false}, {23, 5, 0, 600, true},   {12, 0, 0, 1800, false}, {12, 0, 0, 1801, true},
      {6, 59, 59, 301, true},  {7, 0, 0, 301, false},   {23, 0, 0, 300, false},  {22, 59, 59, 1801, true},
  };
  for (const Case& c : cases) {
    clock.set(local_at(2024, 3, 5, c.hour, c.minute, c.second));
    pet().last_interaction = clock.now() - c.idle;
    EXPECT_EQ(view().dozing, c.dozing) << c.hour << ":" << c.minute << ":" << c.second << " idle " << c.idle;
  }
}

TEST_F(PetViewTest, times_in_the_future_count_as_zero) {
  // The times are unsigned, so a plain now - last_interaction would wrap to a huge idle span and
  // the pet would doze.
  pet().last_interaction = clock.now() + 5000;
  pet().born_at = clock.now() + 5 * 86'400;
  EXPECT_FALSE(view().dozing);
  EXPECT_EQ(view().age_days, 0u);
  // Three days and one second count as 3, since only whole days are counted.
  pet().born_at = clock.now() - 3 * 86'400 - 1;
  EXPECT_EQ(view().age_days, 3u);
}

TEST_F(PetViewTest, stage_labels_change_at_their_boundaries) {
  // Both ends of each stage are listed, so a limit moved by one level fails here.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "🥜 萌新"},  {5, "🥜 萌新"},  {6, "🌱 熟络"},  {15, "🌱 熟络"}, {16, "🌰 黏人"},
      {30, "🌰 黏人"}, {31, "🌟 挚友"}, {50, "🌟 挚友"}, {51, "💞 老友"},
  };
  for (const auto& [level, label] : cases) EXPECT_EQ(stage_label(level), label) << "level " << level;
}

TEST_F(PetViewTest, exp_next_saturates_for_huge_levels) {
  EXPECT_EQ(exp_to_next_level(1), 100u);
  // The need grows with the level and would not fit 32 bits at the top, so it stays at the largest
  // value instead of wrapping to a small one.
  EXPECT_EQ(exp_to_next_level(std::numeric_limits<std::uint32_t>::max()), std::numeric_limits<std::uint32_t>::max());
}

TEST_F(PetViewTest, the_quest_shows_what_the_record_holds) {
  struct Case { const char* kind; const char* title; std::uint32_t stored_progress, progress; };
  // An empty or unknown kind borrows the chat quest's title but is still reported as stored; the
  // match is case-sensitive, so "Agent" is unknown. Progress is cut to the target: a stored 5
  // shows as 1.
  const Case cases[] = {
      {"", "跟我说句话", 0, 0},        {"chat", "跟我说句话", 1, 1},
      {"pat", "摸摸我一下", 5, 1},     {"agent", "一起完成一个小目标", 0, 0},
      {"Agent", "跟我说句话", 0, 0},
  };
  for (const Case& c : cases) {
    pet().daily_quest_kind = c.kind;
    pet().daily_quest_progress = c.stored_progress;
    const DailyQuestView q = daily_quest_view(pet());
    EXPECT_EQ(q.kind, c.kind);
    EXPECT_EQ(q.title, c.title) << "kind " << c.kind;
    EXPECT_EQ(q.progress, c.progress) << "kind " << c.kind;
    EXPECT_EQ(q.target, 1u);
  }
  pet().daily_quest_kind = "agent";
  EXPECT_EQ(daily_quest_view(pet()).description, "让Pibbo陪你的 Agent 完成一次任务。");
}

TEST_F(PetViewTest, building_a_view_changes_nothing_and_never_rolls_the_quest) {
  // Day 5 lies far before the clock's day, so a view that rolled the quest would show itself by
  // changing the day or the kind.
  pet().daily_quest_day = 5;
  pet().daily_quest_kind = "agent";
  const Persisted before = pet();
  const PetView v = view();
  EXPECT_EQ(pet(), before);
  EXPECT_EQ(v.daily_quest.kind, "agent");
  EXPECT_FALSE(saved());
}

// A fresh pet on 2024-01-01, its quest rolled.
constexpr const char* kFreshQuest =
    R"({"kind":"pat","title":"摸摸我一下","description":"轻轻摸摸Pibbo，今天就算好好见过面啦。","progress":0,"target":1,"done":false,"reward":"+12 成长 · +8 🌰"})";

TEST_F(PetViewTest, the_pet_state_payload_keeps_field_order_and_short_floats) {
  give_todays_quest("pat");
  // The scores are floats, and 0.8 must come out in its shortest form and not as
  // 0.800000011920929. The whole text is compared, so a field added or moved fails here too.
  EXPECT_EQ(pet_view_json(view()),
            std::string(R"({"mood":0.8,"energy":0.8,"emotion":"happy","dozing":false,"level":1,"exp":0,"exp_next":100,)"
                        R"("name":"Pibbo","named":false,"age_days":0,"bond":0.0,"stage":"🥜 萌新","streak":0,)"
                        R"("agent_tasks":0,"tokens_today":0,"acorns":0,"equipped":"","daily_quest":)") +
                kFreshQuest + R"(,"daily_quest_completed":false})");
}

TEST_F(PetViewTest, one_shot_and_optional_fields_appear_only_when_set) {
  give_todays_quest("pat");
  pet().mood = 1.0f;
  // A bond of 212.5 leaves the stage at its first label, because the stage follows the level,
  // which is still 1.
  pet().bond = 212.5f;
  pet().last_agent = "codex";
  PetView v = view();
  // A view fresh from the record holds none of these, so they are filled in by hand. Each has its
  // own place in the order: checkin, for one, comes between agent_tasks and tokens_today.
  v.checkin = 3;
  v.new_achievements = {"🏷️ 有了名字"};
  v.reaction = "annoyed";
  v.daily_quest_completed = true;
  EXPECT_EQ(pet_view_json(v),
            std::string(R"({"mood":1.0,"energy":0.8,"emotion":"happy","dozing":false,"level":1,"exp":0,"exp_next":100,)"
                        R"("name":"Pibbo","named":false,"age_days":0,"bond":212.5,"stage":"🥜 萌新","streak":0,)"
                        R"("agent_tasks":0,"checkin":3,"tokens_today":0,"acorns":0,"equipped":"","last_agent":"codex",)"
                        R"("new_achievements":["🏷️ 有了名字"],"reaction":"annoyed","daily_quest":)") +
                kFreshQuest + R"(,"daily_quest_completed":true})");
}

TEST_F(PetViewTest, the_agents_value_sorts_keys_and_widens_floats) {
  give_todays_quest("pat");
  // This form goes through a JSON value whose objects sort their keys and whose numbers are
  // doubles, hence the longer digits of 0.8f.
  EXPECT_EQ(pet_view_value(view()).dump(),
            R"({"acorns":0,"age_days":0,"agent_tasks":0,"bond":0.0,"daily_quest":{"description":)"
            R"("轻轻摸摸Pibbo，今天就算好好见过面啦。","done":false,"kind":"pat","progress":0,)"
            R"("reward":"+12 成长 · +8 🌰","target":1,"title":"摸摸我一下"},"daily_quest_completed":false,)"
            R"("dozing":false,"emotion":"happy","energy":0.800000011920929,"equipped":"","exp":0,)"
            R"("exp_next":100,"level":1,"mood":0.800000011920929,"name":"Pibbo","named":false,)"
            R"("stage":"🥜 萌新","streak":0,"tokens_today":0})");

  // The agents' tool writes the value with the default writer.
  EXPECT_NE(write_json(pet_view_value(view())).find(R"("mood":0.800000011920929,)"), std::string::npos);

  PetView v = view();
  v.mood = 1.0f;
  v.checkin = 1;
  v.last_agent = "codex";
  const nlohmann::json value = pet_view_value(v);
  // A whole number must keep its decimal point, or a reader would take the score for an integer.
  EXPECT_EQ(value["mood"].dump(), "1.0");
  EXPECT_EQ(value["checkin"], 1);
  EXPECT_EQ(value["last_agent"], "codex");
  EXPECT_FALSE(value.contains("reaction"));
  EXPECT_FALSE(value.contains("new_achievements"));
}

TEST_F(PetViewTest, large_and_tiny_scores_take_the_short_exponent_form) {
  pet().bond = 1.5e14f;
  pet().mood = 1e-7f;
  const std::string text = pet_view_json(view());
  // The comma in the pattern closes the number, so 1.5e+14 or a longer run of digits would not
  // match.
  EXPECT_NE(text.find(R"("bond":1.5e14,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("mood":1e-7,)"), std::string::npos) << text;
}

TEST_F(PetViewTest, non_finite_numbers_are_written_as_null) {
  PetView v = view();
  v.bond = std::numeric_limits<float>::infinity();
  v.mood = std::numeric_limits<float>::quiet_NaN();
  // JSON has no infinity or NaN, so a bare inf or nan in the text would already make this parse
  // throw.
  const auto text = nlohmann::ordered_json::parse(pet_view_json(v));
  EXPECT_TRUE(text["bond"].is_null());
  EXPECT_TRUE(text["mood"].is_null());
  EXPECT_TRUE(pet_view_value(v)["bond"].is_null());
}

TEST_F(PetViewTest, emit_pet_state_publishes_the_payload_in_field_order) {
  emit_pet_state(events, view());
  ASSERT_EQ(events.names(), std::vector<std::string>{"pet-state"});
  // A search limited to position 0 tests whether the payload starts with this text.
  EXPECT_EQ(events.events[0].payload.rfind(R"({"mood":0.8,"energy":0.8,)", 0), 0u);
}

}  // namespace
}  // namespace ombrel::pet
