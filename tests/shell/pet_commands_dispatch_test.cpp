// The pet's commands as the dispatcher serves them: their argument errors and the order of their
// events and reply. The rules themselves are tested with the pet core.
#include <gtest/gtest.h>

#include "shell/commands.h"
#include "shell/setup.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using nlohmann::json;
using testing::error;

class PetDispatch : public testing::ShellFixture {
 protected:
  void SetUp() override {
    // app_setup runs as the setup hook during start(), so the hooks must be handed to make_app
    // first. It gets the fixture's clock, which keeps time under the test's control.
    platform::AppHooks hooks;
    hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
    make_app(std::move(hooks));
    ASSERT_TRUE(app->start().ok());
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events) names.push_back(name);
    return names;
  }
};

// Wraps a reason in the frame that argument errors share, so a case below lists just the key and
// the reason.
std::string invalid(const std::string& key, const std::string& command, const std::string& reason) {
  return "invalid args `" + key + "` for command `" + command + "`: " + reason;
}

TEST_F(PetDispatch, argument_errors_stop_the_body) {
  // Taken after setup, so the comparison at the end shows changes made by the refused calls alone.
  const std::string before = file("petstate.json");
  struct Case {
    const char* command;
    json args;
    std::string key;
    std::string reason;
  };
  // Arguments are read in a fixed order and the first bad one is reported: a cost of 4294967296,
  // one more than a u32 holds, is named although the other keys are missing, and energyUp is named
  // before the missing bondUp and the wrong label. 1e39 is a valid double but exceeds the largest
  // f32, about 3.4e38.
  const std::vector<Case> cases = {
      {"record_interaction", json::object(), "kind", "command record_interaction missing required key kind"},
      {"set_pet_name", {{"name", nullptr}}, "name", "invalid type: null, expected a string"},
      {"feed_pet", {{"cost", 1.5}, {"moodUp", 0}, {"energyUp", 0}, {"bondUp", 0}, {"label", "x"}}, "cost",
       "invalid type: floating point `1.5`, expected u32"},
      {"feed_pet", {{"cost", -1}, {"moodUp", 0}, {"energyUp", 0}, {"bondUp", 0}, {"label", "x"}}, "cost",
       "invalid value: integer `-1`, expected u32"},
      {"feed_pet", {{"cost", 4294967296ull}}, "cost", "invalid value: integer `4294967296`, expected u32"},
      {"feed_pet", {{"cost", "x"}}, "cost", "invalid type: string \"x\", expected u32"},
      {"feed_pet", {{"cost", 0}, {"moodUp", 0}, {"energyUp", 1e39}, {"label", 5}}, "energyUp",
       "invalid value: floating point `1e39`, expected f32"},
      {"buy_outfit", {{"cost", 5}}, "id", "command buy_outfit missing required key id"},
      {"update_owner_profile", {{"ownerName", "a"}, {"ownerBirthday", "2000-01-01"}}, "ownerCall",
       "command update_owner_profile missing required key ownerCall"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), error(invalid(c.key, c.command, c.reason))) << c.command;
  // A refusal must leave no trace, neither an event nor a changed file.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(file("petstate.json"), before);
}

TEST_F(PetDispatch, feed_pet_publishes_then_says_then_acts_then_answers) {
  // With a cost of 0 the call does not depend on how much the pet owns.
  auto answer = call("feed_pet", json{{"cost", 0}, {"moodUp", 1}, {"energyUp", 0.5}, {"bondUp", 0.5}, {"label", "小饼干"}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // The order matters to listeners: the new state arrives before the remark and the gesture about
  // it.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"pet-state", "pbp-command", "pbp-command"}));
  EXPECT_EQ(events[0].second, answer.json);  // the published view is the answered one
  EXPECT_EQ(events[1].second, R"({"emotion":"happy","local":true,"text":"小饼干…嗯嗯，真好吃～谢谢你！","type":"say"})");
  EXPECT_EQ(events[2].second, R"({"action":"hug_leaf","type":"act"})");
  // rfind from position 0 tests for a prefix. Both values stop at 1.0: the pet starts at 0.8 each,
  // so mood would reach 1.8 and energy 1.3.
  EXPECT_EQ(answer.json.rfind(R"({"mood":1.0,"energy":1.0,)", 0), 0u) << answer.json;
}

TEST_F(PetDispatch, views_come_out_in_field_order_and_pats_publish_nothing) {
  auto state = call("get_state");
  ASSERT_TRUE(state.ok);
  EXPECT_EQ(state.json.rfind(R"({"mood":0.8,"energy":0.8,"emotion":)", 0), 0u) << state.json;
  // The unknown key "extra" is ignored, not refused.
  auto pat = call("record_interaction", json{{"kind", "pat"}, {"extra", true}});
  ASSERT_TRUE(pat.ok) << pat.json;
  EXPECT_TRUE(events.empty());
  // 4,000,000,000 still fits a u32, so it passes the argument check and the refusal comes from the
  // pet's own rules. No state is published for it.
  EXPECT_EQ(call("buy_outfit", json{{"id", "hat"}, {"cost", 4000000000u}}), error("橡果不够啦"));
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace ombrel::shell
