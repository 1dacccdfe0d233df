/*
 * Pins the text of ui.json, what is accepted when it is read, and how the settings commands act on
 * memory, file and page. The text tests call the reader and writer directly; the command tests go
 * through the dispatcher, with the settings state added by hand because no setup hook runs here.
 * Changing the look clamps the values, saves them and sends an event, while changing the token
 * threshold saves without one. A failed save does not fail the command, so the value in memory can
 * be ahead of the file.
 */
#include "shell/ui_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/kept_aside.h"
#include "shell/shell_fixture.h"

namespace ombrel::shell {
namespace {

using nlohmann::json;
using testing::ok;

// The indented form is for the file and has no newline at the end; replies and events use the
// one-line form.
constexpr const char* kDefaultFile =
    "{\n  \"scale\": 1.0,\n  \"opacity\": 1.0,\n  \"always_on_top\": true,\n  \"token_warn\": 500000\n}";

TEST(UiConfigFile, default_text_byte_for_byte) {
  EXPECT_EQ(ui_config_file_text(UiConfig{}), kDefaultFile);
  EXPECT_EQ(ui_config_json(UiConfig{}), R"({"scale":1.0,"opacity":1.0,"always_on_top":true,"token_warn":500000})");
  // Floats are written with their own shortest digits. Widened to double first, 0.6f would come
  // out as 0.6000000238418579.
  EXPECT_EQ(ui_config_json(UiConfig{0.6f, 0.3f, false, 0}),
            R"({"scale":0.6,"opacity":0.3,"always_on_top":false,"token_warn":0})");
}

TEST(UiConfigFile, reads_what_it_writes) {
  // The threshold here does not fit in 32 bits, so a narrower type anywhere on the way would show.
  UiConfig config{1.35f, 0.42f, false, 123456789012345ull};
  auto back = parse_ui_config(ui_config_file_text(config));
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(*back, config);
}

TEST(UiConfigFile, readable_files_and_rejected_ones) {
  const UiConfig defaults;
  constexpr std::uint64_t kNow = 1700000000;
  struct Case {
    const char* text;
    UiConfig expected;
    bool rejected = false;
  };
  // An array fills the fields in the order scale, opacity, always_on_top, token_warn and may stop
  // early, but a fifth value rejects it. One bad field rejects the whole file: the good scale of
  // 1.4 beside it is lost too. A repeated key, a null and a leading byte order mark are also
  // refused.
  const Case cases[] = {
      {R"({"scale":1.4})", {1.4f, 1.0f, true, 500000}},
      {R"({"scale":5})", {5.0f, 1.0f, true, 500000}},  // taken as it is, not clamped
      {R"({"token_warn":0,"other":[1,{"x":null}]})", {1.0f, 1.0f, true, 0}},
      {" \t\r\n{\"opacity\":0.5}\n", {1.0f, 0.5f, true, 500000}},
      {"[1.2,0.5]", {1.2f, 0.5f, true, 500000}},
      {"[]", defaults},
      // Rejected: all four defaults, and the file kept aside.
      {R"({"scale":1.4,"token_warn":-1})", defaults, true},
      {R"({"scale":1.4,"token_warn":1.5})", defaults, true},
      {R"({"scale":1.4,"opacity":"0.5"})", defaults, true},
      {R"({"scale":1.4,"always_on_top":1})", defaults, true},
      {R"({"scale":1.4,"scale":1.5})", defaults, true},
      {R"({"scale":1.4} x)", defaults, true},
      {R"({"scale":1.4,"opacity":null})", defaults, true},
      {"[1.2,0.5,true,1,2]", defaults, true},
      {"\xEF\xBB\xBF{\"scale\":1.4}", defaults, true},
      {"7", defaults, true},
      {"", defaults, true},
  };
  for (const auto& c : cases) {
    testing::TempFolder folder;
    auto path = folder.write("ui.json", c.text);
    EXPECT_EQ(load_ui_config(path, kNow), c.expected) << c.text;
    testing::expect_kept_aside_when_rejected(path, kNow, c.text, c.rejected);
  }
  testing::TempFolder empty;
  // A missing file is not a rejected one: it gives the defaults and, unlike mcp.json, nothing is
  // written.
  EXPECT_EQ(load_ui_config(empty.path() / "missing.json", kNow), defaults);
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

TEST(UiConfigFile, a_number_beyond_the_float_range_stays_finite) {
  // The largest float is about 3.4e38. An infinity could not be written as a JSON number, so the
  // next save would produce a file the reader rejects.
  UiConfig loaded = *parse_ui_config(R"({"scale":1e39})");
  EXPECT_TRUE(std::isfinite(loaded.scale));
  EXPECT_TRUE(parse_ui_config(ui_config_file_text(loaded)).ok());
}

class UiConfigCommands : public testing::ShellFixture {
 protected:
  void SetUp() override {
    make_app();
    ASSERT_TRUE(app->start().ok());
    // The settings commands need this state, which the setup hook would otherwise provide.
    app->manage(std::make_unique<UiConfigState>());
  }
};

TEST_F(UiConfigCommands, set_ui_config_clamps_saves_and_announces) {
  EXPECT_EQ(call("get_ui_config"), ok(ui_config_json(UiConfig{})));
  EXPECT_EQ(file("ui.json"), "<missing>");
  // Both numbers are out of range: 2.5 comes down to 1.8 and 0.1 goes up to 0.3. The page's key is
  // alwaysOnTop, while the stored key is always_on_top.
  EXPECT_EQ(call("set_ui_config", json{{"scale", 2.5}, {"opacity", 0.1}, {"alwaysOnTop", false}}), ok("null"));
  const char* stored = R"({"scale":1.8,"opacity":0.3,"always_on_top":false,"token_warn":500000})";
  EXPECT_EQ(call("get_ui_config"), ok(stored));
  EXPECT_EQ(file("ui.json"),
            "{\n  \"scale\": 1.8,\n  \"opacity\": 0.3,\n  \"always_on_top\": false,\n  \"token_warn\": 500000\n}");
  ASSERT_EQ(events.size(), 1u);
  // The page is told the clamped values, not the ones it asked for.
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"ui-config", stored}));

  // The lower end of the scale: 0.2 becomes 0.6, while an opacity of 0.75 is within range and
  // stays.
  EXPECT_EQ(call("set_ui_config", json{{"scale", 0.2}, {"opacity", 0.75}, {"alwaysOnTop", true}}), ok("null"));
  EXPECT_EQ(call("get_ui_config"), ok(R"({"scale":0.6,"opacity":0.75,"always_on_top":true,"token_warn":500000})"));
}

TEST_F(UiConfigCommands, set_token_warn_keeps_the_rest_and_sends_no_event) {
  // Values other than the defaults, so that a threshold change that reset them would be noticed.
  ASSERT_EQ(call("set_ui_config", json{{"scale", 1.2}, {"opacity", 0.8}, {"alwaysOnTop", false}}), ok("null"));
  // The command above has sent its own event, which must not be counted below.
  events.clear();
  EXPECT_EQ(call("set_token_warn", json{{"value", 0}}), ok("null"));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(call("get_ui_config"), ok(R"({"scale":1.2,"opacity":0.8,"always_on_top":false,"token_warn":0})"));
  EXPECT_EQ(file("ui.json"),
            "{\n  \"scale\": 1.2,\n  \"opacity\": 0.8,\n  \"always_on_top\": false,\n  \"token_warn\": 0\n}");
  EXPECT_EQ(token_warn_threshold(*app), 0u);
  // set_ui_config keeps the threshold.
  ASSERT_EQ(call("set_token_warn", json{{"value", 42}}), ok("null"));
  // Whole numbers are accepted for the scale and the opacity.
  ASSERT_EQ(call("set_ui_config", json{{"scale", 1}, {"opacity", 1}, {"alwaysOnTop", true}}), ok("null"));
  EXPECT_EQ(token_warn_threshold(*app), 42u);
}

TEST_F(UiConfigCommands, a_failing_save_keeps_the_answers_and_is_told_when_it_starts_and_ends) {
  // A folder in the file's place makes every save fail, also for root.
  std::filesystem::create_directories(app_dir() / "ui.json" / "in-the-way");
  const std::string path = (app_dir() / "ui.json").string();
  ::testing::internal::CaptureStderr();
  // Two saves fail in a row, but only the first one writes a line; the second finds the failure
  // already reported.
  EXPECT_EQ(call("set_token_warn", json{{"value", 7}}), ok("null"));
  EXPECT_EQ(call("set_token_warn", json{{"value", 8}}), ok("null"));
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind(path + " cannot be saved (", 0), 0u) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(token_warn_threshold(*app), 8u) << "the value in memory stays";

  // With the folder out of the way the next save works, and that is also told once.
  std::filesystem::remove_all(app_dir() / "ui.json");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("set_token_warn", json{{"value", 9}}), ok("null"));
  said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, path + " saved again\n");
  EXPECT_NE(file("ui.json").find("\"token_warn\": 9"), std::string::npos);
}

TEST_F(UiConfigCommands, without_a_pet_window_no_event_is_sent) {
  // Replaces the app that SetUp built. The settings state went with the old app, so it has to be
  // added again.
  make_app({}, platform::headless::default_desktop(), /*with_pet_window=*/false);
  ASSERT_TRUE(app->start().ok());
  app->manage(std::make_unique<UiConfigState>());
  // Gives the command a window to come from, since the configuration has none.
  ASSERT_TRUE(app->create_window([] {
    platform::WindowOptions settings;
    settings.label = "settings";
    return settings;
  }()).ok());
  EXPECT_EQ(call("set_ui_config", json{{"scale", 1}, {"opacity", 1}, {"alwaysOnTop", true}}, "settings"), ok("null"));
  // The event depends on the pet window; the settings window being open does not bring it about,
  // and the save happens anyway.
  EXPECT_TRUE(events.empty());
  EXPECT_NE(file("ui.json"), "<missing>");
}

TEST(UiConfigThreshold, is_zero_when_the_settings_are_not_managed) {
  testing::TempFolder folder;
  platform::PlatformOptions options;
  options.folders = {folder.path().string(), {}, {}};
  // A bare app with no managed state: the threshold falls back to zero instead of failing.
  platform::headless::HeadlessApp app({}, {}, options, platform::headless::default_desktop());
  EXPECT_EQ(token_warn_threshold(app), 0u);
}

}  // namespace
}  // namespace ombrel::shell
