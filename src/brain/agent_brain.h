// One run of a coding-agent program as the pet's chat brain: the arguments per agent, where the
// prompt goes, the working folder, the deadline, and the Chinese failure texts the chat pipeline
// writes to standard error before it asks the next agent.
//
// The flags of the invocation table keep the agents from acting on the prompt: chat lines and
// memories end up in it, and whatever they smuggle in must not run tools, touch files or change
// the machine. Hermes takes its prompt as an argument, so while it runs the prompt is visible to
// other local users in /proc.
// Blocks for the whole run (at most one child, which never outlives the call); sends no events.
// Any thread; the chat pipeline calls it under the brain-state lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "brain/agent_detection.h"
#include "brain/brain.h"
#include "brain/brain_state.h"
#include "brain/pet_context.h"

namespace ombrel::brain {

inline constexpr const char* kAgentWorkFolder = "agent-work";
// How long the coding agents are skipped after a pass in which none answered.
inline constexpr std::uint64_t kAgentParkSeconds = 30;
// How much of the conversation history an agent's prompt carries.
inline constexpr std::size_t kAgentPromptHistory = 8;

// The one prompt of a reply's agent pass: the pet's persona and state, the joined memories, the
// last 8 history entries as "role: content" lines, and the user's text unchanged. Reads the
// state's history and memories; changes nothing. A history entry that is not an object with
// string fields still counts: its role reads "user", its content "".
std::string build_agent_prompt(const std::string& text, const PetContext& pet, const BrainState& state);

enum class PromptChannel { standard_input, argument };

struct AgentInvocation {
  std::vector<std::string> args;  // the prompt already in place when it travels as an argument
  PromptChannel prompt;
};

// The arguments for agent `id` with `prompt`; nothing for an id outside the table.
std::optional<AgentInvocation> agent_invocation(const std::string& id, const std::string& prompt);

// Runs `agent` once in data_folder/agent-work and answers its trimmed, never empty standard output,
// or one of the failure texts (in Chinese, ready for standard error). The deadline covers writing
// the prompt as well as the wait; tests shorten it.
Result<std::string> run_agent_brain(const AgentCli& agent, const std::string& prompt,
                                    const std::filesystem::path& data_folder,
                                    std::chrono::milliseconds deadline = kAgentReplyDeadline);

// The coding agents as one brain: each agent found, the preferred one first, is asked once with
// the same prompt; the first reply whose `say` holds more than white space wins, makes that agent
// the preferred one and is stored. Declines when none answered.
class AgentsBrain final : public Brain {
 public:
  std::string_view id() const override { return kAgentsBrainId; }
  std::uint64_t park_seconds() const override { return kAgentParkSeconds; }
  std::optional<BrainReply> reply(const ChatTurn& turn, BrainState& state, EventSink& events) override;
};

}  // namespace ombrel::brain
