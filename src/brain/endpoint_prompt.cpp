/*
 * Builds the message list for one chat turn: endpoint_messages puts the system prompt first, then
 * the stored history, then the new user text. PromptKind decides both which prompt is used and how
 * far back the history reaches. The functions keep no state and work only on their arguments.
 */
#include "brain/endpoint_prompt.h"

#include <cstdio>

namespace ombrel::brain {
namespace {

// Without memories the heading is left out too, so the model never sees an empty memory list.
std::string memory_block(const std::vector<MemoryItem>& memories) {
  const std::string joined = join_memories(memories);
  return joined.empty() ? std::string() : "你记得关于用户的长期记忆：" + joined + "\n";
}

nlohmann::json message(const char* role, const std::string& content) {
  return nlohmann::json{{"content", content}, {"role", role}};
}

std::string local_prompt(const PetContext& pet, const std::vector<MemoryItem>& memories) {
  return "你是用户的桌面宠物“" + pet.name + "”，你的名字只能是“" + pet.name +
         "”。你温暖、活泼、会认真回答问题。只用简短自然的中文回答，通常一到两句。"
         "直接回答用户，不要复述、重复或改写用户刚说的话，不要扮演用户，不要输出“用户/助手”标签，"
         "不要输出 JSON 或思考过程。不知道时坦诚说不知道。" +
         memory_block(memories) + "/no_think";
}

// The model is told to speak first and put the metadata line last, so the spoken text can be shown
// while the answer streams.
std::string endpoint_prompt(const PetContext& pet, const std::vector<MemoryItem>& memories) {
  return "你是用户的桌面宠物“" + pet.name + "”，必须记住自己的名字是“" + pet.name +
         "”。性格活泼粘人，中文回复，说话简短口语化（1-2 句）。\n"
         "输出格式（严格遵守）：先直接输出要对用户说的话（纯文本，不要 JSON、不要引号包裹）；"
         "说完后另起一行，输出一行元数据 JSON：\n" +
         std::string(kReplyMetadataLine) + "\n"
         "emotion 必填且要符合内容；actions 至多 2 个、可省略；memory 仅当用户透露了值得长期记住的事"
         "（名字、喜好、约定、重要日期等）时才填，平时省略。\n" +
         memory_block(memories) + "当前宠物状态：心情 " + one_decimal(pet.mood) + "，能量 " + one_decimal(pet.energy) +
         (pet.dozing ? "，刚被叫醒还有点迷糊" : "") + "。/no_think";
}

}  // namespace

std::string one_decimal(float value) {
  // Even the largest float needs only 39 digits, a sign, the point and one decimal, so 64 bytes
  // hold any value.
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

std::string join_memories(const std::vector<MemoryItem>& memories) {
  // The size test comes first because the subtraction is unsigned and would wrap. With 18
  // memories, first is 3 and entries 3 to 17 are joined.
  const std::size_t first = memories.size() > kPromptMemories ? memories.size() - kPromptMemories : 0;
  std::string joined;
  for (std::size_t i = first; i < memories.size(); ++i) {
    // Compared with first, not 0, or a shortened list would begin with a separator.
    if (i > first) joined += "；";
    joined += memories[i].content;
  }
  return joined;
}

std::string system_prompt(PromptKind kind, const PetContext& pet, const std::vector<MemoryItem>& memories) {
  return kind == PromptKind::local_runtime ? local_prompt(pet, memories) : endpoint_prompt(pet, memories);
}

nlohmann::json endpoint_messages(PromptKind kind, const PetContext& pet, const std::vector<MemoryItem>& memories,
                                 const std::vector<nlohmann::json>& history, const std::string& user_text) {
  nlohmann::json messages = nlohmann::json::array();
  messages.push_back(message("system", system_prompt(kind, pet, memories)));
  const bool local = kind == PromptKind::local_runtime;
  // Only the local runtime's history is cut: 11 stored messages start at index 3, while an
  // endpoint gets all 11.
  const std::size_t first =
      local && history.size() > kLocalHistoryMessages ? history.size() - kLocalHistoryMessages : 0;
  for (std::size_t i = first; i < history.size(); ++i) messages.push_back(history[i]);
  messages.push_back(message("user", user_text));
  return messages;
}

}  // namespace ombrel::brain
