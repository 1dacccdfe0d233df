// The skin and clip commands and the window permissions, through the dispatcher: argument
// reading, folder resolution, refusals.
// Their bodies are covered over temporary folders in tests/config.
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/strict_json.h"
#include "shell/shell_fixture.h"

namespace ombrel::testing {
namespace {

// Starts the app without a setup hook, so no start-up code prepares the per-user folder and the
// tests write what they need into it.
class SkinCommands : public ShellFixture {
 protected:
  void SetUp() override {
    make_app();
    ASSERT_TRUE(app->start().ok());
  }
};

TEST_F(SkinCommands, skin_and_model_commands_read_the_per_user_folder) {
  // Without a skin.json the answer is the built-in skin, and a missing model is a null value, not
  // an error.
  EXPECT_EQ(call("load_skin"), ok(R"({"builtin":"dog"})"));
  EXPECT_EQ(call("load_model"), ok("null"));
  // The app is already running when these files appear; the commands read the folder at each call,
  // so no restart is needed.
  home.write(".local/share/com.corvane.desktop/skin.json", R"({"selected":"mine"})");
  home.write(".local/share/com.corvane.desktop/skins/mine/pet.riv", "R");
  EXPECT_EQ(call("load_skin"),
            ok(R"({"manifest":null,"riv_base64":")" + base64_encode("R") + R"(","skin_id":"mine"})"));

  const std::string draft_path = (app_dir() / "skins/mine/draft-manifest.json").string();
  // The reply is the path of the written file. The JSON library keeps object keys sorted, so "a"
  // comes first in the file although "b" was given first.
  EXPECT_EQ(call("save_skin_draft", nlohmann::json{{"skinId", "mine"}, {"draft", {{"b", 1}, {"a", nullptr}}}}),
            ok(nlohmann::json(draft_path).dump()));
  EXPECT_EQ(file("skins/mine/draft-manifest.json"), "{\n  \"a\": null,\n  \"b\": 1\n}");
  // A null draft counts as given, so the refusal is about the folder, which a save does not
  // create.
  EXPECT_EQ(call("save_skin_draft", nlohmann::json{{"skinId", "none"}, {"draft", nullptr}}), error("皮肤文件夹不存在"));
}

TEST_F(SkinCommands, clip_commands_read_the_per_user_anim_folder) {
  EXPECT_EQ(call("load_anim", nlohmann::json{{"name", "idle"}}), error("找不到片段 idle"));
  home.write(".local/share/com.corvane.desktop/anim/idle.mp4", "I");
  // The extension matches in either case and is cut from the listed name.
  home.write(".local/share/com.corvane.desktop/anim/walk.MP4", "W");
  EXPECT_EQ(call("list_anims"), ok(R"(["idle","walk"])"));
  EXPECT_EQ(call("load_anim", nlohmann::json{{"name", "idle"}}), ok(nlohmann::json(base64_encode("I")).dump()));
  // A name that leads out of the folder is refused as a name, with another text than a clip that
  // is not found.
  EXPECT_EQ(call("load_anim", nlohmann::json{{"name", "../idle"}}), error("非法片段名"));
}

TEST_F(SkinCommands, missing_or_mistyped_arguments_fail_before_the_body_runs) {
  // With the folder in place a save could succeed, so the missing draft at the end shows that the
  // body never ran.
  home.make_folder(".local/share/com.corvane.desktop/skins/mine");
  const nlohmann::json cases[][2] = {
      {"save_skin_draft", nlohmann::json{{"draft", 1}}},
      {"save_skin_draft", nlohmann::json{{"skinId", 7}, {"draft", 1}}},
      {"save_skin_draft", nlohmann::json{{"skinId", "mine"}}},
      {"load_anim", nlohmann::json::object()},
      {"load_anim", nlohmann::json{{"name", nullptr}}},
  };
  for (const auto& [command, args] : cases) {
    const Answer answer = call(command.get<std::string>(), args);
    EXPECT_FALSE(answer.ok) << command << " " << args;
    // Only the shared part of the text is checked, since the rest differs with the argument at
    // fault.
    EXPECT_NE(answer.json.find("invalid args"), std::string::npos) << answer;
  }
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "skins/mine/draft-manifest.json"));
}

TEST_F(SkinCommands, a_latin1_file_name_fails_the_skin_with_valid_utf8) {
  // "caf\xE9.riv" is taken as the skin's Rive file; a folder cannot be read as one, and the
  // failure names it.
  home.write(".local/share/com.corvane.desktop/skin.json", R"({"selected":"latin"})");
  home.make_folder(".local/share/com.corvane.desktop/skins/latin/caf\xE9.riv");
  // A lone E9 byte is not valid UTF-8 and cannot stand in a JSON reply, so the message shows the
  // replacement character in its place.
  const std::string named = (app_dir() / "skins/latin/caf\uFFFD.riv").string();
  EXPECT_EQ(call("load_skin"), error("读取 riv 失败：" + named + " is not a regular file"));
}

TEST_F(SkinCommands, a_draft_nested_past_the_reader_limit_fails_before_anything_is_written) {
  home.make_folder(".local/share/com.corvane.desktop/skins/mine");
  // Depth 1 is an empty array and each turn wraps it once more, so nested(3) gives [[[]]].
  auto nested = [](int depth) {
    nlohmann::json value = nlohmann::json::array();
    for (int i = 1; i < depth; ++i) value = nlohmann::json::array({std::move(value)});
    return value;
  };
  EXPECT_EQ(call("save_skin_draft", nlohmann::json{{"skinId", "mine"}, {"draft", nested(kMaxJsonDepth + 1)}}),
            error("invalid args `draft` for command `save_skin_draft`: nesting deeper than 128 levels"));
  EXPECT_FALSE(std::filesystem::exists(app_dir() / "skins/mine/draft-manifest.json"));
  // Exactly 128 levels still pass. The argument object around the draft is not counted, or this
  // call would be at 129.
  EXPECT_TRUE(call("save_skin_draft", nlohmann::json{{"skinId", "mine"}, {"draft", nested(kMaxJsonDepth)}}).ok);
}

using WindowPermissions = SkinCommands;

TEST_F(WindowPermissions, shell_operations_outside_the_windows_grants_are_refused) {
  platform::WindowOptions other;
  other.label = "other";
  other.page = "index.html";
  ASSERT_TRUE(app->create_window(other).ok());
  // Even "pet", which has grants, is refused what lies outside them; the second window lacks
  // listen as well.
  EXPECT_EQ(call("plugin:window|minimize"), error("Command plugin:window|minimize not allowed by ACL"));
  EXPECT_EQ(call("plugin:autostart|enable", nlohmann::json::object(), "pet"),
            error("Command plugin:autostart|enable not allowed by ACL"));
  // For "pet" this key gets "not found" instead, because there the permission test passes and the
  // lookup fails.
  EXPECT_EQ(call("plugin:event|listen", nlohmann::json::object(), "other"),
            error("Command plugin:event|listen not allowed by ACL"));
  // The program's own commands never meet the test, from any window.
  EXPECT_EQ(call("load_model", nlohmann::json::object(), "other"), ok("null"));
}

}  // namespace
}  // namespace ombrel::testing
