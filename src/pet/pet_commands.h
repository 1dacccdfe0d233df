// The bodies of the pet's commands, for the command dispatcher of the shell.
//
// Each body takes the AppState lock itself for its whole work on the record, builds its answer,
// releases the lock and only then publishes ("pet-state", "pbp-command") through the EventSink.
// A reply is the compact JSON text to answer (record keys in declared order) or the command's
// error text for the user. Meant for the main thread, one call at a time, but any thread may call: the lock
// is the only shared thing. State, clock and sink are borrowed and must outlive the object.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/result.h"
#include "pet/persisted.h"
#include "pet/pet_view.h"

namespace ombrel::pet {

using Reply = Result<std::string>;

// Characters kept of the pet's name.
inline constexpr std::size_t kPetNameChars = 12;
// Characters kept of the owner's name and of what the pet calls the owner.
inline constexpr std::size_t kOwnerNameChars = 20;
inline constexpr std::size_t kOwnerCallChars = 12;

class PetCommands {
 public:
  PetCommands(AppState& state, const Clock& clock, EventSink& events) : state_(state), clock_(clock), events_(events) {}

  Reply get_state();
  Reply record_interaction(const std::string& kind);  // answers the view to the caller only
  Reply set_pet_name(const std::string& name);
  Reply get_growth_detail();
  Reply feed_pet(std::uint32_t cost, float mood_up, float energy_up, float bond_up, const std::string& label);
  Reply buy_outfit(const std::string& id, std::uint32_t cost);
  Reply equip_outfit(const std::string& id);
  Reply get_owned_outfits();

  // The identity card, the owner profile and the story (identity.cpp); they publish nothing.
  Reply get_identity_profile();
  Reply update_owner_profile(const std::string& owner_name, const std::string& owner_call,
                             const std::string& owner_birthday);
  Reply get_milestones();

 private:
  AppState& state_;
  const Clock& clock_;
  EventSink& events_;
};

// The chat's interaction: locks, records "chat", publishes "pet-state" before releasing the lock
// (so that the page shows it ahead of the reply), then answers the view for the prompt.
PetView record_chat(AppState& state, const Clock& clock, EventSink& events);

}  // namespace ombrel::pet
