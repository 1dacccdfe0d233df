// Brain: one source of chat replies (the coding agents, the language-model endpoint, the offline
// brain). The chain of brain_chain.h asks them in turn; a brain that declines is parked, by its
// id, for its park time.
//
// A brain keeps no state of its own: what it needs lives in the BrainState it is given, and it
// runs with the brain lock held (the chat task's thread). reply() blocks for as long as the brain
// takes (a program run, a network exchange).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "brain/brain_reply.h"
#include "brain/pet_context.h"

namespace ombrel::brain {

struct BrainState;

// The ids of the built-in brains, which the park table is keyed by.
inline constexpr std::string_view kAgentsBrainId = "agents";
inline constexpr std::string_view kEndpointBrainId = "endpoint";
inline constexpr std::string_view kOfflineBrainId = "offline";

// One line of chat as every brain of a reply sees it.
struct ChatTurn {
  std::string text;  // the user's line
  PetContext pet;
};

class Brain {
 public:
  virtual ~Brain() = default;

  virtual std::string_view id() const = 0;
  // How long the brain is skipped after it declined, from the start of that reply; 0 for a brain
  // that always answers.
  virtual std::uint64_t park_seconds() const = 0;
  // The reply, the exchange already stored; nothing when the brain declines (it has written why
  // to standard error when that helps).
  virtual std::optional<BrainReply> reply(const ChatTurn& turn, BrainState& state, EventSink& events) = 0;
};

}  // namespace ombrel::brain
