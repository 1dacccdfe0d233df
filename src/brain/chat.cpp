#include "brain/chat.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "brain/endpoint_client.h"
#include "brain/memory.h"
#include "brain/offline_brain.h"
#include "pet/pet_commands.h"

namespace ombrel::brain {

FirstBrain first_brain(std::string_view provider) {
  if (provider == "offline") return FirstBrain::offline;
  if (provider == "local" || provider == "endpoint") return FirstBrain::endpoint;
  return FirstBrain::agents;  // "auto", "agent" and anything else
}

BrainReply reply_engine(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events) {
  // Park times count from the start of the reply, not from the moment a brain failed.
  const std::uint64_t now = state.clock->now();
  switch (first_brain(state.config.provider)) {
    case FirstBrain::agents:
      // The coding agents' pass joins here; until it does, their turn goes on to the endpoint.
      [[fallthrough]];
    case FirstBrain::endpoint:
      if (now >= state.endpoint_down_until) {
        Result<BrainReply> answer = llm_chat(text, pet, state, events);
        if (answer.ok()) return std::move(*answer);  // the endpoint client stored the exchange
        std::fprintf(stderr, "Endpoint brain unavailable: %s\n", answer.error().message.c_str());
        state.endpoint_down_until = now + kEndpointParkSeconds;
      }
      [[fallthrough]];
    case FirstBrain::offline:
      break;
  }
  BrainReply reply = offline_reply(text, pet.name, pet.mood, pet.energy, *state.clock);
  record_exchange(state, text, reply);
  return reply;
}

BrainReply chat_message(const std::string& text, EventSink& events, pet::AppState& pet, SharedBrainState& brain,
                        const Clock& clock) {
  const pet::ChatInteraction chat = pet::record_chat(pet, clock, events);
  const PetContext context{chat.view.name, chat.view.mood, chat.view.energy, chat.was_dozing};
  std::lock_guard lock(brain.mutex);
  return reply_engine(text, context, brain.state, events);
}

}  // namespace ombrel::brain
