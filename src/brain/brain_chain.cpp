#include "brain/brain_chain.h"

#include "brain/agent_brain.h"
#include "brain/endpoint_client.h"
#include "brain/offline_brain.h"

namespace ombrel::brain {
namespace {

AgentsBrain agents_brain;
EndpointBrain endpoint_brain;
OfflineBrain offline_brain;

// The fall-back order; a provider's chain starts at its first brain.
Brain* const kChain[] = {&agents_brain, &endpoint_brain, &offline_brain};

struct ProviderStart {
  std::string_view provider;
  std::string_view first;
};

// Any other provider ("auto", "agent", …) starts at the agents.
constexpr ProviderStart kProviderStarts[] = {
    {"offline", kOfflineBrainId},
    {"local", kEndpointBrainId},
    {"endpoint", kEndpointBrainId},
};

}  // namespace

std::string_view first_brain(std::string_view provider) {
  for (const ProviderStart& row : kProviderStarts)
    if (row.provider == provider) return row.first;
  return kAgentsBrainId;
}

std::span<Brain* const> brain_chain(std::string_view provider) {
  const std::string_view first = first_brain(provider);
  std::span<Brain* const> chain(kChain);
  while (chain.size() > 1 && chain.front()->id() != first) chain = chain.subspan(1);
  return chain;
}

bool is_parked(const BrainState& state, std::string_view id, std::uint64_t now) {
  const auto it = state.parked_until.find(id);
  return it != state.parked_until.end() && now < it->second;
}

BrainReply reply_from_chain(std::span<Brain* const> chain, const ChatTurn& turn, BrainState& state,
                            EventSink& events) {
  // Park times count from the start of the reply, not from the moment a brain failed.
  const std::uint64_t now = state.clock->now();
  for (Brain* brain : chain) {
    if (is_parked(state, brain->id(), now)) continue;
    if (auto reply = brain->reply(turn, state, events)) return std::move(*reply);
    if (brain->park_seconds() > 0) state.parked_until[std::string(brain->id())] = now + brain->park_seconds();
  }
  return BrainReply{};
}

BrainReply reply_engine(const std::string& text, const PetContext& pet, BrainState& state, EventSink& events) {
  return reply_from_chain(brain_chain(state.config.provider), ChatTurn{text, pet}, state, events);
}

}  // namespace ombrel::brain
