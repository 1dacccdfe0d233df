#include "brain/endpoint_prompt.h"

#include <gtest/gtest.h>

namespace ombrel::brain {
namespace {

std::vector<MemoryItem> memories(int count) {
  std::vector<MemoryItem> out;
  for (int i = 1; i <= count; ++i) out.push_back({"m" + std::to_string(i), 0, "general"});
  return out;
}

std::vector<nlohmann::json> history(int count) {
  std::vector<nlohmann::json> out;
  for (int i = 1; i <= count; ++i) out.push_back({{"content", "h" + std::to_string(i)}, {"role", "user"}});
  return out;
}

TEST(EndpointPrompt, join_memories_keeps_the_newest_fifteen_in_stored_order) {
  EXPECT_EQ(join_memories({}), "");
  EXPECT_EQ(join_memories(memories(2)), "m1；m2");
  EXPECT_EQ(join_memories(memories(20)), "m6；m7；m8；m9；m10；m11；m12；m13；m14；m15；m16；m17；m18；m19；m20");
}

TEST(EndpointPrompt, local_prompt_is_the_persona_and_memories_only) {
  const PetContext pet{"豆豆", 0.7f, 0.35f, true};
  const std::string persona =
      "你是用户的桌面宠物“豆豆”，你的名字只能是“豆豆”。你温暖、活泼、会认真回答问题。只用简短自然的中文回答，通常一到两句。"
      "直接回答用户，不要复述、重复或改写用户刚说的话，不要扮演用户，不要输出“用户/助手”标签，不要输出 JSON 或思考过程。"
      "不知道时坦诚说不知道。";
  EXPECT_EQ(system_prompt(PromptKind::local_runtime, pet, {}), persona + "/no_think");
  EXPECT_EQ(system_prompt(PromptKind::local_runtime, pet, memories(2)),
            persona + "你记得关于用户的长期记忆：m1；m2\n/no_think");
}

TEST(EndpointPrompt, endpoint_prompt_has_five_lines_and_the_pet_state_with_one_decimal) {
  const std::string head =
      "你是用户的桌面宠物“豆豆”，必须记住自己的名字是“豆豆”。性格活泼粘人，中文回复，说话简短口语化（1-2 句）。\n"
      "输出格式（严格遵守）：先直接输出要对用户说的话（纯文本，不要 JSON、不要引号包裹）；说完后另起一行，输出一行元数据 JSON：\n"
      R"({"emotion":"idle|happy|sad|excited|thinking|sleepy|alert","actions":["wave|jump|celebrate|look_around|sleep|wake"],"memory":["值得长期记住的用户信息"]})"
      "\n"
      "emotion 必填且要符合内容；actions 至多 2 个、可省略；memory 仅当用户透露了值得长期记住的事（名字、喜好、约定、重要日期等）时才填，平时省略。\n";
  struct Case {
    PetContext pet;
    int memory_count;
    std::string last_line;
  };
  const Case cases[] = {
      // 0.35f lies just below 0.35.
      {{"豆豆", 0.7f, 0.35f, true}, 0, "当前宠物状态：心情 0.7，能量 0.3，刚被叫醒还有点迷糊。/no_think"},
      {{"豆豆", 0.8f, 1.0f, false}, 0, "当前宠物状态：心情 0.8，能量 1.0。/no_think"},
      {{"豆豆", 0.1f, 0.5f, false}, 1, "你记得关于用户的长期记忆：m1\n当前宠物状态：心情 0.1，能量 0.5。/no_think"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_prompt(PromptKind::endpoint, c.pet, memories(c.memory_count)), head + c.last_line);
  }
}

TEST(EndpointPrompt, messages_are_system_history_as_stored_and_the_user_text_unchanged) {
  const PetContext pet{"豆豆", 0.5f, 0.5f, false};
  std::vector<nlohmann::json> stored = history(11);
  stored.push_back(42);  // a hand-edited entry goes out as it is
  const nlohmann::json remote = endpoint_messages(PromptKind::endpoint, pet, {}, stored, "  你好 ");
  ASSERT_EQ(remote.size(), 14u);
  EXPECT_EQ(remote[0]["role"], "system");
  EXPECT_EQ(remote[1], stored[0]);
  EXPECT_EQ(remote[12], 42);
  EXPECT_EQ(remote[13].dump(), R"({"content":"  你好 ","role":"user"})");

  const nlohmann::json local = endpoint_messages(PromptKind::local_runtime, pet, {}, stored, "嗨");
  ASSERT_EQ(local.size(), 10u);
  EXPECT_EQ(local[0]["content"], system_prompt(PromptKind::local_runtime, pet, {}));
  EXPECT_EQ(local[1], stored[4]);
  EXPECT_EQ(local[8], 42);
  EXPECT_EQ(endpoint_messages(PromptKind::local_runtime, pet, {}, history(3), "嗨").size(), 5u);
}

}  // namespace
}  // namespace ombrel::brain
