#include "brain/chat.h"

#include <cstdint>
#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "base/mutex.h"
#include "base/stderr_line.h"
#include "base/text.h"
#include "brain/agent_brain.h"
#include "brain/agent_detection.h"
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

namespace {

// The coding agents, the preferred one first, each asked once with the same prompt. Answers the
// first reply whose `say` holds more than white space, already stored; nothing when none did.
std::optional<BrainReply> agent_pass(const std::string& text, const PetContext& pet, BrainState& state) {
  std::vector<AgentCli> agents = detect_agent_clis(state.home_dir, state.agent_search);
  if (const auto& preferred = state.config.preferred_agent; preferred && agents.size() >= 2)
    std::stable_sort(agents.begin(), agents.end(), [&](const AgentCli& a, const AgentCli& b) {
      return (a.id != *preferred) < (b.id != *preferred);
    });
  const std::string prompt = build_agent_prompt(text, pet, state);
  for (const auto& agent : agents) {
    Result<std::string> output = run_agent_brain(agent, prompt, state.data_dir, state.agent_deadline);
    if (!output.ok()) {
      write_stderr_line("Agent brain " + agent.name + " unavailable: " + output.error().message);
      continue;
    }
    BrainReply reply = parse_brain_reply(*output);
    if (!reply.say || is_blank(*reply.say)) continue;  // no answer, and no line either
    if (state.config.preferred_agent != agent.id) set_agent_brain(state, agent.id);
    record_exchange(state, text, reply);
    return reply;
  }
  return std::nullopt;
}

}  // namespace

BrainReply reply_engine(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events) {
  // Park times count from the start of the reply, not from the moment a brain failed.
  const std::uint64_t now = state.clock->now();
  switch (first_brain(state.config.provider)) {
    case FirstBrain::agents:
      if (now >= state.agent_down_until) {
        if (auto reply = agent_pass(text, pet, state)) return std::move(*reply);
        state.agent_down_until = now + kAgentParkSeconds;
      }
      [[fallthrough]];
    case FirstBrain::endpoint:
      if (now >= state.endpoint_down_until) {
        Result<BrainReply> answer = llm_chat(text, pet, state, events);
        if (answer.ok()) return std::move(*answer);  // the endpoint client stored the exchange
        write_stderr_line("Endpoint brain unavailable: " + answer.error().message);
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
  MutexLock lock(brain.mutex);
  return reply_engine(text, context, brain.state, events);
}

}  // namespace ombrel::brain
