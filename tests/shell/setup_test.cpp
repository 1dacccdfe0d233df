/*
 * Runs the start-up hook over a temporary per-user folder and checks what it leaves on disk, in
 * managed state, in the window's position and in the list of started tasks. Files are put in place
 * before the start, because the hook reads them then; later changes come from moves or from the
 * usage scan. The fake clock gives the time used in the names of rejected files, and the fake tick
 * clock paces the saving of the position. The McpConfigFile tests skip the app and call the
 * mcp.json functions directly.
 */
#include "shell/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "base/fake_sleeper.h"
#include "base/kept_aside.h"
#include "bridge/usage/usage_cursors.h"
#include "bridge/usage/usage_scan.h"
#include "pet/persisted.h"
#include "shell/mcp_config.h"
#include "shell/placement.h"
#include "shell/shell_fixture.h"
#include "shell/ui_config.h"
#include "shell/updates.h"
#include "shell/usage_scan_start.h"

namespace ombrel::shell {
namespace {

using testing::ok;

// The exact bytes of a first mcp.json, with no newline at the end.
constexpr const char* kDefaultMcp = "{\n  \"enabled\": true,\n  \"port\": 9420,\n  \"token\": \"\"\n}";

class Setup : public testing::ShellFixture {
 protected:
  // Returns the status instead of asserting, so that the test itself can stop on a failure. The
  // hook uses the fixture's clock, which lets a test work out time-based file names.
  Status start() {
    platform::AppHooks hooks;
    hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
    make_app(std::move(hooks));
    return app->start();
  }
  // Call it before start(); the hook does not look at the files again afterwards.
  void put(const char* name, std::string_view text) {
    ASSERT_TRUE(replace_file_atomically(app_dir() / name, text).ok());
  }
};

TEST_F(Setup, first_start_on_an_empty_folder) {
  ASSERT_TRUE(start().ok());
  struct stat info {};
  ASSERT_EQ(::stat(app_dir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_NE(file("petstate.json"), "<missing>");
  EXPECT_EQ(file("mcp.json"), kDefaultMcp);
  EXPECT_EQ(file("ui.json"), "<missing>");      // written at the first change only
  EXPECT_EQ(file("winpos.json"), "<missing>");  // written by moves only
  EXPECT_NE(app->try_state<pet::AppState>(), nullptr);
  EXPECT_NE(app->try_state<UiConfigState>(), nullptr);
  // The place used when none is stored. The rejected-files test expects the same numbers, so an
  // unreadable winpos.json counts as none.
  EXPECT_EQ(app->window_state("pet")->position, (platform::PhysicalPosition{1512, 734}));
  EXPECT_EQ(call("get_ui_config"), ok(ui_config_json(UiConfig{})));
  EXPECT_TRUE(events.empty());
}

TEST_F(Setup, the_update_loop_is_the_first_task_and_checks_nothing_at_once) {
  // make_app applies this while it builds the configuration, so it has to be set before start().
  configure = [](platform::AppConfig& config) {
    config.plugins["updater"] = {{"endpoints", {"https://updates.invalid/pet/files/latest.json"}}};
  };
  ASSERT_TRUE(start().ok());
  ASSERT_FALSE(task_names.empty());
  // Started tasks are only queued by the fixture, so the front name is the first task the hook
  // started and its body has not run.
  EXPECT_EQ(task_names.front(), "updater");
  EXPECT_NE(app->try_state<BackgroundUpdates>(), nullptr);
}

TEST_F(Setup, stored_settings_and_place_are_taken_up) {
  put("ui.json", R"({"scale":1.4})");
  put("winpos.json", "[100,200]");
  ASSERT_TRUE(start().ok());
  // Keys missing from the stored file take their defaults; only the scale comes from disk.
  EXPECT_EQ(call("get_ui_config"), ok(R"({"scale":1.4,"opacity":1.0,"always_on_top":true,"token_warn":500000})"));
  EXPECT_EQ(app->window_state("pet")->position, (platform::PhysicalPosition{100, 200}));
  EXPECT_EQ(file("ui.json"), R"({"scale":1.4})");  // read, never rewritten by start-up
}

TEST_F(Setup, a_moved_pet_is_saved_through_the_registered_handler) {
  ASSERT_TRUE(start().ok());
  // Position saves are paced by this clock. Moving it on by a whole interval first makes the next
  // move due for saving.
  ticks.advance(kWinposWriteInterval);
  ASSERT_TRUE(app->window("pet")->set_position({300, 400}).ok());
  // Lets the handler for the move finish before the file is read.
  app->run_until_idle();
  EXPECT_EQ(file("winpos.json"), "[300,400]");
}

TEST_F(Setup, fails_when_the_application_folder_cannot_be_made) {
  // HOME is a regular file, so nothing can be created under it.
  auto blocker = home.write("blocker", "x");
  platform::AppHooks hooks;
  hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
  platform::AppConfig config;
  config.identifier = "com.corvane.desktop";
  platform::PlatformOptions options;
  // The app is built by hand because make_app would put the home folder at the temporary folder,
  // where creation succeeds.
  options.folders = {blocker.string(), std::nullopt, std::nullopt};
  options.tick_clock = &ticks;
  platform::headless::HeadlessApp blocked(config, hooks, options, platform::headless::default_desktop());
  EXPECT_FALSE(blocked.start().ok());
  // The folder is needed before any state is managed, so a failed start leaves no pet state
  // behind.
  EXPECT_EQ(blocked.try_state<pet::AppState>(), nullptr);
}

TEST_F(Setup, a_wider_folder_is_narrowed_and_left_over_temporary_files_go) {
  const auto dir = home.make_folder(".local/share/com.corvane.desktop");
  // An explicit chmod gives 0755 whatever the umask was, so the narrowing to 0700 below is a real
  // change.
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
  // Each name is a dot, the name of a state file, another dot and six letters or digits.
  const char* left_over[] = {".petstate.json.Ab12Cd", ".ui.json.Zz9999", ".winpos.json.000000", ".mcp.json.q1W2e3",
                             ".skin.json.ABCDEF"};
  // Each of these misses the pattern in one way: a file that is not a state file, a suffix of five
  // characters instead of six, an ordinary file, and a copy kept aside from an earlier rejection.
  const char* kept[] = {".notes.txt.abcdef", ".ui.json.abcde", "photo.png", "ui.json.rejected-1700000000"};
  for (const char* name : left_over) home.write(dir.lexically_relative(home.path()) / name, "torn");
  for (const char* name : kept) home.write(dir.lexically_relative(home.path()) / name, "mine");
  ASSERT_TRUE(start().ok());
  struct stat info {};
  ASSERT_EQ(::stat(dir.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  for (const char* name : left_over) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
  for (const char* name : kept) EXPECT_EQ(file(name), "mine") << name;
}

TEST_F(Setup, rejected_state_files_are_kept_aside_with_one_line_each) {
  // One fault for each file: a trailing comma, three numbers where a place has two, and a port
  // above 65535.
  put("ui.json", R"({"scale":1.4,})");
  put("winpos.json", "[100,200,300]");
  put("mcp.json", R"({"token":"s3cret","port":70000})");
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(start().ok());
  const std::string said = ::testing::internal::GetCapturedStderr();
  // The suffix is the fixture clock's time at start-up.
  const std::string aside = ".rejected-" + std::to_string(clock.now());
  for (const std::string name : {"ui.json", "winpos.json", "mcp.json"}) {
    const auto path = (app_dir() / name).string();
    EXPECT_NE(said.find(path + " rejected ("), std::string::npos) << name << " in:\n" << said;
    EXPECT_NE(said.find("kept as " + path + aside), std::string::npos) << name;
  }
  // The copies hold the original bytes, so a user can still repair and restore them.
  EXPECT_EQ(file("ui.json" + aside), R"({"scale":1.4,})");
  EXPECT_EQ(file("winpos.json" + aside), "[100,200,300]");
  EXPECT_EQ(file("mcp.json" + aside), R"({"token":"s3cret","port":70000})");
  EXPECT_EQ(said.find("s3cret"), std::string::npos) << "the token is never shown";
  // Nothing is salvaged from a rejected file: the readable scale of 1.4 is dropped with the rest.
  EXPECT_EQ(call("get_ui_config"), ok(ui_config_json(UiConfig{})));
  EXPECT_EQ(app->window_state("pet")->position, (platform::PhysicalPosition{1512, 734}));
  EXPECT_EQ(file("mcp.json"), "<missing>") << "a file that was there is not rewritten at this start";
}

TEST_F(Setup, a_configuration_without_a_pet_window_starts_unplaced) {
  platform::AppHooks hooks;
  hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
  // A missing pet window is no error for the hook; it skips the placing and still prepares the
  // files.
  make_app(std::move(hooks), platform::headless::default_desktop(), /*with_pet_window=*/false);
  ASSERT_TRUE(app->start().ok());
  EXPECT_FALSE(app->window("pet"));
  EXPECT_EQ(file("mcp.json"), kDefaultMcp);
}

TEST_F(Setup, the_usage_scan_takes_its_baseline_and_books_what_the_logs_gain) {
  const std::string old_usage = R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":500}}}})" "\n";
  // The log exists before the start, so its 500 tokens belong to the baseline and must not be
  // booked.
  const auto log = home.write(".codex/sessions/2025/09/15/rollout-1.jsonl", old_usage);
  platform::AppHooks hooks;
  hooks.setup = [this](platform::App& a) { return app_setup(a, clock, PetTick::none); };
  make_app(std::move(hooks));
  auto sleeper = std::make_shared<ombrel::testing::FakeSleeper>();
  // make_app left a stopped sleeper here, which would end the scan at once. The swap has to come
  // after make_app and before the scan task runs.
  app->try_state<UsageScanSleeper>()->sleeper = sleeper;
  ASSERT_TRUE(app->start().ok());
  const auto named = std::find(task_names.begin(), task_names.end(), "usage-scan");
  ASSERT_NE(named, task_names.end());
  // The position in task_names fits tasks only while no task has been run, since run_tasks removes
  // bodies but not names; call() would therefore break this lookup. The loop blocks in its
  // sleeper, so it needs a thread of its own.
  std::thread task(tasks.at(static_cast<std::size_t>(named - task_names.begin())));

  // Waits until the loop goes to sleep, which means the baseline has been taken and its cursor
  // file can be read.
  EXPECT_EQ(sleeper->next_deadline(), Sleeper::Duration(bridge::kUsageScanPeriod));
  const auto cursors = bridge::parse_cursor_state(file(bridge::kUsageCursorsFile));
  ASSERT_TRUE(cursors.ok()) << file(bridge::kUsageCursorsFile);
  // The cursor stands at the end of the old line, so the next scan starts with what is appended.
  EXPECT_EQ(cursors->offsets.at(log.string()), old_usage.size());

  // The scan thread is asleep at this point, so the state can be changed from here. A threshold of
  // 1000 lies below the 1250 tokens added next.
  app->try_state<UiConfigState>()->config.token_warn = 1000;
  // The temporary stream closes at the end of this statement, so the line is on disk before the
  // scan is woken.
  std::ofstream(log, std::ios::app) << R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":1250}}}})" "\n";
  events.clear();
  sleeper->advance(bridge::kUsageScanPeriod);
  sleeper->next_deadline();  // the scan has run
  // Stopping and joining come before the events are read, because the scan thread appends to the
  // same unlocked vector.
  sleeper->stop();
  task.join();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, "pet-state");
  EXPECT_EQ(events[1], (std::pair<std::string, std::string>{"usage-changed", "null"}));
  // The total of 1250 is above the threshold of 1000, and the text shows it shortened to 1.2k.
  EXPECT_EQ(events[2], (std::pair<std::string, std::string>{
                           "pbp-command", R"({"emotion":"alert","local":true,"text":"今天已经用掉 1.2k token 咯，注意悠着点儿～","type":"say"})"}));
  // 1250 and not 1750: the 500 tokens from before the start are left out.
  EXPECT_EQ(app->try_state<pet::AppState>()->data.agent_stats.at("Codex").tokens, 1250u);
}

TEST(McpConfigFile, stored_settings_and_rejected_files) {
  const McpConfig defaults;
  constexpr std::uint64_t kNow = 1700000000;
  struct Case {
    const char* text;
    McpConfig expected;
    bool rejected = false;
  };
  // An object is read by key and an array by position, in the order enabled, port, token; what is
  // missing takes its default, so "[false]" keeps port 9420. Unknown keys are ignored. A port has
  // to be written as a whole number from 0 to 65535, which rejects 1e3 and 9500.0 despite their
  // whole values, and null does not count as missing.
  const Case cases[] = {
      {R"({"enabled":false})", {false, 9420, ""}},
      {R"({"port":9500})", {true, 9500, ""}},
      {R"({"token":"s3cret","port":0,"enabled":true,"extra":{"a":[1,2]}})", {true, 0, "s3cret"}},
      {R"({"port":65535})", {true, 65535, ""}},
      {"[false,1234,\"tok\"]", {false, 1234, "tok"}},
      {"[false]", {false, 9420, ""}},
      {"[]", defaults},
      {"  {}\r\n", defaults},
      // Rejected: every default, and the file kept aside, not rewritten.
      {R"({"port":70000})", defaults, true},
      {R"({"port":-1})", defaults, true},
      {R"({"port":1e3})", defaults, true},
      {R"({"port":9500.0})", defaults, true},
      {R"({"enabled":true,"enabled":false})", defaults, true},
      {R"({"enabled":null})", defaults, true},
      {R"({"enabled":"false"})", defaults, true},
      {R"({"token":7})", defaults, true},
      {R"({"port":9500} {})", defaults, true},
      {"[true,1,\"t\",4]", defaults, true},
      {"not json", defaults, true},
      {"", defaults, true},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the copies apart, as they would all get the same time
    // suffix.
    testing::TempFolder folder;
    auto path = folder.write("mcp.json", c.text);
    EXPECT_EQ(prepare_mcp_config(folder.path(), kNow), c.expected) << c.text;
    testing::expect_kept_aside_when_rejected(path, kNow, c.text, c.rejected);
    // The file was made 0644; it, or the copy kept aside, may hold a token.
    struct stat info {};
    ASSERT_EQ(::stat((c.rejected ? testing::kept_aside_path(path, kNow) : path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << c.text;
  }
}

TEST(McpConfigFile, a_missing_file_is_written_with_the_defaults_privately) {
  testing::TempFolder folder;
  EXPECT_EQ(prepare_mcp_config(folder.path(), 1700000000), McpConfig{});
  EXPECT_EQ(*read_regular_file(folder.path() / "mcp.json"), kDefaultMcp);
  struct stat info {};
  ASSERT_EQ(::stat((folder.path() / "mcp.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A quote in the token is escaped, so the written file remains valid JSON.
  EXPECT_EQ(mcp_config_file_text({false, 1, "a\"b"}), "{\n  \"enabled\": false,\n  \"port\": 1,\n  \"token\": \"a\\\"b\"\n}");
}

}  // namespace
}  // namespace ombrel::shell
