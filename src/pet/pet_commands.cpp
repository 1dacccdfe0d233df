/*
 * Runs the pet's commands against the shared AppState and turns their answers into JSON text. A
 * command that changes the record follows one path: lock, check, change, save, build the view,
 * unlock, publish. The view is a snapshot built under the lock, so what is published and what is
 * answered are the same state even if the tick thread changes the record right after. record_chat
 * is the exception, as it publishes while still holding the lock.
 */
#include "pet/pet_commands.h"

#include <algorithm>
#include <mutex>

#include "base/json_write.h"
#include "base/mutex.h"
#include "base/page_events.h"
#include "base/text.h"
#include "pet/growth.h"
#include "pet/pet_file.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

// Shared by feed_pet and buy_outfit, so both refusals show the same text.
constexpr std::string_view kTooFewAcorns = "橡果不够啦";

// Exact, case-sensitive comparison in a linear scan; serves both achievement ids and outfit ids.
bool has(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// Reads the record without locking, so the caller must hold the lock. Everything is copied, so the
// result stays valid after the lock is released.
GrowthDetail growth_detail(const Persisted& pet) {
  GrowthDetail detail;
  detail.tokens_today = pet.tokens_today;
  detail.tokens_total = pet.tokens_total;
  detail.estimated_tokens_today = pet.estimated_tokens_today;
  detail.estimated_tokens_total = pet.estimated_tokens_total;
  for (const Achievement& a : ACHIEVEMENTS) {
    // Each known achievement gets a row, earned or not, in table order; a stored id that the table
    // lacks gets none.
    detail.achievements.push_back({std::string(a.id), std::string(a.label), has(pet.achievements, a.id)});
  }
  // agent_stats iterates in name order; the stable sort keeps it among equal token counts.
  for (const auto& [name, stat] : pet.agent_stats) {
    detail.agents.push_back({name, stat.tasks, stat.tokens, stat.estimated_tokens});
  }
  // With a at 5 tokens, b at 9 and c at 5, the order becomes b, a, c.
  std::stable_sort(detail.agents.begin(), detail.agents.end(),
                   [](const AgentWorkEntry& a, const AgentWorkEntry& b) { return a.tokens > b.tokens; });
  return detail;
}

}  // namespace

std::string reply_json(const PetView& view) { return pet_view_json(view); }

// ordered_json keeps insertion order, so the order of the assignments is the order of the keys in
// the text.
std::string reply_json(const GrowthDetail& detail) {
  // Starting from array() makes an empty list come out as [] instead of null.
  nlohmann::ordered_json achievements = nlohmann::ordered_json::array();
  for (const AchievementEntry& a : detail.achievements) {
    nlohmann::ordered_json row;
    row["id"] = a.id;
    row["label"] = a.label;
    row["earned"] = a.earned;
    achievements.push_back(std::move(row));
  }
  nlohmann::ordered_json agents = nlohmann::ordered_json::array();
  for (const AgentWorkEntry& a : detail.agents) {
    nlohmann::ordered_json row;
    row["name"] = a.name;
    row["tasks"] = a.tasks;
    row["tokens"] = a.tokens;
    row["estimated_tokens"] = a.estimated_tokens;
    agents.push_back(std::move(row));
  }
  nlohmann::ordered_json out;
  out["tokens_today"] = detail.tokens_today;
  out["tokens_total"] = detail.tokens_total;
  out["estimated_tokens_today"] = detail.estimated_tokens_today;
  out["estimated_tokens_total"] = detail.estimated_tokens_total;
  out["achievements"] = std::move(achievements);
  out["agents"] = std::move(agents);
  return write_json(out);
}

namespace command {

PetView get_state(AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  return build_pet_view(state.data, clock);
}

PetView record_interaction(const std::string& kind, AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  // The core function of the same name expects the lock to be held already and takes its arguments
  // in another order.
  return pet::record_interaction(state, clock, kind);
}

PetView set_pet_name(const std::string& name, EventSink& events, AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  Persisted& pet = state.data;
  // Trimming comes before cutting, so leading spaces do not use up the 12 characters.
  std::string kept(cut_code_points(trim_white_space(name), kPetNameChars));
  if (!kept.empty()) pet.name = std::move(kept);
  // Set for a blank name too: the pet keeps its present name and still counts as named.
  pet.named = true;
  save_pet_state(state);
  record_milestone(state, clock, "met", "🥜 你给我起了名字「" + pet.name + "」，我们成了朋友。");
  PetView view = build_pet_view(pet, clock);
  lock.unlock();
  emit_pet_state(events, view);
  return view;
}

GrowthDetail get_growth_detail(AppState& state) {
  MutexLock lock(state.mutex);
  return growth_detail(state.data);
}

Result<PetView> feed_pet(std::uint32_t cost, float mood_up, float energy_up, float bond_up, const std::string& label,
                         EventSink& events, AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  Persisted& pet = state.data;
  // Checked before anything changes, so a refusal saves and publishes nothing. It also keeps the
  // unsigned subtraction from wrapping: 3 acorns at cost 3 leave 0, at cost 5 they are refused.
  if (pet.acorns < cost) return make_error(std::string(kTooFewAcorns));
  pet.acorns -= cost;
  // The shop chooses the effects; only the top is capped, and nothing non-finite is stored.
  pet.mood = add_capped(pet.mood, mood_up);
  pet.energy = add_capped(pet.energy, energy_up);
  pet.bond = finite_add(pet.bond, bond_up);
  pet.last_interaction = clock.now();
  save_pet_state(state);
  PetView view = build_pet_view(pet, clock);
  lock.unlock();

  // The new state goes out first, then the words, then the gesture.
  emit_pet_state(events, view);
  events.emit(kPbpCommandEvent, {{"type", "say"},
                                 {"local", true},
                                 {"text", label + "…嗯嗯，真好吃～谢谢你！"},
                                 {"emotion", "happy"}});
  events.emit(kPbpCommandEvent, {{"type", "act"}, {"action", "hug_leaf"}});
  return view;
}

Result<PetView> buy_outfit(const std::string& id, std::uint32_t cost, EventSink& events, AppState& state,
                           const Clock& clock) {
  MutexLock lock(state.mutex);
  Persisted& pet = state.data;
  // Buying an owned outfit again succeeds without a charge or a second entry; the view is still
  // published.
  if (!has(pet.owned_outfits, id)) {
    if (pet.acorns < cost) return make_error(std::string(kTooFewAcorns));
    pet.acorns -= cost;
    pet.owned_outfits.push_back(id);
    save_pet_state(state);
  }
  PetView view = build_pet_view(pet, clock);
  lock.unlock();
  emit_pet_state(events, view);
  return view;
}

PetView equip_outfit(const std::string& id, EventSink& events, AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  Persisted& pet = state.data;
  // An outfit that is not owned is no error: the unchanged view is answered and published.
  if (id.empty() || has(pet.owned_outfits, id)) {
    // An empty id takes the current outfit off.
    pet.equipped = id;
    save_pet_state(state);
  }
  PetView view = build_pet_view(pet, clock);
  lock.unlock();
  emit_pet_state(events, view);
  return view;
}

std::vector<std::string> get_owned_outfits(AppState& state) {
  MutexLock lock(state.mutex);
  return state.data.owned_outfits;
}

}  // namespace command

ChatInteraction record_chat(AppState& state, const Clock& clock, EventSink& events) {
  MutexLock lock(state.mutex);
  ChatInteraction chat;
  // Must come before record_interaction, which works on the same record the dozing is computed
  // from.
  chat.was_dozing = build_pet_view(state.data, clock).dozing;
  chat.view = record_interaction(state, clock, "chat");
  // The lock is still held here, so the sink must not take state.mutex on this thread.
  emit_pet_state(events, chat.view);
  return chat;
}

}  // namespace ombrel::pet
