// The offline small brain: ordered keyword rules over the user's line, a few answers from the
// local clock and the pet's name, mood and energy, and the learning of the user's name. It needs
// no network and no program, keeps no state and always answers; what it learns is stored by the
// chat through record_exchange.
//
// Pure functions (the clock and the C library's time zone are read for the time and date rules
// only); callable from any thread. OfflineBrain, the brain that ends every chain, also stores the
// exchange.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "brain/brain.h"
#include "brain/brain_reply.h"

namespace ombrel::brain {

// Characters kept of a learned name.
inline constexpr std::size_t kLearnedNameChars = 20;
// Lines up to this many characters, without a question, get the listening answer.
inline constexpr std::size_t kShortLineChars = 20;

// The reply of the first rule that holds: say and emotion always, actions always a list, memory
// the learned names (absent when none).
BrainReply offline_reply(std::string_view text, std::string_view name, float mood, float energy, const Clock& clock);

// "用户的名字是…" for the name after "我叫", then for the one after "我的名字是"; zero to two texts.
std::vector<std::string> learn_user_name(std::string_view text);

// Unicode default lower-casing (full mappings, final sigma), for keyword matching.
std::string lower_case(std::string_view text);

// offline_reply as a brain: always answers, and stores the exchange.
class OfflineBrain final : public Brain {
 public:
  std::string_view id() const override { return kOfflineBrainId; }
  std::uint64_t park_seconds() const override { return 0; }
  std::optional<BrainReply> reply(const ChatTurn& turn, BrainState& state, EventSink& events) override;
};

}  // namespace ombrel::brain
