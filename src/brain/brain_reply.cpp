/*
 * Turns raw model text into a BrainReply in stages: cleaned strips reasoning and fences,
 * parse_brain_reply chooses between one JSON object and speech followed by metadata, and
 * normalize_brain_reply filters the outcome. spoken_text shares the cleaning step and also
 * supplies the speech in the second case, so a growing stream and the finished reply are cut by
 * the same rules. read_brain_reply is strict, and parse_brain_reply absorbs its failures by
 * falling back to plain speech. clean_reply_text works on speech that is already parsed.
 */
#include "brain/brain_reply.h"

#include <algorithm>
#include <iterator>

#include "base/json_write.h"
#include "base/strict_json.h"
#include "base/text.h"
#include "brain/json_object.h"

namespace ombrel::brain {
namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";

constexpr std::string_view kEchoedTextHeard = "我听见啦，不过刚才没想好怎么回答。你可以换个说法再问我一次～";
constexpr std::string_view kEmptyReply = "我在听呢，你可以再说详细一点～";
constexpr std::size_t kShortestEchoChars = 4;

template <std::size_t N>
bool listed(const char* const (&list)[N], std::string_view name) {
  // The string_view operand makes this a comparison of contents; two const char* would compare
  // addresses.
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Non-overlapping occurrences, found from the start.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  // Needs a non-empty from: an empty one would match at pos again and again without moving on.
  for (std::size_t pos = 0;;) {
    const std::size_t at = text.find(from, pos);
    out.append(text.substr(pos, at == std::string_view::npos ? std::string_view::npos : at - pos));
    if (at == std::string_view::npos) return out;
    out.append(to);
    pos = at + from.size();
  }
}

// The form both readers work on: reasoning removed, Markdown fences turned into line breaks.
std::string cleaned(std::string_view raw) {
  // The longer fence has to go first, or replacing the bare one would leave the word json in the
  // text.
  return replace_all(replace_all(strip_think(raw), "```json", "\n"), "```", "\n");
}

std::optional<std::string> non_empty(std::string text) {
  if (text.empty()) return std::nullopt;
  return text;
}

bool is_echo_separator(char32_t c) {
  switch (c) {
    case U'，': case U'。': case U'！': case U'？': case U'：': case U':': case U',': case U'.': case U'!':
    case U'?': case U'—': case U'-':
      return true;
    default:
      return is_white_space(c);
  }
}

// Removes the label as often as it repeats, so "助手：助手：好" gives "好". The label must not be empty,
// or the loop would not end.
std::string_view without_leading(std::string_view text, std::string_view label) {
  while (text.starts_with(label)) text.remove_prefix(label.size());
  return text;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json optional_list(const std::optional<std::vector<std::string>>& list) {
  return list ? nlohmann::ordered_json(*list) : nlohmann::ordered_json(nullptr);
}

}  // namespace

Status read_value(const JsonValue& v, BrainReply& out) {
  OMBREL_TRY(reject_repeated_keys(v));
  return FieldReader(v, RecordForm::object)
      .optional("say", out.say)
      .optional("emotion", out.emotion)
      .optional("actions", out.actions)
      .optional("memory", out.memory)
      .finish();
}

Result<BrainReply> read_brain_reply(std::string_view json_text) { return read_json_text<BrainReply>(json_text); }

std::string brain_reply_json(const BrainReply& reply) {
  nlohmann::ordered_json object;
  object["say"] = optional_text(reply.say);
  object["emotion"] = optional_text(reply.emotion);
  object["actions"] = optional_list(reply.actions);
  object["memory"] = optional_list(reply.memory);
  return write_json(object);
}

std::string reply_json(const BrainReply& reply) { return brain_reply_json(reply); }

std::string strip_think(std::string_view text) {
  std::string out(text);
  // Text before a removed section holds neither tag, so the next search may start just before
  // the seam (a tag can form across it).
  std::size_t from = 0;
  for (;;) {
    const std::size_t open = out.find(kThinkOpen, from);
    const std::size_t close = out.find(kThinkClose, from);
    // A closing tag ahead of the first opening one also ends the loop; the cut below then applies,
    // so "a</think>b<think>c" becomes "a</think>b".
    if (open == std::string::npos || close == std::string::npos || open >= close) break;
    out.erase(open, close + kThinkClose.size() - open);
    // Eight bytes back, the length of the longer tag, is enough for a tag split by the seam. With
    // "<thi<think>x</think>nk>" open is 4, so the search restarts at 0 and finds the newly joined
    // "<think>".
    from = open >= kThinkClose.size() ? open - kThinkClose.size() : 0;
  }
  if (const std::size_t open = out.find(kThinkOpen); open != std::string::npos) out.resize(open);
  return out;
}

std::string spoken_text(std::string_view raw) {
  const std::string text = cleaned(raw);
  const std::string_view rest = trim_white_space_start(text);
  // Text opening with a brace is taken for one JSON object, whose speech only parse_brain_reply
  // extracts; the result here stays empty even when the object is complete.
  if (rest.empty() || rest.front() == '{') return {};
  // A brace at the start of a line is preferred as the cut, then the first brace directly followed
  // by a quote. "Hi {"emotion":"sad"}" gives "Hi", while "a {b} c" is kept whole because cut stays
  // npos.
  std::size_t cut = rest.find("\n{");
  if (cut == std::string_view::npos) cut = rest.find("{\"");
  return std::string(trim_white_space(rest.substr(0, cut)));
}

BrainReply parse_brain_reply(std::string_view raw) {
  const std::string text = cleaned(raw);
  const std::string_view t = trim_white_space(text);
  BrainReply reply;
  if (!t.empty() && t.front() == '{') {
    const std::size_t first = t.find('{');
    const std::size_t last = t.rfind('}');
    std::optional<BrainReply> read;
    if (last != std::string_view::npos && first < last) {
      if (auto r = read_brain_reply(t.substr(first, last - first + 1)); r.ok()) read = std::move(r).value();
    }
    // An object with neither say nor emotion does not count as a spoken reply:
    // {"actions":["wave"]} keeps its action, but its own text becomes say.
    if (read && (read->say || read->emotion)) {
      reply = std::move(*read);
    } else {
      if (read) reply = std::move(*read);
      // cleaned removes fences of three backticks only, so one or two may still trail here.
      std::string_view speech = t;
      while (!speech.empty() && speech.back() == '`') speech.remove_suffix(1);
      reply.say = std::string(cut_code_points(trim_white_space(speech), kFallbackSayChars));
    }
  } else {
    reply.say = non_empty(spoken_text(raw));
    std::size_t start = t.find("\n{");
    if (start != std::string_view::npos) {
      // Steps over the line break so that start is at the brace, as in the other search.
      ++start;
    } else {
      start = t.find("{\"");
    }
    const std::size_t last = t.rfind('}');
    if (start != std::string_view::npos && last != std::string_view::npos && start < last) {
      // Only the three metadata fields are taken over; a say inside the object is ignored because
      // the text before it is the speech. If the object does not read, the speech stands alone.
      if (auto meta = read_brain_reply(trim_white_space(t.substr(start, last - start + 1))); meta.ok()) {
        reply.emotion = std::move(meta->emotion);
        reply.actions = std::move(meta->actions);
        reply.memory = std::move(meta->memory);
      }
    }
  }
  normalize_brain_reply(reply);
  return reply;
}

void normalize_brain_reply(BrainReply& reply) {
  if (reply.emotion && !listed(kEmotions, *reply.emotion)) reply.emotion.reset();
  if (reply.actions) {
    auto& actions = *reply.actions;
    actions.erase(std::remove_if(actions.begin(), actions.end(), [](const std::string& a) { return !is_pet_action(a); }),
                  actions.end());
    // Cutting after the filter keeps unknown names from using up places: "fly", "jump", "wave"
    // leaves "jump" and "wave".
    if (actions.size() > kMaxReplyActions) actions.resize(kMaxReplyActions);
  }
}

bool is_pet_action(std::string_view name) { return listed(kActions, name); }

std::string clean_reply_text(std::string_view reply, std::string_view user_text) {
  std::string_view r = without_leading(trim_white_space(reply), "助手：");
  r = trim_white_space(without_leading(r, "助手:"));
  const std::string_view u = trim_white_space(user_text);
  if (r == u) return std::string(kEchoedTextHeard);
  // Short texts are exempt because an answer to "你好" may naturally open with the same greeting.
  // For "今天好吗" (four characters) the reply "今天好吗？很好" becomes "很好".
  if (count_code_points(u) >= kShortestEchoChars && r.starts_with(u)) {
    const std::string_view rest = trim_white_space(trim_start_if(r.substr(u.size()), is_echo_separator));
    // When only separators follow the echo, the reply is returned whole further down.
    if (!rest.empty()) return std::string(rest);
  }
  if (r.empty()) return std::string(kEmptyReply);
  return std::string(r);
}

}  // namespace ombrel::brain
