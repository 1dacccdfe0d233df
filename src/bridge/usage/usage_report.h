// Token usage that agents report over MCP: the count read out of a tool's arguments, the estimate
// of a task that came without one, and the report itself, which adds to the pet's counters,
// publishes the pet and lets it remark (the task's tokens, and once a day the warning).
//
// report_agent_usage takes the display settings' threshold first, then the pet lock for the one
// change, and emits after releasing it. Callable from any thread; blocks on the pet file write.
#pragma once

#include "bridge/usage/token_warning.h"  // format_token_count

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/mcp/tool_services.h"
#include "pet/agent_work.h"

namespace ombrel::bridge {

// Estimate of a finished task without a count: a start never recorded counts as this long ago.
inline constexpr std::uint64_t kUnrecordedTaskSecs = 60;
inline constexpr std::uint64_t kEstimatedTokensPerMinute = 1'200;
inline constexpr std::uint64_t kEstimatedTokensBase = 1'000;
inline constexpr std::uint64_t kEstimatedTokensMax = 100'000;

// The first count found in tokens, total_tokens, usage.total_tokens, then the non-zero sum of
// usage.input_tokens and usage.output_tokens; none when no source yields one.
std::optional<std::uint64_t> token_count_from_args(const nlohmann::json& arguments);

// The recorded start, else now minus kUnrecordedTaskSecs (0 at the least).
std::uint64_t task_start_or_default(std::optional<std::uint64_t> recorded, std::uint64_t now);
// 1,200 tokens per started minute since start (at least one second), plus 1,000; at most 100,000.
std::uint64_t estimate_task_tokens(std::uint64_t start, std::uint64_t now);


enum class Announce { no, yes };

void report_agent_usage(const ToolServices& services, std::string_view agent, std::uint64_t count,
                        pet::TokenCount kind, Announce announce);

}  // namespace ombrel::bridge
