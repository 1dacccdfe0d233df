/*
 * Answers a chat line by testing fixed keywords in order, with no model behind it. offline_reply
 * first learns names from the line as typed, then hands a trimmed, lower-cased copy to the rule
 * chain in answer and builds the reply from the rule that holds. OfflineBrain adds the storing: it
 * passes the reply to record_exchange, which saves the learned names and the exchange. The order
 * of the rules is part of the behaviour, since one line can hold keywords of several.
 */
#include "brain/offline_brain.h"

#include <array>
#include <cstdio>
#include <initializer_list>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/local_time.h"
#include "base/text.h"
#include "brain/brain_state.h"
#include "brain/memory.h"

namespace ombrel::brain {
namespace {

constexpr std::array<std::string_view, 2> kNamePrefixes = {"我叫", "我的名字是"};
constexpr std::array<std::string_view, 9> kQuestionMarkers = {"？", "?", "为什么", "怎么", "如何", "什么是",
                                                              "能不能", "请问", "解释"};
constexpr const char* kWeekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

bool is_name_trim(char32_t c) {
  switch (c) {
    case U'，': case U'。': case U'！': case U'？': case U',': case U'.': case U'!': case U'?':
      return true;
    default:
      return is_white_space(c);
  }
}

bool has(std::string_view m, std::string_view needle) { return m.find(needle) != std::string_view::npos; }

bool has_any(std::string_view m, std::initializer_list<std::string_view> needles) {
  for (std::string_view n : needles)
    if (has(m, n)) return true;
  return false;
}

// "做什么" somewhere other than as the end of "能做什么".
bool asks_what_doing(std::string_view m) {
  // "你在做什么" counts. "你能做什么" does not, and so reaches the later rule about abilities; the search
  // goes on after such a match, as the line may ask both.
  constexpr std::string_view kDoing = "做什么";
  constexpr std::string_view kCan = "能";
  for (std::size_t at = m.find(kDoing); at != std::string_view::npos; at = m.find(kDoing, at + 1)) {
    if (!m.substr(0, at).ends_with(kCan)) return true;
  }
  return false;
}

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  // Fills the first "{}" and does not scan the inserted value, so a name that itself contains "{}"
  // appears unchanged.
  if (const std::size_t at = out.find("{}"); at != std::string::npos) out.replace(at, 2, value);
  return out;
}

std::string two_digits(int n) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

std::string clock_text(const LocalTime& t) { return two_digits(t.hour) + ":" + two_digits(t.minute); }

std::string date_text(const LocalTime& t) {
  // Day 1 of the day numbers, 0001-01-01, was a Monday.
  const std::int64_t weekday = (day_number(t.year, t.month, t.day) - 1) % 7;
  // For 2024-01-01 the day number is 738886, and 738885 % 7 is 0: "2024年01月01日 Monday".
  return std::to_string(t.year) + "年" + two_digits(t.month) + "月" + two_digits(t.day) + "日 " + kWeekdays[weekday];
}

struct Rule {
  std::string say;
  const char* emotion;
  const char* action;  // null: none
};

// The first match returns, so "你好，几点了" gets the greeting and not the time. Keywords are sought in
// `m`, which is lower-cased: a new keyword with a capital letter would not match. `text` is the
// line as typed and serves for its length.
Rule answer(std::string_view text, std::string_view m, std::string_view name, float mood, float energy,
            bool learned, const Clock& clock) {
  if (has_any(m, {"你好", "hello", "哈喽"})) return {"你好呀！我一直在桌面陪着你呢～", "happy", "wave"};
  if (has_any(m, {"晚安", "睡觉"})) return {"晚安～做个甜甜的梦，我也趴一会儿。", "sleepy", "sleep"};
  if (has_any(m, {"早上好", "早安"})) return {"早呀！今天也一起加油～", "excited", "wave"};
  if (has(m, "谢谢")) return {"不客气呀，能陪到你我就很开心！", "happy", nullptr};
  if (has_any(m, {"想你", "喜欢你", "爱你"}))
    return {fill("我也最喜欢你啦！{}会一直在这里陪你～", name), "happy", "jump"};
  if (has_any(m, {"难过", "不开心", "累了"})) return {"抱抱你。先歇一小会儿吧，我会安静陪着你的。", "sad", nullptr};
  if (has_any(m, {"无聊", "陪我玩"}))
    return {"好呀！你可以叫我转圈、挥手、散步，或者把今天发生的事讲给我听～", "excited", "jump"};
  if (has(m, "在干嘛") || asks_what_doing(m))
    return {"我在偷偷观察你的桌面，顺便等你来找我玩呀～", "happy", "look_around"};
  if (has_any(m, {"会什么", "能做什么"}))
    return {"我会聊天、记住你说的重要事情，还会散步、转圈、挥手和陪 Agent 工作～", "excited", "wave"};
  if (has_any(m, {"几点", "时间"}))
    return {fill("现在是 {}，忙归忙，也记得歇一歇呀～", clock_text(local_time(clock.now()))), "idle", nullptr};
  if (has_any(m, {"今天几号", "日期", "星期几"}))
    return {fill("今天是 {}，我又多陪你一天啦～", date_text(local_time(clock.now()))), "happy", nullptr};
  if (has_any(m, {"你是谁", "叫什么"})) return {fill("我是{}呀，你桌面上的小伙伴！", name), "happy", "wave"};
  if (has(m, "心情")) {
    // A mood that is not a number fails the comparison and takes the second text.
    return {mood >= 0.7f ? "见到你，我现在心情很好呀！" : "有你来陪我说话，心情正在变好～", "happy", nullptr};
  }
  // Low energy takes over every line that no earlier rule caught, also one that gives a name;
  // offline_reply still puts the name into the reply's memory.
  if (has(m, "困") || energy < 0.25f) return {"有一点点困，不过你说话我还在听～", "sleepy", nullptr};
  if (learned) return {"记住啦！以后我会这样叫你～", "excited", "celebrate"};
  bool asks = false;
  for (std::string_view marker : kQuestionMarkers) asks = asks || has(m, marker);
  // The two conditions work together: "怎么办" is short but holds a question marker, so it gets the
  // last answer. An empty line has no marker and gets the listening one.
  if (count_code_points(text) <= kShortLineChars && !asks) return {"嗯嗯，我在认真听。然后呢？", "idle", nullptr};
  return {"这个问题超出离线小脑的能力啦。可以到「设置 → 大脑」免费下载本地大脑，装好会自动连接，断网可用、0 token 消耗～",
          "thinking", nullptr};
}

}  // namespace

std::string lower_case(std::string_view text) {
  // ICU takes 32-bit lengths: longer text goes in pieces cut between characters.
  constexpr std::size_t kPieceChars = std::size_t{1} << 28;
  std::string out;
  while (!text.empty()) {
    const std::string_view piece = cut_code_points(text, kPieceChars);
    // A piece of 2^28 characters takes at most 2^30 bytes in UTF-8, so its size fits the 32-bit
    // length. The root locale keeps the result independent of the system's language; Turkish rules
    // would turn "I" into a dotless "ı". Each piece is appended to `out`.
    icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), static_cast<std::int32_t>(piece.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    text.remove_prefix(piece.size());
  }
  return out;
}

std::vector<std::string> learn_user_name(std::string_view text) {
  std::vector<std::string> memories;
  for (std::string_view prefix : kNamePrefixes) {
    // Takes the first place where each prefix occurs. "我叫小明。" gives "用户的名字是小明", while "我叫？" leaves
    // nothing after trimming and teaches nothing.
    const std::size_t at = text.find(prefix);
    if (at == std::string_view::npos) continue;
    const std::string_view name = cut_code_points(trim_if(text.substr(at + prefix.size()), is_name_trim), kLearnedNameChars);
    if (!name.empty()) memories.push_back("用户的名字是" + std::string(name));
  }
  return memories;
}

BrainReply offline_reply(std::string_view text, std::string_view name, float mood, float energy, const Clock& clock) {
  // Must use the original text: after lower-casing, "我叫Tom" would be remembered as "tom".
  std::vector<std::string> learned = learn_user_name(text);
  const std::string m = lower_case(trim_white_space(text));
  Rule rule = answer(text, m, name, mood, energy, !learned.empty(), clock);
  BrainReply reply;
  reply.say = std::move(rule.say);
  reply.emotion = rule.emotion;
  // A rule without an action gives an empty list, not an absent one.
  reply.actions = rule.action ? std::vector<std::string>{rule.action} : std::vector<std::string>{};
  // Memory stays unset when no name was learned, so record_exchange leaves the memories alone.
  if (!learned.empty()) reply.memory = std::move(learned);
  return reply;
}

// The caller holds the brain lock, as record_exchange changes `state` and writes to disk before
// the reply is returned.
std::optional<BrainReply> OfflineBrain::reply(const ChatTurn& turn, BrainState& state, EventSink&) {
  BrainReply reply = offline_reply(turn.text, turn.pet.name, turn.pet.mood, turn.pet.energy, *state.clock);
  record_exchange(state, turn.text, reply);
  return reply;
}

}  // namespace ombrel::brain
