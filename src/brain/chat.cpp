/*
 * Records the chat on the pet first and builds the PetContext from the view this returns, so
 * reply_engine works from a snapshot and needs no access to the pet state.
 */
#include "brain/chat.h"

#include "base/mutex.h"
#include "brain/brain_chain.h"
#include "brain/pet_context.h"
#include "pet/pet_commands.h"

namespace ombrel::brain {

BrainReply chat_message(const std::string& text, EventSink& events, pet::AppState& pet, SharedBrainState& brain,
                        const Clock& clock) {
  const pet::ChatInteraction chat = pet::record_chat(pet, clock, events);
  const PetContext context{chat.view.name, chat.view.mood, chat.view.energy, chat.was_dozing};
  MutexLock lock(brain.mutex);
  return reply_engine(text, context, brain.state, events);
}

}  // namespace ombrel::brain
