/*
 * Checks what follows when the user picks a brain from the menu or answers an agent's request to
 * become the brain. A choice changes the shared configuration and, where it applies, registers the
 * agent, sends an event to the pet and refreshes the status. Part of that may run as recorded
 * tasks, so results are looked at after run_tasks(). Installing and starting the local runtime are
 * replaced by steps that note their call and return a result set by the test.
 */
#include "brain/brain_choice.h"

#include <gtest/gtest.h>

#include "brain/brain_app_fixture.h"

namespace ombrel::brain {
namespace {

using Event = ombrel::testing::RecordingEventSink::Event;

// The payload expected when the pet speaks. nlohmann::json sorts object keys, so the order written
// here does not affect the text.
std::string say(const std::string& text, const char* emotion) {
  return nlohmann::json({{"type", "say"}, {"text", text}, {"emotion", emotion}, {"local", true}}).dump();
}

// Adds replaceable local-runtime steps to the app fixture; make_app() must come first in each
// test, as choose() uses the app and the shared state it creates.
class BrainChoice : public testing::BrainAppFixture {
 protected:
  // Returns the status of the call itself, taken before the recorded tasks run; what those tasks
  // do shows only in the fixture's lists.
  Status choose(const std::string& id) {
    auto status = choose_brain_with(id, *app, events, *brain, steps);
    run_tasks();
    return status;
  }
  // Payloads of one event name in the order they were sent.
  std::vector<std::string> payloads(const char* event) const {
    std::vector<std::string> out;
    for (const Event& e : events.events)
      if (e.name == event) out.push_back(e.payload);
    return out;
  }
  void install_local_runtime() {
    folder.write("app/local-brain/runtime/llama-server", "#!/bin/sh\n");
    folder.write(std::filesystem::path("app/local-brain") / kLocalModelFile, "");
    // The model file is made empty and then stretched to the expected size, which is enough for
    // the runtime to count as installed without real model data.
    std::filesystem::resize_file(dir() / "local-brain" / kLocalModelFile, kLocalModelSize);
  }

  std::vector<std::string> local_calls;
  // The steps read the results when they are called, not when they are built, so a test can change
  // a result between two choices.
  LocalBrainSteps steps{[this](platform::App&, LocalBrainState&) {
                          local_calls.push_back("install");
                          return install_result;
                        },
                        [this](LocalBrainState&) {
                          local_calls.push_back("start");
                          return start_result;
                        }};
  // A default Status is a success; tests that need a failure assign an error.
  Status install_result;
  Status start_result;
};

TEST_F(BrainChoice, an_installed_agent_becomes_the_brain_is_registered_and_named_by_its_display_name) {
  install_agent("codex");
  make_app();
  ASSERT_TRUE(choose("brain-agent:codex").ok());
  EXPECT_EQ(config().provider, "agent");
  EXPECT_EQ(config().preferred_agent, "codex");
  EXPECT_TRUE(config().onboarding_done);
  // The choice must also reach the file on disk, not only the state in memory.
  EXPECT_NE(file("brain.json").find("\"preferred_agent\": \"codex\""), std::string::npos);
  ASSERT_EQ(bridge->registered.size(), 1u);
  // Registration gets the home folder, not the app's data folder.
  EXPECT_EQ(bridge->registered[0], std::make_pair(folder.path(), std::string("codex")));
  EXPECT_EQ(payloads("pbp-command"), (std::vector<std::string>{say("好嘞！以后由「Codex」当我的大脑～", "happy")}));
  ASSERT_EQ(statuses.size(), 1u);
  EXPECT_EQ(statuses[0].status_line, "🟢 当前大脑：Codex");
}

// Choosing does not require the program to be present. With no detected agent to take a display
// name from, the remark shows the id "codex" instead of "Codex".
TEST_F(BrainChoice, an_agent_that_is_not_installed_is_chosen_all_the_same_and_named_by_its_id) {
  make_app();
  ASSERT_TRUE(choose("brain-agent:codex").ok());
  EXPECT_EQ(config().preferred_agent, "codex");
  EXPECT_EQ(bridge->registered_ids(), (std::vector<std::string>{"codex"}));
  EXPECT_EQ(payloads("pbp-command"), (std::vector<std::string>{say("好嘞！以后由「codex」当我的大脑～", "happy")}));
}

// The text after the colon is taken as it is, even when nothing is there.
TEST_F(BrainChoice, an_empty_agent_id_is_stored_empty_and_its_remark_names_nothing) {
  make_app();
  ASSERT_TRUE(choose("brain-agent:").ok());
  EXPECT_EQ(config().preferred_agent, "");
  EXPECT_EQ(bridge->registered_ids(), (std::vector<std::string>{""}));
  EXPECT_EQ(payloads("pbp-command"), (std::vector<std::string>{say("好嘞！以后由「」当我的大脑～", "happy")}));
}

TEST_F(BrainChoice, without_an_agent_bridge_the_agent_is_chosen_and_nothing_is_registered) {
  // Without a bridge the choice must still be stored and announced; only the registration falls
  // away.
  make_app(/*with_bridge=*/false);
  ASSERT_TRUE(choose("brain-agent:hermes").ok());
  EXPECT_EQ(config().preferred_agent, "hermes");
  EXPECT_EQ(payloads("pbp-command").size(), 1u);
}

TEST_F(BrainChoice, the_offline_brain_is_chosen_and_announced) {
  make_app();
  {
    // The block ends the lock before choose() works on the same shared state.
    std::lock_guard lock(brain->mutex);
    set_agent_brain(brain->state, "codex");
  }
  ASSERT_TRUE(choose("brain-offline").ok());
  EXPECT_EQ(config().provider, "offline");
  // Leaving the agent brain also clears the preferred agent, so a stale id cannot come back later.
  EXPECT_EQ(config().preferred_agent, std::nullopt);
  EXPECT_EQ(payloads("pbp-command"), (std::vector<std::string>{say("切到离线小脑啦，断网也能陪你聊天～", "happy")}));
  // The agent was set directly in the state above, so a registration here could only come from the
  // offline choice.
  EXPECT_TRUE(bridge->registered.empty());
  EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(BrainChoice, a_model_is_set_and_sent_as_model_changed_without_a_remark) {
  make_app();
  {
    std::lock_guard lock(brain->mutex);
    set_offline_brain(brain->state);
  }
  // Only the first colon separates the prefix; the model name keeps its own, as in
  // "qwen3.6:35b-a3b".
  ASSERT_TRUE(choose("model:qwen3.6:35b-a3b").ok());
  EXPECT_EQ(config().model, "qwen3.6:35b-a3b");
  // Picking a model while offline moves the provider back to automatic.
  EXPECT_EQ(config().provider, "auto");
  EXPECT_EQ(events.names(), (std::vector<std::string>{"model-changed"}));
  // The payload is a JSON string, so the quotes are part of it.
  EXPECT_EQ(payloads("model-changed"), (std::vector<std::string>{"\"qwen3.6:35b-a3b\""}));
  ASSERT_TRUE(choose("model:").ok());
  EXPECT_EQ(config().model, "");
}

TEST_F(BrainChoice, an_id_of_no_option_changes_nothing_but_refreshes) {
  make_app();
  const std::string before = file("brain.json");
  // Near misses: wrong case, a trailing blank, a prefix without its colon, and "brain-local" with
  // something after it. Ids must match exactly.
  for (const char* id : {"Brain-Offline", "brain-offline ", "brain-agent", "model", "", "brain-local:x", "../x"}) {
    // Cleared on each round, so the count below is the refresh of this id alone.
    statuses.clear();
    ASSERT_TRUE(choose(id).ok()) << id;
    EXPECT_EQ(statuses.size(), 1u) << id;
  }
  EXPECT_EQ(file("brain.json"), before);
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(local_calls.empty());
}

TEST_F(BrainChoice, the_local_runtime_is_installed_started_and_used) {
  make_app();
  ASSERT_TRUE(choose("brain-local").ok());
  // The order matters: the runtime has to be in place before it can be started.
  EXPECT_EQ(local_calls, (std::vector<std::string>{"install", "start"}));
  EXPECT_EQ(config().provider, "local");
  EXPECT_EQ(config().base_url, "http://127.0.0.1:9421/v1");
  EXPECT_EQ(payloads("pbp-command"),
            (std::vector<std::string>{say("本地大脑连接好啦！断网也能认真回答，而且不消耗云端 token～", "excited")}));
  EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(BrainChoice, an_installed_local_runtime_is_only_started) {
  // With the files in place the installation step is skipped, which the call list below shows.
  install_local_runtime();
  make_app();
  ASSERT_TRUE(choose("brain-local").ok());
  EXPECT_EQ(local_calls, (std::vector<std::string>{"start"}));
  EXPECT_EQ(config().provider, "local");
}

TEST_F(BrainChoice, a_failed_installation_or_start_is_the_error_and_changes_nothing) {
  make_app();
  const std::string before = file("brain.json");
  install_result = make_error("下载失败：网络断开");
  EXPECT_EQ(choose("brain-local").message(), "下载失败：网络断开");
  // A failed installation ends the choice, so the start step is never reached.
  EXPECT_EQ(local_calls, (std::vector<std::string>{"install"}));
  // Installation succeeds again, so the second error can only come from the start step.
  install_result = {};
  start_result = make_error("本地大脑启动失败");
  EXPECT_EQ(choose("brain-local").message(), "本地大脑启动失败");
  EXPECT_EQ(file("brain.json"), before);
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(statuses.empty()) << "no refresh after a failure";
}

TEST_F(BrainChoice, the_programs_local_steps_install_first_and_fail_without_a_download_address) {
  make_app();
  // A test build names no download server, so the installation fails before any request.
  const Status chosen = choose_brain("brain-local", *app, events, *brain);
  ASSERT_FALSE(chosen.ok());
  EXPECT_TRUE(chosen.message().starts_with("下载失败：")) << chosen.message();
  EXPECT_TRUE(statuses.empty()) << "no refresh after a failure";
}

TEST_F(BrainChoice, a_declined_provider_goes_back_to_automatic_with_onboarding_done) {
  make_app();
  {
    // Starts from an agent already in use, so the test shows that declining clears it.
    std::lock_guard lock(brain->mutex);
    set_agent_brain(brain->state, "codex");
  }
  auto answer = resolve_brain_provider("codex", "Codex", false, *app, *brain);
  run_tasks();
  ASSERT_TRUE(answer.ok());
  // The answer tells whether the agent was registered, not whether the call worked; ok() above
  // covers that.
  EXPECT_FALSE(*answer);
  EXPECT_EQ(config().provider, "auto");
  EXPECT_EQ(config().preferred_agent, std::nullopt);
  EXPECT_TRUE(config().onboarding_done);
  EXPECT_TRUE(bridge->registered.empty());
  EXPECT_TRUE(bridge->approvals.empty());
  EXPECT_EQ(statuses.size(), 1u);
}

TEST_F(BrainChoice, an_approved_provider_is_preferred_registered_and_approved_by_its_name) {
  make_app();
  struct Case {
    const char* id;
    const char* name;
    // What the fake bridge returns for the id: true for three known ids, false for any other.
    bool registered;
  };
  // The second agent is refused by the bridge, yet it is still preferred and approved; only the
  // answer differs.
  for (const Case& c : {Case{"claude-code", "Claude Code", true}, Case{"openclaw-x", "Some Agent", false}}) {
    auto answer = resolve_brain_provider(c.id, c.name, true, *app, *brain);
    run_tasks();
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, c.registered) << c.id;
    EXPECT_EQ(config().provider, "agent");
    EXPECT_EQ(config().preferred_agent, c.id);
    // Registration goes by id, but approval goes by display name.
    EXPECT_EQ(bridge->approvals.back(), std::make_pair(std::string(c.name), true));
  }
  EXPECT_EQ(bridge->registered_ids(), (std::vector<std::string>{"claude-code", "openclaw-x"}));
  // One refresh for each of the two answers.
  EXPECT_EQ(statuses.size(), 2u);
}

TEST_F(BrainChoice, an_approved_provider_without_a_bridge_answers_false) {
  make_app(/*with_bridge=*/false);
  auto answer = resolve_brain_provider("codex", "Codex", true, *app, *brain);
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(*answer);
  // The preference is stored even though there was nothing to register with.
  EXPECT_EQ(config().preferred_agent, "codex");
}

}  // namespace
}  // namespace ombrel::brain
