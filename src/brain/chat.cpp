#include "brain/chat.h"

#include <mutex>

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
  (void)events;  // for the endpoint's streaming
  switch (first_brain(state.config.provider)) {
    case FirstBrain::agents:
      // The coding agents' pass joins here; until it does, their turn goes on to the endpoint.
      [[fallthrough]];
    case FirstBrain::endpoint:
      // The endpoint joins here; until it does, its turn goes on to the offline brain.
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
