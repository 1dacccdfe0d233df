#include "shell/updates.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/fake_sleeper.h"
#include "config/built_in_config.h"
#include "system/update/update_fixture.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

class CheckUpdateNowTest : public testing::UpdateFixture {};

TEST_F(CheckUpdateNowTest, answers_up_to_date_when_nothing_is_offered) {
  offer(testing::kRunningVersion, new_version_package());
  const auto answer = update_check_reply(install_update(options()));
  ASSERT_TRUE(answer.ok()) << answer.message();
  EXPECT_EQ(*answer, "已经是最新版啦");
}

TEST_F(CheckUpdateNowTest, passes_the_updater_text_through_unchanged) {
  offer_manifest("0.7.0", server_.url("/pkg/gone.zip"), "c2ln");
  EXPECT_EQ(update_check_reply(install_update(options())).message(), "Download request failed with status: 404 Not Found");
  auto unconfigured = options();
  unconfigured.settings = {};
  EXPECT_EQ(update_check_reply(install_update(unconfigured)).message(), "本程序构建时没有给出更新地址");
  expect_old_program_in_place();
}

// The command as the settings page invokes it, through the dispatcher, with the updater settings
// of the configuration.
class CheckUpdateCommandTest : public testing::ShellFixture {
 protected:
  CheckUpdateCommandTest() : keys_(testing::minisign_generate(home.path(), "maker")) {
    configure = [this](platform::AppConfig& config) {
      config.version = testing::kRunningVersion;
      config.plugins["updater"] = {{"endpoints", {server_.url("/pet/files/latest.json")}},
                                   {"pubkey", keys_.public_key_base64()},
                                   {"windows", {{"installMode", "passive"}}}};
    };
  }
  testing::LoopbackHttpServer server_;
  testing::MinisignKeyPair keys_;
};

TEST_F(CheckUpdateCommandTest, is_a_task_that_answers_up_to_date_or_the_updater_text) {
  make_app();
  ASSERT_TRUE(app->start().ok());
  server_.serve("/pet/files/latest.json", {200, "OK", R"({"version": "0.6.3", "url": "u", "signature": "s"})"});
  EXPECT_EQ(call("check_update_now"), testing::ok("\"已经是最新版啦\""));
  server_.serve("/pet/files/latest.json", {503, "Service Unavailable", ""});
  EXPECT_EQ(call("check_update_now"), testing::error("Could not fetch a valid release JSON from the remote"));
}

TEST_F(CheckUpdateCommandTest, without_updater_settings_fails_with_the_updaters_text) {
  configure = nullptr;
  make_app();
  ASSERT_TRUE(app->start().ok());
  EXPECT_EQ(call("check_update_now"), testing::error("本程序构建时没有给出更新地址"));
}

TEST_F(CheckUpdateCommandTest, the_loop_runs_as_a_task_that_shutdown_stops_before_its_first_check) {
  make_app();
  ASSERT_TRUE(app->start().ok());
  start_background_update_loop(*app);
  ASSERT_EQ(tasks.size(), 1u);
  auto* updates = app->try_state<BackgroundUpdates>();
  ASSERT_NE(updates, nullptr);
  updates->sleeper->stop();
  run_tasks();  // returns at once instead of sleeping 12 seconds
  EXPECT_TRUE(server_.requests().empty());
}

// A build without an update server: nothing checks in the background, and the update button
// still answers the updater's own text.
TEST_F(CheckUpdateCommandTest, without_an_endpoint_the_loop_does_not_start_and_the_check_answers_the_updaters_text) {
  const bool built_in_has_server = !config::updater_settings().endpoints.empty();
  struct Case {
    const char* name;
    bool built_in;  // this build's own settings: only when it was built without a server
    std::function<void(platform::AppConfig&)> configure;
  };
  const Case cases[] = {
      {"no updater settings", false, nullptr},
      {"the built-in settings", true,
       [](platform::AppConfig& config) { config.plugins = config::generated_context({}).plugins; }},
      {"an empty endpoint list", false, [this](platform::AppConfig& config) {
         config.plugins["updater"] = {{"endpoints", nlohmann::json::array()}, {"pubkey", keys_.public_key_base64()}};
       }},
  };
  for (const auto& c : cases) {
    if (c.built_in && built_in_has_server) continue;
    configure = c.configure;
    task_names.clear();
    make_app();
    ASSERT_TRUE(app->start().ok()) << c.name;
    start_background_update_loop(*app);
    EXPECT_TRUE(task_names.empty()) << c.name;
    EXPECT_EQ(call("check_update_now"), testing::error("本程序构建时没有给出更新地址")) << c.name;
  }
  EXPECT_TRUE(server_.requests().empty());
}

// Runs the loop on its own thread with a fake sleeper and scripted checks.
class UpdateLoopTest : public ::testing::Test {
 protected:
  ~UpdateLoopTest() override {
    sleeper_.stop();
    if (loop_.joinable()) loop_.join();
  }

  void start() {
    loop_ = std::thread([this] {
      background_update_loop(
          [this] {
            std::lock_guard lock(mutex_);
            checks_at_.push_back(sleeper_.now());
            sleeper_.advance(check_takes_);
            return next_result_;
          },
          sleeper_, [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
          });
    });
  }

  std::vector<Ms> checks() {
    std::lock_guard lock(mutex_);
    return checks_at_;
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  testing::FakeSleeper sleeper_;
  Ms check_takes_{0};
  std::optional<std::string> next_result_;
  std::mutex mutex_;
  std::vector<Ms> checks_at_;
  std::vector<std::string> lines_;
  std::thread loop_;
};

TEST_F(UpdateLoopTest, first_checks_12_seconds_after_start_then_six_hours_after_each_check_ends) {
  check_takes_ = 90s;
  start();
  EXPECT_EQ(sleeper_.next_deadline(), Ms(12s));
  sleeper_.advance(12s - 1ms);
  EXPECT_TRUE(checks().empty());
  sleeper_.advance(1ms);
  // The check took 90 s; the wait starts when it has ended.
  EXPECT_EQ(sleeper_.next_deadline(), Ms(12s + 90s + 21'600s));
  EXPECT_EQ(checks(), std::vector<Ms>{Ms(12s)});
  sleeper_.advance(21'600s);
  EXPECT_EQ(sleeper_.next_deadline(), Ms(12s + 2 * (90s + 21'600s)));
  EXPECT_EQ(checks(), (std::vector<Ms>{Ms(12s), Ms(12s + 90s + 21'600s)}));
}

TEST_F(UpdateLoopTest, a_failure_is_one_standard_error_line_and_is_not_retried_sooner) {
  next_result_ = "Could not fetch a valid release JSON from the remote";
  start();
  sleeper_.next_deadline();
  sleeper_.advance(12s);
  EXPECT_EQ(sleeper_.next_deadline(), Ms(12s + 21'600s));
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "[updater] background update failed: Could not fetch a valid release JSON from the remote"});
  EXPECT_EQ(checks().size(), 1u);
}

TEST_F(UpdateLoopTest, nothing_offered_writes_nothing) {
  start();
  sleeper_.next_deadline();
  sleeper_.advance(12s);
  sleeper_.next_deadline();
  sleeper_.advance(21'600s);
  sleeper_.next_deadline();
  EXPECT_EQ(checks().size(), 2u);
  EXPECT_TRUE(lines().empty());
}

TEST_F(UpdateLoopTest, stopping_before_12_seconds_makes_no_check) {
  start();
  sleeper_.next_deadline();
  sleeper_.advance(11s);
  sleeper_.stop();
  loop_.join();
  EXPECT_TRUE(checks().empty());
}

}  // namespace
}  // namespace ombrel::shell
