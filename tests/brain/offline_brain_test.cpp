/*
 * Checks the replies given without a language model: a fixed order of rules turns the user's text,
 * the pet's name, mood and energy, and the clock into words, an emotion, actions and perhaps a
 * memory. The helpers for learning a name and for lower case are tested alone afterwards. Learning
 * a name runs beside the rules, so a greeting can answer while the name is still remembered.
 */
#include "brain/offline_brain.h"

#include <gtest/gtest.h>

#include <limits>

#include "brain_fixture.h"

namespace ombrel::brain {
namespace {

using testing::local_at;

// Every ordered comparison with NaN is false, so a NaN mood misses the good-mood answer and a NaN
// energy does not count as tired.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr const char* kTooHard =
    "这个问题超出离线小脑的能力啦。可以到「设置 → 大脑」免费下载本地大脑，装好会自动连接，断网可用、0 token 消耗～";
// The answer when no rule holds and the text is neither long nor a question.
constexpr const char* kListening = "嗯嗯，我在认真听。然后呢？";

class OfflineBrain : public testing::BrainFixture {};

TEST_F(OfflineBrain, the_first_rule_that_holds_answers) {
  // Exactly 20 characters, the longest text that still gets the listening answer; one more makes
  // it too hard.
  const std::string twenty = "一二三四五六七八九十一二三四五六七八九十";
  struct Case {
    std::string text;
    float mood, energy;
    const char* say;
    const char* emotion;
    std::vector<std::string> actions;
    // Left empty when no name was learned, as for "我叫" with nothing behind it.
    std::optional<std::vector<std::string>> memory;
  };
  const std::vector<std::string> xiaoming = {"用户的名字是小明"};
  // Order shows where two rules fit: thanks at energy 0.2 is answered as thanks, not with
  // sleepiness, and "你能做什么，现在做什么" gets the answer about the present. Good mood starts at 0.7
  // inclusive, while tiredness needs energy below 0.25, so 0.25 itself is still awake. Length is
  // measured before trimming: 10 + 3 + 10 = 23 characters exceed 20.
  const Case cases[] = {
      {"Hello!", 0.5f, 0.5f, "你好呀！我一直在桌面陪着你呢～", "happy", {"wave"}, {}},
      {"  HeLLo  ", 0.5f, 0.5f, "你好呀！我一直在桌面陪着你呢～", "happy", {"wave"}, {}},
      {"哈喽", 0.5f, 0.5f, "你好呀！我一直在桌面陪着你呢～", "happy", {"wave"}, {}},
      {"你好，我叫小明。", 0.5f, 0.5f, "你好呀！我一直在桌面陪着你呢～", "happy", {"wave"}, xiaoming},
      {"要睡觉了", 0.5f, 0.5f, "晚安～做个甜甜的梦，我也趴一会儿。", "sleepy", {"sleep"}, {}},
      {"早安", 0.5f, 0.5f, "早呀！今天也一起加油～", "excited", {"wave"}, {}},
      {"谢谢", 0.5f, 0.2f, "不客气呀，能陪到你我就很开心！", "happy", {}, {}},
      {"我爱你", 0.5f, 0.5f, "我也最喜欢你啦！Mochi会一直在这里陪你～", "happy", {"jump"}, {}},
      {"今天好累了", 0.5f, 0.5f, "抱抱你。先歇一小会儿吧，我会安静陪着你的。", "sad", {}, {}},
      {"好无聊", 0.5f, 0.5f, "好呀！你可以叫我转圈、挥手、散步，或者把今天发生的事讲给我听～", "excited", {"jump"}, {}},
      {"你在做什么", 0.5f, 0.5f, "我在偷偷观察你的桌面，顺便等你来找我玩呀～", "happy", {"look_around"}, {}},
      {"在干嘛", 0.5f, 0.5f, "我在偷偷观察你的桌面，顺便等你来找我玩呀～", "happy", {"look_around"}, {}},
      {"你能做什么，现在做什么", 0.5f, 0.5f, "我在偷偷观察你的桌面，顺便等你来找我玩呀～", "happy", {"look_around"}, {}},
      {"你能做什么", 0.5f, 0.5f, "我会聊天、记住你说的重要事情，还会散步、转圈、挥手和陪 Agent 工作～", "excited", {"wave"}, {}},
      {"你会什么", 0.5f, 0.5f, "我会聊天、记住你说的重要事情，还会散步、转圈、挥手和陪 Agent 工作～", "excited", {"wave"}, {}},
      {"现在几点了？", 0.5f, 0.5f, "现在是 09:05，忙归忙，也记得歇一歇呀～", "idle", {}, {}},
      {"今天几号", 0.5f, 0.5f, "今天是 2024年03月04日 Monday，我又多陪你一天啦～", "happy", {}, {}},
      {"星期几", 0.5f, 0.5f, "今天是 2024年03月04日 Monday，我又多陪你一天啦～", "happy", {}, {}},
      {"你是谁", 0.5f, 0.5f, "我是Mochi呀，你桌面上的小伙伴！", "happy", {"wave"}, {}},
      {"心情", 0.7f, 0.5f, "见到你，我现在心情很好呀！", "happy", {}, {}},
      {"心情", 0.69f, 0.5f, "有你来陪我说话，心情正在变好～", "happy", {}, {}},
      {"心情", kNaN, 0.5f, "有你来陪我说话，心情正在变好～", "happy", {}, {}},
      {"好困", 0.5f, 0.5f, "有一点点困，不过你说话我还在听～", "sleepy", {}, {}},
      {"嗯", 0.5f, 0.24f, "有一点点困，不过你说话我还在听～", "sleepy", {}, {}},
      {"嗯", 0.5f, 0.25f, kListening, "idle", {}, {}},
      {"嗯", 0.5f, kNaN, kListening, "idle", {}, {}},
      {"我叫小明", 0.5f, 0.5f, "记住啦！以后我会这样叫你～", "excited", {"celebrate"}, xiaoming},
      {"我叫", 0.5f, 0.5f, kListening, "idle", {}, {}},
      {"", 0.5f, 0.5f, kListening, "idle", {}, {}},
      {twenty, 0.5f, 0.5f, kListening, "idle", {}, {}},
      {twenty + "一", 0.5f, 0.5f, kTooHard, "thinking", {}, {}},
      {"          嗯嗯嗯          ", 0.5f, 0.5f, kTooHard, "thinking", {}, {}},  // blanks count
      {"为什么", 0.5f, 0.5f, kTooHard, "thinking", {}, {}},
      {"能不能", 0.5f, 0.5f, kTooHard, "thinking", {}, {}},
      {"ok?", 0.5f, 0.5f, kTooHard, "thinking", {}, {}},
  };
  for (const Case& c : cases) {
    const BrainReply reply = offline_reply(c.text, "Mochi", c.mood, c.energy, clock);
    const BrainReply want{c.say, c.emotion, c.actions, c.memory};
    // Compared as JSON so that a failure prints both replies as readable text.
    EXPECT_EQ(brain_reply_json(reply), brain_reply_json(want)) << c.text;
  }
}

TEST_F(OfflineBrain, time_and_date_come_from_the_clock_in_the_local_zone) {
  clock.set(local_at(2025, 1, 5, 23, 59));
  EXPECT_EQ(offline_reply("时间", "P", 0.5f, 0.5f, clock).say, "现在是 23:59，忙归忙，也记得歇一歇呀～");
  EXPECT_EQ(offline_reply("日期", "P", 0.5f, 0.5f, clock).say, "今天是 2025年01月05日 Sunday，我又多陪你一天啦～");
  // One minute past 23:59 crosses midnight, so date and weekday must move on together.
  clock.advance(60);
  EXPECT_EQ(offline_reply("日期", "P", 0.5f, 0.5f, clock).say, "今天是 2025年01月06日 Monday，我又多陪你一天啦～");
}

// Results follow the order of the prefixes, not their place in the text: "我叫" is tried before
// "我的名字是", so 红红 comes first. A name runs to the end of the text, since punctuation is stripped at
// its ends but not inside, and is cut to 20 characters, which drops 甲乙丙丁戊. If nothing is left, no
// memory results.
TEST(LearnUserName, takes_what_follows_each_prefix_trimmed_and_cut) {
  const struct {
    std::string text;
    std::vector<std::string> memories;
  } cases[] = {
      {"我叫小明", {"用户的名字是小明"}},
      {"我叫 ，小明 ! ", {"用户的名字是小明"}},
      {"他说我叫\u3000阿强。", {"用户的名字是阿强"}},
      {"我叫小明，今天很开心", {"用户的名字是小明，今天很开心"}},
      {"我叫", {}},
      {"我叫，。！？,.!? ", {}},
      {"我叫一二三四五六七八九十一二三四五六七八九十甲乙丙丁戊", {"用户的名字是一二三四五六七八九十一二三四五六七八九十"}},
      {"我的名字是小红，我叫红红", {"用户的名字是红红", "用户的名字是小红，我叫红红"}},
      {"你好", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(learn_user_name(c.text), c.memories) << c.text;
}

// The sigma ending a word becomes ς, not σ, which needs a look at its neighbours. İ turns into two
// code points, so the result can be longer than the input.
TEST(LowerCase, maps_full_unicode_with_final_sigma) {
  EXPECT_EQ(lower_case("HeLLo ΟΔΟΣ İ 你好"), "hello οδος i\u0307 你好");
}

}  // namespace
}  // namespace ombrel::brain
