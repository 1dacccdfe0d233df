// The token count of one line of a coding agent's session log.
//
// Each line is meant to be one JSON value. Codex counts a line whose "type" is "event_msg" and
// whose "payload" object has "type" "token_count": payload.info.last_token_usage.total_tokens.
// Claude Code counts a line whose "type" is "assistant": the sum of message.usage.input_tokens,
// output_tokens, cache_creation_input_tokens and cache_read_input_tokens. A number counts only as
// a non-negative integer within 64 bits; anything else counts 0. A line that is not one JSON
// value, not valid UTF-8, or nested deeper than kMaxJsonDepth counts 0. A member given twice
// counts by its last value.
//
// Logs run to gigabytes, so the line is never parsed into a tree: lines that cannot match are
// turned away by a substring test, and the others are read by a validating scanner that keeps only
// the members the rules name. Pure functions; callable from any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace ombrel::bridge {

enum class UsageSource { codex, claude };

// "Codex" or "Claude": the agent name the pet books the tokens under.
std::string_view usage_source_name(UsageSource source);

// The tokens of one line, its line break already removed.
std::uint64_t line_tokens(UsageSource source, std::string_view line);

}  // namespace ombrel::bridge
