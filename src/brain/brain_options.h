// The brain options: every brain the user can pick (the detected coding agents, the endpoint's
// models, the offline brain and the local runtime) with the one that is current checked, and the
// one-line brain status of the settings menu.
//
// collect_brain_options holds the brain lock only while it copies the settings and detects the
// agents, never during the model request, so it waits for a chat reply in progress but never
// makes one wait for the network. Nothing is cached: every call looks everything up afresh. The
// endpoint's API key goes only into the model request's Authorization header.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brain/agent_detection.h"
#include "brain/brain_config.h"
#include "brain/brain_state.h"
#include "brain/local_brain.h"
#include "platform/app.h"

namespace ombrel::brain {

// The model request's body within this limit (its time-out is BrainState's).
inline constexpr std::size_t kModelListBodyLimit = 4 * 1024 * 1024;
// The local runtime's download, in MB, as its option tells it.
inline constexpr int kLocalBrainDownloadMb = 2382;

// The option ids: an agent's and a model's are the prefix and the agent's id or the model.
inline constexpr std::string_view kAgentOptionPrefix = "brain-agent:";
inline constexpr std::string_view kModelOptionPrefix = "model:";
inline constexpr const char* kOfflineOptionId = "brain-offline";
inline constexpr const char* kLocalOptionId = "brain-local";

struct BrainOption {
  std::string id;     // what choose_brain is given, and the menu item's id
  std::string label;  // shown to the user
  bool checked = false;
  bool operator==(const BrainOption&) const = default;
};

// The compact JSON array the pages get: objects with the keys id, label, checked in that order.
std::string reply_json(const std::vector<BrainOption>& options);

// What the local runtime looks like from outside, for its option's label.
enum class LocalBrainLook { connected, installed, installing, absent };
LocalBrainLook local_brain_look(LocalBrainState& state);
std::string local_brain_label(LocalBrainLook look);

// The status line of the settings menu, by the configuration alone.
std::string brain_status_line(const BrainConfig& config);

// Where the models are asked for: base_url without its trailing "/" and "/models" after it;
// nothing for the local runtime (its provider, or its own server at port 9421).
std::optional<std::string> model_list_url(const BrainConfig& config);

// The model ids of a model-list body: the string `id` of each object in the array `data`, in
// order, repeats kept; anything else in the body is skipped. Not JSON, or no such array: none.
std::vector<std::string> parse_model_list(std::string_view body);

// Asks the endpoint for its models with a fresh client, whatever the answer's status; any
// failure gives none and is reported nowhere. Blocks for at most `timeout`.
std::vector<std::string> fetch_models(const std::string& url, const std::string& api_key,
                                      std::chrono::milliseconds timeout = kModelListTimeout);

// The list in order: agents, models, "brain-offline", then "brain-local" when its look is given.
std::vector<BrainOption> build_brain_options(const BrainConfig& config, const std::vector<AgentCli>& agents,
                                             const std::vector<std::string>& models,
                                             std::optional<LocalBrainLook> local);

// Takes the brain lock for the copy and the detection, then asks the endpoint outside it. Without
// a local runtime's state the "brain-local" option is left out. Never fails.
std::vector<BrainOption> collect_brain_options(SharedBrainState& brain, LocalBrainState* local);
std::vector<BrainOption> collect_brain_options(platform::App& app);

// Command body: the options, as collect_brain_options finds them. Runs as a task.
std::vector<BrainOption> list_brain_options(platform::App& app);

}  // namespace ombrel::brain
