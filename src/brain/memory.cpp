/*
 * Turns the outcome of a chat turn into two bounded lists, each kept oldest first and written to
 * its own file after a change. record_exchange is the entry for a finished reply: its memories
 * pass through add_memories, then both sides of the exchange join the history. Both lists live in
 * BrainState, so the brain lock must be held throughout; remember takes it for callers that do not
 * have it.
 */
#include "brain/memory.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/json_sort.h"
#include "base/json_write.h"
#include "base/mutex.h"
#include "base/strict_json.h"
#include "base/text.h"

namespace ombrel::brain {

namespace {

struct KeywordGroup {
  std::string_view category;
  std::vector<std::string_view> keywords;
};

// The order of the groups decides ties: "每天喝咖啡，我喜欢" holds a habit and a preference keyword and is
// filed under preference, which comes first.
const std::array<KeywordGroup, 5>& keyword_groups() {
  static const std::array<KeywordGroup, 5> groups = {{
      {"project", {"项目", "功能", "bug", "Bug", "BUG", "代码", "上线", "部署", "写完", "实现", "接口", "报错", "编译",
                   "需求", "版本"}},
      {"preference", {"喜欢", "最爱", "讨厌", "偏好", "口味", "不喜欢", "爱吃", "爱喝"}},
      {"habit", {"每天", "习惯", "总是", "经常", "熬夜", "晚睡", "早起", "作息", "早睡"}},
      {"promise", {"约定", "说好", "答应", "记得", "下次", "计划", "打算", "目标", "一定"}},
      {"emotion", {"开心", "难过", "累", "压力", "烦", "加油", "辛苦", "焦虑", "emo", "崩溃"}},
  }};
  return groups;
}

template <class T>
void keep_newest(std::vector<T>& list, std::size_t limit) {
  // Drops from the front, where the oldest entries are: 14 entries with a limit of 12 lose the
  // first two. The size check keeps the subtraction from reaching before begin().
  if (list.size() > limit) list.erase(list.begin(), list.end() - static_cast<std::ptrdiff_t>(limit));
}

void save_memories(BrainState& state) {
  (void)save_brain_file(state.data_dir / kMemoriesFile, memories_file_text(state.memories), state.rejected_memories,
                        state.clock->now(), "the memories since start-up replace it");
}

}  // namespace


std::string memory_category(std::string_view text) {
  for (const KeywordGroup& group : keyword_groups()) {
    for (std::string_view keyword : group.keywords)
      if (text.find(keyword) != std::string_view::npos) return std::string(group.category);
  }
  return "general";
}

void add_memories(BrainState& state, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    const std::string_view content = trim_white_space(text);
    // The limit counts characters, not bytes, and a longer text is dropped whole rather than cut.
    if (content.empty() || count_code_points(content) > kMaxMemoryChars) continue;
    // Compares the trimmed text exactly. Entries added earlier in this loop count too, so a text
    // given twice in one call is stored once; a known one keeps its old time and place.
    const bool known = std::any_of(state.memories.begin(), state.memories.end(),
                                   [&](const MemoryItem& m) { return m.content == content; });
    if (known) continue;
    state.memories.push_back({std::string(content), state.clock->now(), memory_category(content)});
  }
  // Trimming after the loop lets the list pass the limit for a moment, but what is saved is within
  // it.
  keep_newest(state.memories, kMaxMemories);
  save_memories(state);
}

void remember(SharedBrainState& brain, const std::vector<std::string>& texts) {
  MutexLock lock(brain.mutex);
  add_memories(brain.state, texts);
}

void record_exchange(BrainState& state, const std::string& user_text, const BrainReply& reply) {
  // An absent list skips the memories file altogether; a list that is present, even an empty one,
  // rewrites it.
  if (reply.memory) add_memories(state, *reply.memory);
  // Each entry goes into every later prompt, Hermes's single argument included.
  const auto bounded = [](std::string_view text) { return std::string(cut_to_bytes(text, kMaxHistoryEntryBytes)); };
  state.history.push_back(nlohmann::json{{"role", "user"}, {"content", bounded(user_text)}});
  // A reply without words is stored as an empty text, so each exchange adds exactly two entries
  // and a full history drops two.
  state.history.push_back(nlohmann::json{{"role", "assistant"}, {"content", bounded(reply.say.value_or(""))}});
  keep_newest(state.history, kMaxHistory);
  save_history(state);
}

void save_history(BrainState& state) {
  (void)save_brain_file(state.data_dir / kHistoryFile, history_file_text(state.history), state.rejected_history,
                        state.clock->now(), "the conversation since start-up replaces it");
}

}  // namespace ombrel::brain
