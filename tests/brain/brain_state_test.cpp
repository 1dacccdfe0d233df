/*
 * Checks how the brain's configuration, history and memories are loaded from a folder and saved
 * back, and what the functions that change the configuration do to it. A test puts file texts in
 * place, calls load(), changes the state and then compares the files, their modes and the parking
 * times with what it expects. Loading leaves an existing file as it is; a text that could not be
 * used is kept under another name by the first save that follows. The last test covers two
 * announced events and touches no files.
 */
#include "brain/brain_state.h"

#include <gtest/gtest.h>

#include "brain/memory.h"
#include "brain_fixture.h"

namespace ombrel::brain {
namespace {

using testing::kDefaultBrainFile;

class BrainStateTest : public testing::BrainFixture {};

TEST_F(BrainStateTest, a_first_start_writes_the_defaults_privately_and_nothing_else) {
  const BrainState state = load();
  EXPECT_EQ(state.config, default_brain_config());
  EXPECT_EQ(file("brain.json"), kDefaultBrainFile);
  EXPECT_EQ(mode("brain.json"), 0600u);
  EXPECT_EQ(file("history.json"), "<missing>");
  EXPECT_EQ(file("memories.json"), "<missing>");
  EXPECT_TRUE(state.history.empty());
  EXPECT_TRUE(state.memories.empty());
  // 0 stands for not parked, so after a first start both brains may be asked at once.
  EXPECT_EQ(parked_until(state, kAgentsBrainId), 0u);
  EXPECT_EQ(parked_until(state, kEndpointBrainId), 0u);
  EXPECT_EQ(state.home_dir, folder.path());
}

TEST_F(BrainStateTest, an_existing_file_is_never_rewritten_at_start) {
  // An unknown key is tolerated, while an empty file or a null model makes the whole text
  // unusable: the last case yields "auto" although its file says "offline".
  const struct {
    const char* text;
    const char* provider;
  } cases[] = {
      {R"({"provider": "offline"})", "offline"},
      {R"({"provider": "offline", "extra": 1})", "offline"},
      {"", "auto"},
      {R"({"provider": "offline", "api_key": "sk-secret", "model": null})", "auto"},
  };
  for (const auto& c : cases) {
    put("brain.json", c.text);
    const BrainState state = load();
    EXPECT_EQ(state.config.provider, c.provider) << c.text;
    EXPECT_EQ(file("brain.json"), c.text);
    // Loading alone makes no copy, not even of the two texts it could not use.
    EXPECT_TRUE(kept_aside("brain.json").empty()) << c.text;
  }
}

TEST_F(BrainStateTest, a_rejected_file_is_kept_aside_by_the_first_save_and_its_text_is_never_logged) {
  const char* const texts[] = {
      R"({"api_key": "sk-secret", "model": null})",
      R"({"api_key": "sk-secret)",                  // the parser would quote what it read last
      R"({"api_key": 4242424242, "model": "m"})",    // and the reader the integer it found
  };
  for (const char* text : texts) {
    // Cleared so that the copy kept for the previous text is not counted for this one.
    std::filesystem::remove_all(dir());
    put("brain.json", text);
    BrainState state = load();
    EXPECT_EQ(state.config, default_brain_config()) << text;
    ::testing::internal::CaptureStderr();
    set_offline_brain(state);
    set_offline_brain(state);  // kept once
    const std::string logged = ::testing::internal::GetCapturedStderr();
    const auto aside = kept_aside("brain.json");
    ASSERT_EQ(aside.size(), 1u) << text;
    EXPECT_EQ(aside[0], "brain.json.rejected-" + std::to_string(clock.now()));
    // The clock stands still between the two saves, so a second copy would get the same name and
    // replace the first. The count of one would not show that; comparing the content does.
    EXPECT_EQ(file(aside[0].c_str()), text);
    EXPECT_EQ(mode(aside[0].c_str()), 0600u);
    EXPECT_EQ(parse_brain_config(file("brain.json"))->provider, "offline");
    EXPECT_NE(logged.find("brain.json rejected"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("sk-secret"), std::string::npos) << logged;
    // Only a part of the number is searched for, so that a shortened quote of 4242424242 is found
    // as well.
    EXPECT_EQ(logged.find("4242"), std::string::npos) << logged;
  }
}

TEST_F(BrainStateTest, rejected_history_and_memories_start_empty_and_are_kept_by_their_first_save) {
  // A complete array followed by stray text: the readable part is not salvaged, and the history
  // starts empty.
  const char* history = R"([{"content":"秘密对话","role":"user"}] trailing)";
  // The second entry lacks ts and category, which rejects the list as a whole; the complete first
  // entry is not loaded either.
  const char* memories = R"([{"content":"a","ts":1,"category":"general"},{"content":"b"}])";
  put("history.json", history);
  put("memories.json", memories);
  BrainState state = load();
  EXPECT_TRUE(state.history.empty());
  EXPECT_TRUE(state.memories.empty());
  EXPECT_EQ(file("history.json"), history);
  EXPECT_EQ(file("memories.json"), memories);

  ::testing::internal::CaptureStderr();
  // The reply carries a memory, so this one call saves both files and has to keep both old texts
  // before it replaces them.
  record_exchange(state, "你好", BrainReply{"嗨", "happy", {}, std::vector<std::string>{"我喜欢猫"}});
  const std::string logged = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged.find("秘密"), std::string::npos) << logged;
  for (const char* name : {"history.json", "memories.json"}) {
    const auto aside = kept_aside(name);
    ASSERT_EQ(aside.size(), 1u) << name;
    EXPECT_EQ(file(aside[0].c_str()), name == std::string("history.json") ? history : memories);
    EXPECT_EQ(mode(aside[0].c_str()), 0600u);
    EXPECT_EQ(mode(name), 0600u);
  }
}

TEST_F(BrainStateTest, setters_change_exactly_their_fields_and_always_save) {
  struct Case {
    const char* what;
    BrainConfig before;
    // A plain function pointer accepts the setters themselves as well as lambdas without captures.
    void (*set)(BrainState&);
    BrainConfig after;
    // Expected parking times after the call; 0 means that the setter lifted the parking.
    std::uint64_t agent_down_after, endpoint_down_after;
  };
  const BrainConfig keyed{"endpoint", "codex", false, "http://far/v1", "big", "sk-1", 0.5f, true, true};
  // Builds an expected result as the keyed configuration plus a few edits, so that a field the
  // setter must leave alone is compared with its old value.
  auto changed = [&](auto change) {
    BrainConfig c = keyed;
    change(c);
    return c;
  };
  // Choosing an agent lifts only the agents' parking, choosing local only the endpoint's; offline
  // and a new model lift neither. A new model keeps the providers "endpoint" and "Offline ", but
  // turns "local" and "agent" into "auto".
  const Case cases[] = {
      {"agent with an id", keyed, [](BrainState& s) { set_agent_brain(s, "hermes"); },
       changed([](BrainConfig& c) { c.provider = "agent", c.preferred_agent = "hermes", c.onboarding_done = true; }), 0, 50},
      {"agent without an id", keyed, [](BrainState& s) { set_agent_brain(s, std::nullopt); },
       changed([](BrainConfig& c) { c.provider = "auto", c.preferred_agent.reset(), c.onboarding_done = true; }), 0, 50},
      {"offline", keyed, set_offline_brain,
       changed([](BrainConfig& c) { c.provider = "offline", c.preferred_agent.reset(), c.onboarding_done = true; }), 40, 50},
      {"local", keyed, use_local_brain, changed([](BrainConfig& c) {
         c.provider = "local", c.preferred_agent.reset(), c.onboarding_done = true;
         c.base_url = "http://127.0.0.1:9421/v1", c.model = "Qwen3-4B-Q4_K_M.gguf", c.api_key.clear(), c.ollama_native = false;
       }), 40, 0},
      {"model with provider endpoint", keyed, [](BrainState& s) { set_brain_model(s, "small"); },
       changed([](BrainConfig& c) { c.preferred_agent.reset(), c.onboarding_done = true, c.model = "small"; }), 40, 50},
      {"model with provider local", changed([](BrainConfig& c) { c.provider = "local", c.base_url = "http://127.0.0.1:9421/v1"; }),
       [](BrainState& s) { set_brain_model(s, "small"); },
       changed([](BrainConfig& c) {
         c.provider = "auto", c.base_url = "http://127.0.0.1:9421/v1", c.preferred_agent.reset(), c.onboarding_done = true;
         c.model = "small";
       }), 40, 50},
      {"model with provider agent", changed([](BrainConfig& c) { c.provider = "agent"; }),
       [](BrainState& s) { set_brain_model(s, "small"); },
       changed([](BrainConfig& c) { c.provider = "auto", c.preferred_agent.reset(), c.onboarding_done = true, c.model = "small"; }),
       40, 50},
      {"model with another provider", changed([](BrainConfig& c) { c.provider = "Offline "; }),
       [](BrainState& s) { set_brain_model(s, "small"); },
       changed([](BrainConfig& c) { c.provider = "Offline ", c.preferred_agent.reset(), c.onboarding_done = true, c.model = "small"; }),
       40, 50},
  };
  for (const Case& c : cases) {
    BrainState state = load();
    state.config = c.before;
    // Two different times, so that mixing up the two brains would show.
    state.parked_until[std::string(kAgentsBrainId)] = 40;
    state.parked_until[std::string(kEndpointBrainId)] = 50;
    c.set(state);
    EXPECT_EQ(state.config, c.after) << c.what;
    EXPECT_EQ(parked_until(state, kAgentsBrainId), c.agent_down_after) << c.what;
    EXPECT_EQ(parked_until(state, kEndpointBrainId), c.endpoint_down_after) << c.what;
    EXPECT_EQ(file("brain.json"), brain_config_file_text(c.after)) << c.what;
    // Saved also when nothing changes in value.
    std::filesystem::remove(dir() / "brain.json");
    // The state already holds the result, so this also shows that repeating a call changes nothing
    // further: a model set under "local" left "auto", and "auto" stays.
    c.set(state);
    EXPECT_EQ(file("brain.json"), brain_config_file_text(c.after)) << c.what;
  }
}

TEST_F(BrainStateTest, think_and_model_changes_are_announced_with_plain_values) {
  emit_think_changed(events, true);
  emit_model_changed(events, "qwen3:8b \"q\"");
  ASSERT_EQ(events.events.size(), 2u);
  EXPECT_EQ(events.events[0].name, "think-changed");
  EXPECT_EQ(events.events[0].payload, "true");
  EXPECT_EQ(events.events[1].name, "model-changed");
  // The payload is JSON text: the name arrives in quotes, with its own quotes escaped.
  EXPECT_EQ(events.events[1].payload, R"("qwen3:8b \"q\"")");
}

}  // namespace
}  // namespace ombrel::brain
