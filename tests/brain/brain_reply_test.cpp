/*
 * Checks how a model's raw output becomes an answer of speech, emotion, actions and memory.
 * parse_brain_reply is tested on complete texts, spoken_text on unfinished streams, and
 * clean_reply_text on replies that repeat a label or the user's words. The tables lean on damaged
 * input, because the rule throughout is to fall back to something that can be said and not to
 * fail.
 */
#include "brain/brain_reply.h"

#include <gtest/gtest.h>

namespace ombrel::brain {
namespace {

TEST(BrainReplyParse, raw_text_gives_the_answer) {
  const std::string long_speech(300, 'a');
  const std::string long_json = R"({"say":")" + std::string(250, 'b') + R"("})";
  // Starts like JSON but cannot be read, so it falls back to speech cut at 200 characters: the
  // brace and 199 of the 250 letters. Plain speech of 300 and a "say" of 250 letters are not cut.
  const std::string long_bad = "{" + std::string(250, 'c');
  // Speech in front of a JSON tail wins over the tail's own "say". A tail that opens with a brace
  // and a quote is dropped from the speech even when it is unreadable, while "{not json}" stays in
  // it. If an object has no usable "say", its raw text is spoken, and its valid actions or memory
  // are still taken. Actions that are all unknown give [], not null.
  const struct {
    std::string raw;
    std::string answer;
  } cases[] = {
      {"<think>想一想</think>你好呀！", R"({"say":"你好呀！","emotion":null,"actions":null,"memory":null})"},
      {"晚安<think>睡觉", R"({"say":"晚安","emotion":null,"actions":null,"memory":null})"},
      {"<think>a</think>b<think>c</think>d", R"({"say":"bd","emotion":null,"actions":null,"memory":null})"},
      // Removing a section can join a new one across the seam.
      {"<thi<think>x</think>nk>y</think>z", R"({"say":"z","emotion":null,"actions":null,"memory":null})"},
      // A closing tag before the first opening one: no loop, cut at the opening tag.
      {"a</think>b<think>c</think>d", R"({"say":"a</think>b","emotion":null,"actions":null,"memory":null})"},
      {long_speech, R"({"say":")" + long_speech + R"(","emotion":null,"actions":null,"memory":null})"},
      {"你好呀！\n{\"emotion\":\"happy\",\"actions\":[\"wave\",\"hug_leaf\",\"jump\",\"sleep\"],\"say\":\"晚安\"}",
       R"({"say":"你好呀！","emotion":"happy","actions":["wave","jump"],"memory":null})"},
      {R"(晚安{"emotion":"sleepy"})", R"({"say":"晚安","emotion":"sleepy","actions":null,"memory":null})"},
      {"好的\n{\"memory\":[\"用户喜欢猫\"],\"actions\":null}\n",
       R"({"say":"好的","emotion":null,"actions":null,"memory":["用户喜欢猫"]})"},
      {"好的\n{\"emotion\":\"happy\",\"emotion\":\"sad\"}", R"({"say":"好的","emotion":null,"actions":null,"memory":null})"},
      {"好的\n{\"emotion\":7}", R"({"say":"好的","emotion":null,"actions":null,"memory":null})"},
      {"好的 {not json}", R"({"say":"好的 {not json}","emotion":null,"actions":null,"memory":null})"},
      {long_json, R"({"say":")" + std::string(250, 'b') + R"(","emotion":null,"actions":null,"memory":null})"},
      {R"({"say":"嗨","emotion":"Happy"})", R"({"say":"嗨","emotion":null,"actions":null,"memory":null})"},
      {"```json\n{\"say\":\"嗨\",\"emotion\":\"excited\"}\n```",
       R"({"say":"嗨","emotion":"excited","actions":null,"memory":null})"},
      {"```\n{\"say\":\"嗨\"}\n```", R"({"say":"嗨","emotion":null,"actions":null,"memory":null})"},
      {R"({"actions":["wave"]})", R"({"say":"{\"actions\":[\"wave\"]}","emotion":null,"actions":["wave"],"memory":null})"},
      {long_bad, R"({"say":")" + std::string(1, '{') + std::string(199, 'c') + R"(","emotion":null,"actions":null,"memory":null})"},
      {"{\"say\":\"嗨\"} ``", R"({"say":"嗨","emotion":null,"actions":null,"memory":null})"},
      {"{oops``", R"({"say":"{oops","emotion":null,"actions":null,"memory":null})"},
      {R"({"say":"a"} {"say":"b"})",
       R"({"say":"{\"say\":\"a\"} {\"say\":\"b\"}","emotion":null,"actions":null,"memory":null})"},
      {R"({"say":"a","say":"b"})", R"({"say":"{\"say\":\"a\",\"say\":\"b\"}","emotion":null,"actions":null,"memory":null})"},
      {R"({"say":null,"emotion":null,"memory":["x"]})",
       R"({"say":"{\"say\":null,\"emotion\":null,\"memory\":[\"x\"]}","emotion":null,"actions":null,"memory":["x"]})"},
      {"", R"({"say":null,"emotion":null,"actions":null,"memory":null})"},
      {" \n\t\u3000", R"({"say":null,"emotion":null,"actions":null,"memory":null})"},
      {"<think>只想不说</think>", R"({"say":null,"emotion":null,"actions":null,"memory":null})"},
      {R"({"say":"嗨","actions":["hug_leaf"]})", R"({"say":"嗨","emotion":null,"actions":[],"memory":null})"},
      {R"({"say":"\u55e8\n","other":{"deep":[1,2]}})", R"({"say":"嗨\n","emotion":null,"actions":null,"memory":null})"},
      {R"({"say":"嗨","actions":"wave"})", R"({"say":"{\"say\":\"嗨\",\"actions\":\"wave\"}","emotion":null,"actions":null,"memory":null})"},
  };
  // Comparing the JSON text covers all four fields at once, including the difference between null
  // and an empty list.
  for (const auto& c : cases) EXPECT_EQ(brain_reply_json(parse_brain_reply(c.raw)), c.answer) << c.raw;
}

TEST(BrainReplyParse, nesting_beyond_the_reader_limit_falls_back_to_speech) {
  // The brackets are balanced, so this is valid JSON and its depth alone makes the reader refuse
  // it.
  const std::string deep = "{\"say\":\"x\",\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  const BrainReply reply = parse_brain_reply(deep);
  EXPECT_EQ(reply.say, deep.substr(0, 200));
  EXPECT_FALSE(reply.emotion);
}

TEST(BrainReplyParse, spoken_text_of_a_stream_so_far) {
  // Text that may still turn into something hidden is held back: an open think section or the
  // start of a JSON object gives no speech yet. A brace followed by another character, as in "{x",
  // is ordinary text and stays.
  const struct {
    const char* raw;
    const char* spoken;
  } cases[] = {
      {"", ""},
      {"  {\"say\":", ""},
      {"<think>还在想", ""},
      {"你好", "你好"},
      {"你好呀！\n{\"emo", "你好呀！"},
      {"你好{\"", "你好"},
      {"你好 {x", "你好 {x"},
      {"```json\n你好\n```", "你好"},
  };
  for (const auto& c : cases) EXPECT_EQ(spoken_text(c.raw), c.spoken) << c.raw;
}

TEST(BrainReplyParse, the_answer_is_compact_with_four_keys_in_order_and_valid_utf8) {
  BrainReply reply;
  // The lone lead byte is not valid UTF-8 and comes out as U+FFFD, the three bytes EF BF BD. The
  // empty memory below must be written as [], unlike the unset fields, which become null.
  reply.say = "a\"\xC3";
  reply.memory = std::vector<std::string>{};
  EXPECT_EQ(reply_json(reply), "{\"say\":\"a\\\"\xEF\xBF\xBD\",\"emotion\":null,\"actions\":null,\"memory\":[]}");
}

// Case, spaces and punctuation all count, so a near miss is refused and not corrected.
TEST(BrainReplyParse, pet_actions_match_exactly) {
  for (const char* a : {"wave", "jump", "celebrate", "look_around", "sleep", "wake"}) EXPECT_TRUE(is_pet_action(a)) << a;
  for (const char* a : {"Wave", "wave ", "hug_leaf", "", "look-around"}) EXPECT_FALSE(is_pet_action(a)) << a;
}

TEST(LocalReplyCleanup, drops_labels_and_echoes_of_the_user_text) {
  const struct {
    const char* reply;
    const char* user;
    const char* cleaned;
  } cases[] = {
      {"助手：助手：你好呀", "嗨", "你好呀"},
      {" 助手：助手:  你好呀 ", "嗨", "你好呀"},
      {"助手:助手：你好呀", "嗨", "助手：你好呀"},
      {"今天天气", " 今天天气 ", "我听见啦，不过刚才没想好怎么回答。你可以换个说法再问我一次～"},
      {"今天天气好吗？挺好的", "今天天气好吗", "挺好的"},
      {"今天天气好吗？！", "今天天气好吗", "今天天气好吗？！"},
      {"你好，我在", "你好", "你好，我在"},
      {"", "嗨", "我在听呢，你可以再说详细一点～"},
      {"  ", "", "我听见啦，不过刚才没想好怎么回答。你可以换个说法再问我一次～"},
      {"助手：", "嗨", "我在听呢，你可以再说详细一点～"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_reply_text(c.reply, c.user), c.cleaned) << c.reply << " / " << c.user;
}

}  // namespace
}  // namespace ombrel::brain
