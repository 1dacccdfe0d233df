// What coding agents' work does to the pet: finished tasks and notifications, and the tokens
// they spend with a once-a-day warning test.
//
// add_token_usage and record_agent_task work on the locked contents of AppState (the caller holds
// state.mutex); report_token_usage and report_agent_task, for the other subsystems, take the lock
// themselves. All answer the new view, which the caller publishes with emit_pet_state after the
// lock is released.
// Counters saturate at their type's largest value. Blocks only on the file write.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "pet/persisted.h"
#include "pet/pet_view.h"

namespace ombrel::pet {

// Tokens on one day from which the story tells of a token battle.
inline constexpr std::uint64_t kTokenBattleTokens = 300'000;

enum class TokenCount { reported, estimated };
enum class AgentTaskState { under_way, finished };

struct TokenUsageResult {
  PetView view;
  bool crossed = false;  // this call was the first of the day to reach the warning threshold
};

// Counts tokens for the day, the total and (under a non-empty name) the agent. A threshold of 0
// switches the warning off.
TokenUsageResult add_token_usage(AppState& state, const Clock& clock, std::string_view agent, std::uint64_t tokens,
                                 std::uint64_t warn_threshold, TokenCount count) OMBREL_REQUIRES(state.mutex);

// Counts a notification or task update (under_way) or a finished task of an agent; the agent name
// may be empty. Answers the view with new_achievements and daily_quest_completed filled.
PetView record_agent_task(AppState& state, const Clock& clock, std::string_view agent, AgentTaskState task,
                          const std::optional<std::string>& task_id, const std::optional<std::string>& title)
    OMBREL_REQUIRES(state.mutex);

// The same two under the pet lock, which they take and release.
TokenUsageResult report_token_usage(AppState& state, const Clock& clock, std::string_view agent, std::uint64_t tokens,
                                    std::uint64_t warn_threshold, TokenCount count);
PetView report_agent_task(AppState& state, const Clock& clock, std::string_view agent, AgentTaskState task,
                          const std::optional<std::string>& task_id, const std::optional<std::string>& title);

}  // namespace ombrel::pet
