// The chain of brains a chat reply asks, per provider, and the park table's rule.
//
// Every provider's chain is a tail of one fall-back order: the coding agents, the language-model
// endpoint, the offline brain. A reply asks the chain's brains in turn, skipping those parked;
// the first reply wins, and a brain that declines is parked for its park time, counted from the
// start of the reply. The offline brain ends every chain and always answers. Adding a brain is its
// own file and one row of the chain in brain_chain.cpp.
//
// Runs with the brain lock held; blocks for as long as the brains asked take.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/event_sink.h"
#include "brain/brain.h"
#include "brain/brain_reply.h"
#include "brain/brain_state.h"
#include "brain/pet_context.h"

namespace ombrel::brain {

// The id of the first brain a provider asks (exact, case-sensitive match).
std::string_view first_brain(std::string_view provider);
// The provider's chain: the fall-back order from its first brain on.
std::span<Brain* const> brain_chain(std::string_view provider);

// Whether the brain is parked at `now` (Unix seconds).
bool is_parked(const BrainState& state, std::string_view id, std::uint64_t now);

// Asks the chain's brains in turn as described above; an empty reply when every one declined,
// which the real chains never do.
BrainReply reply_from_chain(std::span<Brain* const> chain, const ChatTurn& turn, BrainState& state,
                            EventSink& events);

// The reply from the configured provider's chain. Never fails. Called with the brain lock held;
// events carries the endpoint's streaming.
BrainReply reply_engine(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events);

}  // namespace ombrel::brain
