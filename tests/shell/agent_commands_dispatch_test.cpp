// The agent registry as start-up builds it, and the agent commands as the dispatcher serves them,
// in a temporary home with the agents' folders and a fake Claude Code.
#include <gtest/gtest.h>

#include "base/fake_program.h"
#include "brain/agent_bridge.h"
#include "bridge/agents/agent_places.h"
#include "bridge/agents/agents_state.h"
#include "shell/commands.h"
#include "shell/setup.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using nlohmann::json;
using testing::ok;

// Compared byte for byte, both as the command's answer and as the text of the event.
constexpr const char* kSad = "没找到能接的客户端…装了 Claude / Codex / OpenClaw / Hermes 再试～";

// The order of the keys here does not matter: a json object keeps its keys sorted, so dump() gives
// emotion, local, text, type.
std::string say(const std::string& text, const std::string& emotion) {
  return json{{"type", "say"}, {"local", true}, {"text", text}, {"emotion", emotion}}.dump();
}

class AgentDispatch : public testing::ShellFixture {
 protected:
  // Can be called more than once in a test: each call builds a new app over the same temporary
  // home, so whatever survives the second call came from the files.
  void start() {
    platform::AppHooks hooks;
    hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
    make_app(std::move(hooks));
    // Nothing outside the temporary home: no system folders, an empty search path.
    auto claude = std::make_unique<bridge::ClaudeOptions>();
    claude->system_folders = {};
    claude->search_path = "";
    // Managed before start(), so that the setup hook finds these options when it looks for
    // installed agents.
    app->manage(std::move(claude));
    ASSERT_TRUE(app->start().ok());
    // Drops what start-up itself emitted, so a test compares only the events of its own calls.
    events.clear();
  }
  // Call it before start(), which reads the registry. The text goes in raw, so a test can also
  // check that the file was left byte for byte as it was.
  void put_agents(std::string_view text) { home.write(".local/share/com.corvane.desktop/agents.json", text); }
  // Valid only after start(), since the state is there once setup has managed it; the pointer is
  // not checked.
  bridge::AgentsState& agents() { return *app->try_state<bridge::AgentsState>(); }
  // The program is found under the home folder itself, which is why the empty search path set in
  // start() does not hide it.
  void fake_claude() { testing::write_fake_program(home, ".local/bin/claude", "exit 0"); }
};

TEST_F(AgentDispatch, first_start_with_nothing_installed_writes_no_registry) {
  start();
  EXPECT_EQ(file("agents.json"), "<missing>");
  EXPECT_TRUE(agents().agents.empty());  // no "local" either
  // The bridge is there even when no agent is, so its users need not wait for a first
  // registration.
  EXPECT_NE(app->try_state<brain::AgentBridge>(), nullptr);
  EXPECT_EQ(call("list_agents"), ok("[]"));
}

TEST_F(AgentDispatch, first_start_approves_the_installed_agents) {
  // Three kinds of evidence, one for each expected entry: a settings folder for Codex, another for
  // the desktop client, and a program file for Claude Code.
  home.make_folder(".codex");
  home.make_folder(".config/Claude");
  fake_claude();
  start();
  // The expected text comes from the program's own writer, so this test fixes the entries and
  // their time but not the file's layout.
  EXPECT_EQ(file("agents.json"), bridge::write_agents_json({{"Claude Code", {true, false, clock.now()}},
                                                            {"Claude 桌面", {true, false, clock.now()}},
                                                            {"Codex", {true, false, clock.now()}}}));
}

TEST_F(AgentDispatch, a_denied_agent_stays_denied_across_restarts) {
  // An entry is approved, denied, time. Codex is thus denied at time 5, and list_agents gives it
  // back as the pair false, true without the time.
  const std::string stored = R"({"Codex":[false,true,5],"local":[true,false,1]})";
  put_agents(stored);
  home.make_folder(".codex");
  start();
  EXPECT_EQ(file("agents.json"), stored);  // nothing approved, nothing written
  EXPECT_EQ(call("list_agents"), ok(R"([["Codex",false,true]])"));

  // Approving turns the pair round: [false,true] becomes [true,false], so the earlier denial is
  // cleared and not kept beside the approval.
  EXPECT_EQ(call("set_agent_approval", json{{"name", "Codex"}, {"approved", true}}), ok("null"));
  start();  // a second run over the same folder
  EXPECT_EQ(call("list_agents"), ok(R"([["Codex",true,false]])"));
  // "local" is in the registry and approved, yet the list above leaves it out: it is hidden from
  // the answer, not removed.
  EXPECT_EQ(bridge::lookup_agent_approval(agents(), "local"), (bridge::AgentApproval{true, false}));
}

TEST_F(AgentDispatch, list_agents_merges_the_installed_and_sorts_by_name) {
  put_agents(R"({"Hermes":[false,true,1],"Codex":[true,false,1],"local":[true,false,1],"Zed":[false,false,1]})");
  start();
  home.make_folder(".config/Claude");  // installed after the start: listed, not registered
  fake_claude();
  // An installed but unregistered agent shows as false, false, just like Zed, which is stored
  // undecided. In the sort "Claude Code" precedes "Claude 桌面" because the letter C is a smaller
  // byte than the first byte of the Chinese character.
  EXPECT_EQ(call("list_agents"), ok(R"([["Claude Code",false,false],["Claude 桌面",false,false],)"
                                    R"(["Codex",true,false],["Hermes",false,true],["Zed",false,false]])"));
  // Listing must not register: the agent found on disk stays out of the map.
  EXPECT_EQ(agents().agents.count("Claude Code"), 0u);
}

TEST_F(AgentDispatch, answers_register_new_names_and_end_the_wait) {
  start();
  // A fixed time, so that the stamp of the new entry can be compared exactly.
  clock.set(1'760'000'000);
  EXPECT_EQ(call("set_agent_approval", json{{"name", "未知客户端"}, {"approved", false}}), ok("null"));
  EXPECT_EQ(file("agents.json"), bridge::write_agents_json({{"未知客户端", {false, true, 1'760'000'000}}}));

  // Put in by hand to stand for a request that waits for its answer; resolve_agent has to record
  // the answer and also take the name out of this set.
  agents().pending.insert("Claude Code");
  EXPECT_EQ(call("resolve_agent", json{{"name", "Claude Code"}, {"approved", true}}), ok("null"));
  EXPECT_TRUE(agents().pending.empty());
  EXPECT_EQ(bridge::lookup_agent_approval(agents(), "Claude Code"), (bridge::AgentApproval{true, false}));

  // A missing or ill-typed argument stops the body.
  const std::string before = file("agents.json");
  // The arguments are read before the body runs, so a call that fails on one leaves the registry
  // file untouched.
  EXPECT_FALSE(call("resolve_agent", json{{"name", "Hermes"}}).ok);
  EXPECT_FALSE(call("set_agent_approval", json{{"name", 1}, {"approved", true}}).ok);
  EXPECT_EQ(file("agents.json"), before);
}

TEST_F(AgentDispatch, connect_agents_answers_and_says_what_it_connected) {
  start();
  EXPECT_EQ(call("connect_agents_cmd"), ok(json(kSad).dump()));
  // The same sentence goes out twice, as the command's answer and as a line to say; only the event
  // carries the emotion.
  EXPECT_EQ(events, (decltype(events){{"pbp-command", say(kSad, "sad")}}));

  events.clear();
  home.make_folder(".codex");
  fake_claude();
  // The names come in the order of connecting, Codex first, and not sorted as in list_agents.
  const std::string text = "接好啦：Codex、Claude Code！他们干活时我帮你盯着～";
  EXPECT_EQ(call("connect_agents_cmd"), ok(json(text).dump()));
  EXPECT_EQ(events, (decltype(events){{"pbp-command", say(text, "excited")}}));
  // A missing file reads as empty text, so the search fails the test instead of reading an absent
  // value.
  EXPECT_NE(read_regular_file(home.path() / ".codex/config.toml").value_or("").find("client=codex"), std::string::npos);
}

TEST_F(AgentDispatch, the_brains_reach_the_registry_and_registration_through_the_bridge) {
  start();
  auto* bridge = app->try_state<brain::AgentBridge>();
  ASSERT_NE(bridge, nullptr);
  // The approval goes in through the bridge and is read back from the managed state, which shows
  // that both reach one registry.
  bridge->apply_agent_approval("Hermes", true);
  EXPECT_EQ(bridge::lookup_agent_approval(agents(), "Hermes"), (bridge::AgentApproval{true, false}));
  // Registration takes the lower-case id, while approval above takes the shown name. It succeeds
  // although the test made no folder for this agent, so the file and its folder are created.
  EXPECT_TRUE(bridge->register_mcp_with_agent(home.path(), "hermes"));
  EXPECT_EQ(read_regular_file(home.path() / ".hermes/config.yaml").value_or(""),
            "\nmcp_servers:\n  pet:\n    url: \"http://127.0.0.1:9420/mcp?client=hermes\"\n");
  EXPECT_FALSE(bridge->register_mcp_with_agent(home.path(), "claude-code"));  // not installed
}

}  // namespace
}  // namespace ombrel::shell
