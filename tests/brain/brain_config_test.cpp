/*
 * Checks the brain configuration's file format in both directions: a table of texts goes through
 * parse_brain_config and must give an expected BrainConfig or be rejected, and configurations go
 * through brain_config_file_text and must match exact text, then survive being read back. Accepted
 * cases start from a default BrainConfig and change just the fields their text sets, so each
 * comparison also proves that absent keys keep their defaults.
 */
#include "brain/brain_config.h"

#include <gtest/gtest.h>

#include <limits>

#include "brain/brain_state.h"
#include "brain_fixture.h"

namespace ombrel::brain {
namespace {

using testing::kDefaultBrainFile;

// A plain function pointer takes a lambda without captures, which is enough here because the
// changes are constants.
BrainConfig with(void (*change)(BrainConfig&)) {
  BrainConfig config;
  change(config);
  return config;
}

TEST(BrainConfigFile, reads_known_keys_with_their_types_and_rejects_the_whole_file_on_any_fault) {
  struct Case {
    std::string text;
    std::optional<BrainConfig> want;  // none: rejected
  };
  // An unknown key is skipped whatever its value holds, but still counts as a duplicate: one
  // "colour" leaves the model readable, two cost the file. null is accepted for preferred_agent
  // and rejected for model and think.
  const Case cases[] = {
      {R"({"provider": "offline"})", with([](BrainConfig& c) { c.provider = "offline"; })},
      {" \t\r\n{}\n", BrainConfig{}},
      {R"({"provider": "agent", "preferred_agent": "codex", "onboarding_done": true, "base_url": "http://h/v1",
           "model": "m", "api_key": "k", "temperature": 1, "ollama_native": true, "think": true})",
       with([](BrainConfig& c) {
         // Assigned by position, so this list must follow BrainConfig's field order; swapping two
         // fields of the same type would still compile.
         c = {"agent", "codex", true, "http://h/v1", "m", "k", 1.0f, true, true};
       })},
      {R"({"preferred_agent": null, "ollama_native": false, "temperature": 0.25})",
       with([](BrainConfig& c) { c.ollama_native = false; c.temperature = 0.25f; })},
      {R"({"colour": [1, {"x": null}], "model": "qwen"})", with([](BrainConfig& c) { c.model = "qwen"; })},
      {R"({"temperature": 1e300})", with([](BrainConfig& c) { c.temperature = std::numeric_limits<float>::max(); })},
      // Faults: each costs the whole file.
      {R"({"model": null})", std::nullopt},
      {R"({"think": null})", std::nullopt},
      {R"({"onboarding_done": "yes"})", std::nullopt},
      {R"({"temperature": "0.7"})", std::nullopt},
      {R"({"preferred_agent": 3})", std::nullopt},
      {R"({"provider": "offline", "provider": "auto"})", std::nullopt},
      {R"({"colour": 1, "colour": 2})", std::nullopt},
      {R"({"provider": "offline",})", std::nullopt},
      {"\xEF\xBB\xBF{}", std::nullopt},
      {R"({"provider": "offline"} x)", std::nullopt},
      {R"({} {})", std::nullopt},
      {"", std::nullopt},
      {R"("offline")", std::nullopt},
      {"null", std::nullopt},
      {R"(["offline"])", std::nullopt},
      {"{\"model\": \"\xC3\x28\"}", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result<BrainConfig> got = parse_brain_config(c.text);
    if (c.want) {
      // Ends the test at the first wrongly rejected text, before *got is read without a value.
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.message();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got.ok()) << c.text;
    }
  }
}

TEST(BrainConfigFile, is_written_pretty_in_key_order_with_the_shortest_float_text) {
  EXPECT_EQ(brain_config_file_text(default_brain_config()), kDefaultBrainFile);
  // The key mixes characters that need escaping (quote, backslash, newline) with one outside
  // ASCII, which is written as plain UTF-8.
  const BrainConfig config{"agent", "claude-code", true, "u", "m", "k\"\\\n键", 1.0f, false, true};
  EXPECT_EQ(brain_config_file_text(config),
            "{\n  \"provider\": \"agent\",\n  \"preferred_agent\": \"claude-code\",\n  \"onboarding_done\": true,\n"
            "  \"base_url\": \"u\",\n  \"model\": \"m\",\n  \"api_key\": \"k\\\"\\\\\\n键\",\n"
            "  \"temperature\": 1.0,\n  \"ollama_native\": false,\n  \"think\": true\n}");
  // Compared exactly, not approximately: the short text for 0.35f must lead back to the same
  // float, and the largest float must not overflow on the way.
  for (float t : {0.7f, 0.35f, 1.0f, 2.0f, std::numeric_limits<float>::max()}) {
    BrainConfig c;
    c.temperature = t;
    const Result<BrainConfig> back = parse_brain_config(brain_config_file_text(c));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->temperature, t);
  }
}

}  // namespace
}  // namespace ombrel::brain
