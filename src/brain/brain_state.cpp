/*
 * Builds the BrainState from its three files and changes the configuration afterwards. Each file
 * passes through load_brain_file with its own parser, and a rejection is kept in the state for a
 * later save. The setters adjust the provider and the fields that depend on it together, then end
 * in save_brain_config, so memory and file change within one hold of the lock.
 */
#include "brain/brain_state.h"

#include <chrono>

#include "base/page_events.h"
#include "brain/brain.h"
#include "brain/memory_files.h"
#include "brain/local_brain_port.h"

namespace ombrel::brain {

BrainState load_brain_state(std::filesystem::path data_dir, std::filesystem::path home_dir, const Clock& clock) {
  BrainState state;
  state.data_dir = std::move(data_dir);
  state.home_dir = std::move(home_dir);
  // Held by address, so the caller's clock must outlive the state. It is set before the files are
  // read because saving a missing brain.json calls clock->now().
  state.clock = &clock;
  state.subsecond_nanos = system_subsecond_nanos;

  auto config = load_brain_file(state.data_dir / kBrainConfigFile, parse_brain_config);
  state.config = config.value.value_or(default_brain_config());
  state.rejected_config = std::move(config.rejected);
  // Only a missing file is written; one that exists keeps its text until the next change.
  if (!config.exists) save_brain_config(state);

  auto history = load_brain_file(state.data_dir / kHistoryFile, parse_history);
  if (history.value) state.history = std::move(*history.value);
  state.rejected_history = std::move(history.rejected);

  auto memories = load_brain_file(state.data_dir / kMemoriesFile, parse_memories);
  if (memories.value) state.memories = std::move(*memories.value);
  state.rejected_memories = std::move(memories.rejected);
  return state;
}

std::uint32_t system_subsecond_nanos() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() % 1'000'000'000;
  // The remainder keeps the sign of a time before 1970: -1 becomes 999,999,999, so the result
  // stays within one second.
  return static_cast<std::uint32_t>(nanos < 0 ? nanos + 1'000'000'000 : nanos);
}

void save_brain_config(BrainState& state) {
  (void)save_brain_file(state.data_dir / kBrainConfigFile, brain_config_file_text(state.config),
                        state.rejected_config, state.clock->now(), "the current brain settings replace it");
}

void set_agent_brain(BrainState& state, std::optional<std::string> agent_id) {
  state.config.provider = agent_id ? "agent" : "auto";
  state.config.preferred_agent = std::move(agent_id);
  // Set even when no id is given: returning to "auto" must not make the probe connect an agent by
  // itself.
  state.config.onboarding_done = true;
  // A fresh choice ends the wait from an earlier failure, so the agents can be asked at once.
  state.parked_until.erase(std::string(kAgentsBrainId));
  save_brain_config(state);
}

void set_offline_brain(BrainState& state) {
  state.config.provider = "offline";
  state.config.preferred_agent.reset();
  state.config.onboarding_done = true;
  save_brain_config(state);
}

void use_local_brain(BrainState& state) {
  BrainConfig& config = state.config;
  config.provider = "local";
  config.preferred_agent.reset();
  config.onboarding_done = true;
  config.base_url = local_brain_url();
  config.model = kLocalBrainModel;
  // A key left from another endpoint would otherwise go to the local runtime in the Authorization
  // header.
  config.api_key.clear();
  // Set outright, since an absent value lets speaks_ollama decide from the address.
  config.ollama_native = false;
  state.parked_until.erase(std::string(kEndpointBrainId));
  save_brain_config(state);
}

void set_brain_model(BrainState& state, std::string model) {
  BrainConfig& config = state.config;
  // Other provider values stay, and so do base_url and api_key: the new model is requested at the
  // address already configured.
  if (config.provider == "agent" || config.provider == "local" || config.provider == "offline") config.provider = "auto";
  config.preferred_agent.reset();
  config.onboarding_done = true;
  config.model = std::move(model);
  save_brain_config(state);
}

void emit_think_changed(EventSink& events, bool on) { events.emit(kThinkChangedEvent, nlohmann::json(on)); }

void emit_model_changed(EventSink& events, const std::string& model) {
  events.emit(kModelChangedEvent, nlohmann::json(model));
}

}  // namespace ombrel::brain
