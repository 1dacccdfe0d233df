// chat_message: one line of chat from the pet window. It records the chat on the pet and
// publishes the new view at once, then, under the brain lock, lets reply_engine (brain_chain.h)
// produce the reply from the configured provider's chain of brains.
//
// Runs as a task; blocks while another reply holds the brain lock. The pet lock is released
// before the brain lock is taken.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/event_sink.h"
#include "brain/brain_reply.h"
#include "brain/brain_state.h"
#include "pet/persisted.h"

namespace ombrel::brain {

BrainReply chat_message(const std::string& text, EventSink& events, pet::AppState& pet, SharedBrainState& brain,
                        const Clock& clock);

}  // namespace ombrel::brain
