// chat_message: one line of chat from the pet window. It records the chat on the pet and
// publishes the new view at once, then, under the brain lock, lets reply_engine produce the reply.
//
// reply_engine picks the first brain from the configured provider and falls back in a fixed
// order: the coding agents, then the language-model endpoint, then the offline brain, which
// always answers. Runs as a task; blocks while another reply holds the brain lock. The pet lock
// is released before the brain lock is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/event_sink.h"
#include "brain/brain_reply.h"
#include "brain/brain_state.h"
#include "brain/pet_context.h"
#include "pet/persisted.h"

namespace ombrel::brain {

// How long a failed endpoint is skipped, from the start of the reply in which it failed.
inline constexpr std::uint64_t kEndpointParkSeconds = 120;
// How long the coding agents are skipped after a pass in which none answered, counted the same way.
inline constexpr std::uint64_t kAgentParkSeconds = 30;

// The first brain a provider asks (exact, case-sensitive match).
enum class FirstBrain { agents, endpoint, offline };
FirstBrain first_brain(std::string_view provider);

// Never fails: every brain that fails is followed by the next, and the offline brain always
// answers. Called with the brain lock held; events carries the endpoint's streaming.
BrainReply reply_engine(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events);

BrainReply chat_message(const std::string& text, EventSink& events, pet::AppState& pet, SharedBrainState& brain,
                        const Clock& clock);

}  // namespace ombrel::brain
