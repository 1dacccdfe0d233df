// BrainReply and the reading of what brains say: every brain's free text (a model's stream, an
// agent program's output) becomes one BrainReply here. The parser never fails: the worst case is
// a reply that only carries speech. All searches are exact byte searches; lengths and cuts count
// code points.
//
// Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace ombrel::brain {

// Fields in the key order of the answer of chat_message. Absent and present-but-empty differ: an
// actions list emptied by normalisation stays present.
struct BrainReply {
  std::optional<std::string> say;
  std::optional<std::string> emotion;  // after normalisation one of kEmotions
  std::optional<std::vector<std::string>> actions;  // after normalisation at most 2 of kActions
  std::optional<std::vector<std::string>> memory;

  bool operator==(const BrainReply&) const = default;
};

inline constexpr const char* kEmotions[] = {"idle", "happy", "sad", "excited", "thinking", "sleepy", "alert"};
inline constexpr const char* kActions[] = {"wave", "jump", "celebrate", "look_around", "sleep", "wake"};
inline constexpr std::size_t kMaxReplyActions = 2;
// The speech of a whole-JSON reply that could not be read is its text cut to this many characters.
inline constexpr std::size_t kFallbackSayChars = 200;

// The reply as one JSON object: each of say, emotion, actions, memory optional, null meaning
// absent; strings and arrays of strings only, else rejected; other keys skipped; a key given
// twice rejects.
Result<BrainReply> read_brain_reply(std::string_view json_text);
// Compact JSON, exactly the four keys in order, null for an absent field.
std::string brain_reply_json(const BrainReply& reply);
std::string reply_json(const BrainReply& reply);  // the command answer: brain_reply_json

// The text without its <think>…</think> sections; an unclosed one runs to the end.
std::string strip_think(std::string_view text);
// The speech part of a possibly incomplete reply; empty when there is none yet.
std::string spoken_text(std::string_view raw);
// The whole reply: speech and a metadata line, or one JSON object, fenced or not.
BrainReply parse_brain_reply(std::string_view raw);
// Drops emotions and actions outside the pet's lists; keeps the first two actions.
void normalize_brain_reply(BrainReply& reply);
bool is_pet_action(std::string_view name);

// The local runtime's speech without a leading "助手：" label or an echo of the user's text.
std::string clean_reply_text(std::string_view reply, std::string_view user_text);

}  // namespace ombrel::brain
