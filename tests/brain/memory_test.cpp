/*
 * Checks the life of memories and chat history: filing a text under a category, adding it to the
 * state, writing both lists to disk and reading them back. The fixture starts from a state loaded
 * out of a test folder, and each addition changes that state and its file together, so tests
 * compare the two. The parsers are also tested alone, because memories are held to a strict shape
 * while history accepts any JSON values in its array.
 */
#include "brain/memory.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "brain_fixture.h"

namespace ombrel::brain {
namespace {

// Counts units, not bytes: 500 times "字" is 500 characters but 1500 bytes in UTF-8.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

class Memory : public testing::BrainFixture {
 protected:
  BrainState state = load();
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const MemoryItem& m : state.memories) out.push_back(m.content);
    return out;
  }
};

// Several texts hold keywords of two groups, which fixes the order of the checks: project before
// preference ("喜欢写代码"), preference before habit ("喜欢熬夜"), habit before promise ("说好了每天见").
// Matching is by exact spelling, so "BUG" is found but "BuG" falls through to general, the
// category for texts without a keyword.
TEST(MemoryCategory, the_first_group_with_a_keyword_wins_and_case_counts) {
  const struct {
    const char* text;
    const char* category;
  } cases[] = {
      {"明天要上线新功能", "project"},
      {"喜欢写代码", "project"},
      {"在 debug 呢", "project"},
      {"BUG 又来了", "project"},
      {"一个 BuG", "general"},
      {"最爱喝奶茶", "preference"},
      {"不喜欢香菜", "preference"},
      {"每天早起跑步", "habit"},
      {"喜欢熬夜", "preference"},
      {"下次一起去", "promise"},
      {"说好了每天见", "habit"},
      {"今天好累", "emotion"},
      {"有点 emo", "emotion"},
      {"EMO", "general"},
      {"住在上海", "general"},
  };
  for (const auto& c : cases) EXPECT_EQ(memory_category(c.text), c.category) << c.text;
}

// Trimming, which also strips the ideographic space U+3000, comes before the test for duplicates.
// That is why "我喜欢猫 " counts as known, and why texts of blanks alone leave no entry. Of the seven
// texts two remain.
TEST_F(Memory, added_texts_are_trimmed_filed_and_kept_once) {
  add_memories(state, {"  \u3000明天要上线 \n", "", " \t ", "明天要上线", "我喜欢猫", "我喜欢猫", "我喜欢猫 "});
  ASSERT_EQ(state.memories.size(), 2u);
  EXPECT_EQ(state.memories[0], (MemoryItem{"明天要上线", clock.now(), "project"}));
  EXPECT_EQ(state.memories[1], (MemoryItem{"我喜欢猫", clock.now(), "preference"}));
  // Compared byte for byte: two-space indentation, the keys in the order content, ts, category,
  // and no newline at the end.
  EXPECT_EQ(file("memories.json"),
            "[\n  {\n    \"content\": \"明天要上线\",\n    \"ts\": " + std::to_string(clock.now()) +
                ",\n    \"category\": \"project\"\n  },\n  {\n    \"content\": \"我喜欢猫\",\n    \"ts\": " +
                std::to_string(clock.now()) + ",\n    \"category\": \"preference\"\n  }\n]");
  // Readable and writable by the owner only, as memories hold personal remarks.
  EXPECT_EQ(mode("memories.json"), 0600u);
  add_memories(state, {"我喜欢猫", "Ich mag Katzen"});  // case and all: "我喜欢猫" is known
  EXPECT_EQ(contents(), (std::vector<std::string>{"明天要上线", "我喜欢猫", "Ich mag Katzen"}));
}

// The limit counts code points after trimming. The 501 characters are dropped whole rather than
// shortened, while the 502 with blanks around them shrink to 500 and are kept.
TEST_F(Memory, a_memory_holds_at_most_500_characters) {
  add_memories(state, {repeat("字", 500), repeat("字", 501), " " + repeat("a", 500) + " "});
  ASSERT_EQ(state.memories.size(), 2u);
  EXPECT_EQ(count_code_points(state.memories[0].content), 500u);
  EXPECT_EQ(state.memories[1].content, repeat("a", 500));
}

TEST_F(Memory, the_newest_200_are_kept_and_an_empty_call_still_writes) {
  add_memories(state, {});
  EXPECT_EQ(file("memories.json"), "[]");
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) texts.push_back("m" + std::to_string(i));
  add_memories(state, texts);
  EXPECT_EQ(state.memories.size(), 200u);
  // The 201st entry pushes out the oldest, so the list now runs from m1 to m200.
  add_memories(state, {"m200"});
  ASSERT_EQ(state.memories.size(), 200u);
  EXPECT_EQ(state.memories.front().content, "m1");
  EXPECT_EQ(state.memories.back().content, "m200");
}

// Loading does not enforce the limit of 200; only an addition does. Known texts are looked up in
// the full list before the cut: m3 is found among the 250, nothing is appended, and m50 to m249
// remain. Were the cut made first, m3 would be gone, get added again and push out m50.
TEST_F(Memory, a_longer_list_from_the_file_is_cut_by_the_next_addition) {
  std::vector<MemoryItem> stored;
  for (int i = 0; i < 250; ++i) stored.push_back({"m" + std::to_string(i), 7, "general"});
  put("memories.json", memories_file_text(stored));
  state = load();
  EXPECT_EQ(state.memories.size(), 250u);
  add_memories(state, {"m3"});  // known: adds nothing, still cuts
  ASSERT_EQ(state.memories.size(), 200u);
  EXPECT_EQ(state.memories.front().content, "m50");
  EXPECT_EQ(*parse_memories(file("memories.json")), state.memories);
}

// A missing category reads as an empty one and unknown keys are ignored. Anything else amiss, such
// as a repeated key, a negative or fractional ts, or text after the array, fails the whole parse,
// so no partial list is returned.
TEST(MemoriesFile, one_faulty_element_empties_the_list) {
  const struct {
    std::string text;
    std::optional<std::vector<MemoryItem>> want;
  } cases[] = {
      {"[]", std::vector<MemoryItem>{}},
      {R"([{"content":"a","ts":1,"category":"habit","x":[1]},{"ts":2,"content":"b"}])",
       std::vector<MemoryItem>{{"a", 1, "habit"}, {"b", 2, ""}}},
      {R"([{"content":"a","ts":1},{"content":"b"}])", std::nullopt},
      {R"([{"content":"a","ts":1},{"content":"b","ts":-1}])", std::nullopt},
      {R"([{"content":"a","ts":1},{"content":"b","ts":1.5}])", std::nullopt},
      {R"([{"content":"a","ts":1},{"content":null,"ts":1}])", std::nullopt},
      {R"([{"content":"a","ts":1},{"content":"b","ts":1,"category":null}])", std::nullopt},
      {R"([{"content":"a","ts":1},["b",1]])", std::nullopt},
      {R"([{"content":"a","ts":1,"ts":2}])", std::nullopt},
      {R"({"content":"a","ts":1})", std::nullopt},
      {R"([{"content":"a","ts":1}] [])", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_memories(c.text);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.message();
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got.ok()) << c.text;
    }
  }
}

// Unlike in the memories file, a repeated key is accepted here and its last value wins. Object
// keys come out sorted at every depth, while array elements keep their places. A byte order mark,
// invalid UTF-8 and empty text are rejected.
TEST(HistoryFile, keeps_values_of_any_kind_and_writes_them_compact_in_byte_order) {
  const struct {
    std::string text;
    std::optional<std::string> written;  // none: rejected
  } cases[] = {
      {"[]", "[]"},
      {R"([ {"role": "user", "content": "你好"}, 3, "x", null, [true, {"b": 1, "a": 2}], {"a": 1, "a": 2} ])",
       R"([{"content":"你好","role":"user"},3,"x",null,[true,{"a":2,"b":1}],{"a":2}])"},
      {R"({"role":"user"})", std::nullopt},
      {"[1] 2", std::nullopt},
      {"\xEF\xBB\xBF[]", std::nullopt},
      {"[\"\xFF\"]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_history(c.text);
    // Stops the test on a mismatch, so the written form is compared only when one is expected.
    ASSERT_EQ(got.ok(), c.written.has_value()) << c.text;
    if (got.ok()) {
      EXPECT_EQ(history_file_text(*got), *c.written) << c.text;
    }
  }
}

// The 30 stored numbers plus two new entries make 32. Keeping the last 12 drops 0 to 19 and leaves
// 20 to 29 followed by the exchange.
TEST_F(Memory, an_exchange_appends_two_entries_keeps_12_and_stores_memories) {
  std::string stored = "[";
  for (int i = 0; i < 30; ++i) stored += std::string(i ? "," : "") + std::to_string(i);
  put("history.json", stored + "]");
  state = load();
  EXPECT_EQ(state.history.size(), 30u);

  record_exchange(state, "我叫小明", BrainReply{"记住啦", "excited", std::vector<std::string>{},
                                                  std::vector<std::string>{"用户的名字是小明"}});
  EXPECT_EQ(file("history.json"),
            R"([20,21,22,23,24,25,26,27,28,29,{"content":"我叫小明","role":"user"},{"content":"记住啦","role":"assistant"}])");
  EXPECT_EQ(mode("history.json"), 0600u);
  EXPECT_EQ(contents(), std::vector<std::string>{"用户的名字是小明"});

  // Without say the assistant said ""; without a memory list memories.json is left alone.
  std::filesystem::remove(dir() / "memories.json");
  // The user's text goes into the history with its blanks, unlike a memory, which is trimmed.
  record_exchange(state, " 嗯 ", BrainReply{});
  EXPECT_TRUE(file("history.json").ends_with(R"({"content":" 嗯 ","role":"user"},{"content":"","role":"assistant"}])"));
  EXPECT_EQ(state.history.size(), 12u);
  // The fixture returns this marker for a file that does not exist.
  EXPECT_EQ(file("memories.json"), "<missing>");
  // A present but empty list still rewrites it.
  record_exchange(state, "嗯", BrainReply{"嗯", {}, {}, std::vector<std::string>{}});
  EXPECT_NE(file("memories.json"), "<missing>");
}

}  // namespace
}  // namespace ombrel::brain
