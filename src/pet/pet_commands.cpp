#include "pet/pet_commands.h"

#include <algorithm>
#include <mutex>

#include "base/json_write.h"
#include "base/text.h"
#include "pet/growth.h"
#include "pet/pet_file.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

constexpr std::string_view kTooFewAcorns = "橡果不够啦";

nlohmann::ordered_json growth_detail_json(const Persisted& pet) {
  nlohmann::ordered_json achievements = nlohmann::ordered_json::array();
  for (const Achievement& a : ACHIEVEMENTS) {
    const bool earned = std::find(pet.achievements.begin(), pet.achievements.end(), a.id) != pet.achievements.end();
    nlohmann::ordered_json row;
    row["id"] = a.id;
    row["label"] = a.label;
    row["earned"] = earned;
    achievements.push_back(std::move(row));
  }
  // agent_stats iterates in name order; the stable sort keeps it among equal token counts.
  std::vector<std::pair<std::string, AgentStat>> agents(pet.agent_stats.begin(), pet.agent_stats.end());
  std::stable_sort(agents.begin(), agents.end(), [](const auto& a, const auto& b) { return a.second.tokens > b.second.tokens; });
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& [name, stat] : agents) {
    nlohmann::ordered_json row;
    row["name"] = name;
    row["tasks"] = stat.tasks;
    row["tokens"] = stat.tokens;
    row["estimated_tokens"] = stat.estimated_tokens;
    rows.push_back(std::move(row));
  }
  nlohmann::ordered_json out;
  out["tokens_today"] = pet.tokens_today;
  out["tokens_total"] = pet.tokens_total;
  out["estimated_tokens_today"] = pet.estimated_tokens_today;
  out["estimated_tokens_total"] = pet.estimated_tokens_total;
  out["achievements"] = std::move(achievements);
  out["agents"] = std::move(rows);
  return out;
}

bool owns(const Persisted& pet, const std::string& outfit) {
  return std::find(pet.owned_outfits.begin(), pet.owned_outfits.end(), outfit) != pet.owned_outfits.end();
}

}  // namespace

Reply PetCommands::get_state() {
  std::unique_lock lock(state_.mutex);
  return pet_view_json(build_pet_view(state_.data, clock_));
}

Reply PetCommands::record_interaction(const std::string& kind) {
  std::unique_lock lock(state_.mutex);
  const PetView view = pet::record_interaction(state_, clock_, kind);
  lock.unlock();
  return pet_view_json(view);
}

Reply PetCommands::set_pet_name(const std::string& name) {
  std::unique_lock lock(state_.mutex);
  Persisted& pet = state_.data;
  std::string cut(cut_code_points(trim_white_space(name), kPetNameChars));
  if (!cut.empty()) pet.name = std::move(cut);
  pet.named = true;
  save_pet_state(state_);
  record_milestone(state_, clock_, "met", "🥜 你给我起了名字「" + pet.name + "」，我们成了朋友。");
  const PetView view = build_pet_view(pet, clock_);
  lock.unlock();
  emit_pet_state(events_, view);
  return pet_view_json(view);
}

Reply PetCommands::get_growth_detail() {
  std::unique_lock lock(state_.mutex);
  return write_json(growth_detail_json(state_.data));
}

Reply PetCommands::feed_pet(std::uint32_t cost, float mood_up, float energy_up, float bond_up, const std::string& label) {
  std::unique_lock lock(state_.mutex);
  Persisted& pet = state_.data;
  if (pet.acorns < cost) return make_error(std::string(kTooFewAcorns));
  pet.acorns -= cost;
  // The shop chooses the effects; only the top is capped, and nothing non-finite is stored.
  pet.mood = add_capped(pet.mood, mood_up);
  pet.energy = add_capped(pet.energy, energy_up);
  pet.bond = finite_add(pet.bond, bond_up);
  pet.last_interaction = clock_.now();
  save_pet_state(state_);
  const PetView view = build_pet_view(pet, clock_);
  lock.unlock();

  emit_pet_state(events_, view);
  events_.emit("pbp-command", {{"type", "say"},
                               {"local", true},
                               {"text", label + "…嗯嗯，真好吃～谢谢你！"},
                               {"emotion", "happy"}});
  events_.emit("pbp-command", {{"type", "act"}, {"action", "hug_leaf"}});
  return pet_view_json(view);
}

Reply PetCommands::buy_outfit(const std::string& id, std::uint32_t cost) {
  std::unique_lock lock(state_.mutex);
  Persisted& pet = state_.data;
  if (!owns(pet, id)) {
    if (pet.acorns < cost) return make_error(std::string(kTooFewAcorns));
    pet.acorns -= cost;
    pet.owned_outfits.push_back(id);
    save_pet_state(state_);
  }
  const PetView view = build_pet_view(pet, clock_);
  lock.unlock();
  emit_pet_state(events_, view);
  return pet_view_json(view);
}

Reply PetCommands::equip_outfit(const std::string& id) {
  std::unique_lock lock(state_.mutex);
  Persisted& pet = state_.data;
  if (id.empty() || owns(pet, id)) {
    pet.equipped = id;
    save_pet_state(state_);
  }
  const PetView view = build_pet_view(pet, clock_);
  lock.unlock();
  emit_pet_state(events_, view);
  return pet_view_json(view);
}

Reply PetCommands::get_owned_outfits() {
  std::unique_lock lock(state_.mutex);
  return write_json(nlohmann::ordered_json(state_.data.owned_outfits));
}

PetView record_chat(AppState& state, const Clock& clock, EventSink& events) {
  std::lock_guard lock(state.mutex);
  PetView view = record_interaction(state, clock, "chat");
  emit_pet_state(events, view);
  return view;
}

}  // namespace ombrel::pet
