/*
 * Drives the probe that looks for installed agents, registers new ones with the bridge, connects
 * the first one as the brain and announces changes. Most tests run it on its own thread against a
 * fake sleeper: start() waits for the first sleep, and each step() lets one pass happen. After a
 * step the tests read just what is new in the events and registrations, using the counters seen
 * and registered_seen. Two tests call the probe directly on the test thread instead.
 */
#include "brain/brain_probe.h"

#include <thread>

#include <gtest/gtest.h>

#include "base/fake_sleeper.h"
#include "brain/brain_app_fixture.h"

namespace ombrel::brain {
namespace {

using namespace std::chrono_literals;

const std::string kChanged = "brain-options-changed";

// The probe on a thread of its own, stepped pass by pass through a fake sleeper.
class Probe : public testing::BrainAppFixture {
 protected:
  // Needs make_app() first, because the probe is built on *app. Agents may be installed before or
  // after.
  void start() {
    probe = std::make_unique<BrainProbe>(*app, folder.path(), events);
    thread = std::thread([this] { run_brain_probe(*probe, sleeper); });
    ASSERT_EQ(sleeper.next_deadline(), 2000ms) << "the first pass waits 2 s";
  }
  // Lets the probe's wait run out and waits until the pass is done and the probe sleeps again.
  void step() {
    const auto deadline = sleeper.next_deadline();
    // Advances by exactly the time left, so one pass runs. The first step goes from 0 to 2 s and
    // expects the next deadline at 12 s. Waiting for that deadline also keeps the tests from
    // looking at a half-finished pass.
    sleeper.advance(deadline - sleeper.now());
    EXPECT_EQ(sleeper.next_deadline(), deadline + 10s) << "then one pass every 10 s";
  }
  // The events since the last look.
  std::vector<std::string> fresh_events() {
    std::vector<std::string> names;
    for (std::size_t i = seen; i < events.events.size(); ++i) names.push_back(events.events[i].name);
    // The events are counted, not cleared, so tests can still reach them by their absolute index.
    seen = events.events.size();
    return names;
  }
  std::vector<std::string> fresh_registrations() {
    auto ids = bridge->registered_ids();
    std::vector<std::string> fresh(ids.begin() + static_cast<std::ptrdiff_t>(registered_seen), ids.end());
    registered_seen = ids.size();
    return fresh;
  }
  std::size_t refreshes() {
    std::size_t n = 0;
    for (const auto& name : started()) n += name == kBrainStatusTask;
    return n;
  }
  // Stopping wakes a probe that is still waiting; without it the join would hang. The join must
  // come before the members are destroyed, as the thread uses them and a joinable std::thread ends
  // the program in its destructor. Tests without start() have no thread to join.
  void TearDown() override {
    sleeper.stop();
    if (thread.joinable()) thread.join();
  }

  ombrel::testing::FakeSleeper sleeper;
  std::unique_ptr<BrainProbe> probe;
  std::thread thread;
  std::size_t seen = 0;
  std::size_t registered_seen = 0;
};

TEST_F(Probe, a_fresh_install_registers_every_agent_and_connects_the_first) {
  install_agent("hermes");
  install_agent("codex");
  make_app();
  start();
  EXPECT_TRUE(events.events.empty());
  step();
  EXPECT_EQ(fresh_registrations(), (std::vector<std::string>{"codex", "hermes"}));
  // The first change is the list of agents, the second the newly chosen brain, with the spoken
  // message between them. Each of the two comes with a status refresh, hence the count of 2 below.
  EXPECT_EQ(fresh_events(), (std::vector<std::string>{kChanged, "pbp-command", kChanged}));
  EXPECT_EQ(events.events[0].payload, "null");
  EXPECT_EQ(events.events[1].payload,
            R"({"emotion":"happy","local":true,"text":"找到 Codex 啦，已经自动接成我的大脑～","type":"say"})");
  EXPECT_EQ(config().provider, "agent");
  EXPECT_EQ(config().preferred_agent, "codex");
  EXPECT_EQ(refreshes(), 2u);

  step();  // nothing changed: nothing happens
  EXPECT_TRUE(fresh_events().empty());
  EXPECT_TRUE(fresh_registrations().empty());
  EXPECT_EQ(refreshes(), 2u);

  uninstall_agent("hermes");
  step();
  // A removal is announced but registers nothing. It does make the probe forget the agent, which
  // is why its return below registers it again.
  EXPECT_EQ(fresh_events(), (std::vector<std::string>{kChanged}));
  EXPECT_TRUE(fresh_registrations().empty());
  EXPECT_EQ(refreshes(), 3u);

  install_agent("hermes");  // back again: new once more
  step();
  EXPECT_EQ(fresh_registrations(), (std::vector<std::string>{"hermes"}));
  EXPECT_EQ(fresh_events(), (std::vector<std::string>{kChanged}));
  EXPECT_EQ(config().preferred_agent, "codex") << "the first connection happens once";
}

TEST_F(Probe, a_brain_chosen_before_prevents_the_first_connection) {
  install_agent("codex");
  install_agent("hermes");
  make_app();
  {
    std::lock_guard lock(brain->mutex);
    // An explicit choice stops the automatic connection and its message, but the agents found are
    // still registered and announced once.
    set_offline_brain(brain->state);
  }
  start();
  step();
  EXPECT_EQ(fresh_registrations(), (std::vector<std::string>{"codex", "hermes"}));
  EXPECT_EQ(fresh_events(), (std::vector<std::string>{kChanged}));
  EXPECT_EQ(config().provider, "offline");
}

TEST_F(Probe, without_agents_nothing_happens_until_one_is_installed) {
  make_app();
  start();
  step();
  step();
  EXPECT_TRUE(events.events.empty());
  EXPECT_EQ(refreshes(), 0u);
  install_agent("claude");
  step();
  EXPECT_EQ(fresh_registrations(), (std::vector<std::string>{"claude-code"}));
  EXPECT_EQ(fresh_events(), (std::vector<std::string>{kChanged, "pbp-command", kChanged}));
  // Index 1 fits because the two passes before the installation left no events.
  EXPECT_NE(events.events[1].payload.find("找到 Claude Code 啦"), std::string::npos);
  EXPECT_EQ(config().preferred_agent, "claude-code");
}

TEST_F(Probe, without_an_agent_bridge_the_first_agent_is_still_connected) {
  install_agent("codex");
  make_app(/*with_bridge=*/false);
  start();
  step();
  // The second pass adds no events, so the connection is not repeated when there is no bridge to
  // register with.
  step();
  EXPECT_EQ(config().preferred_agent, "codex");
  EXPECT_EQ(fresh_events(), (std::vector<std::string>{kChanged, "pbp-command", kChanged}));
}

TEST_F(Probe, a_new_probe_registers_the_same_agents_again) {
  install_agent("codex");
  make_app();
  // The passes are called directly, without thread or sleeper. The second one registers nothing
  // new, while a second BrainProbe does: the record of registered agents belongs to the object and
  // is not kept in the app.
  BrainProbe first(*app, folder.path(), events);
  ASSERT_TRUE(first.pass());
  ASSERT_TRUE(first.pass());
  BrainProbe after_restart(*app, folder.path(), events);
  ASSERT_TRUE(after_restart.pass());
  EXPECT_EQ(bridge->registered_ids(), (std::vector<std::string>{"codex", "codex"}));
}

TEST_F(Probe, a_stopped_sleeper_ends_the_probe_before_its_first_pass) {
  install_agent("codex");
  make_app();
  sleeper.stop();
  BrainProbe stopped(*app, folder.path(), events);
  // Runs on the test thread and must return by itself; a probe that ignored the stopped sleeper
  // would hang here.
  run_brain_probe(stopped, sleeper);
  EXPECT_TRUE(bridge->registered.empty());
  EXPECT_TRUE(events.events.empty());
}

}  // namespace
}  // namespace ombrel::brain
