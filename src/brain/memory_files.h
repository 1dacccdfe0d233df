// The file forms of the conversation history (history.json) and the long-term memories
// (memories.json). Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "brain/memory_item.h"

namespace ombrel::brain {

// history.json: one array of JSON values of any kind.
Result<std::vector<nlohmann::json>> parse_history(std::string_view text);
// Compact, object keys in byte order: {"content":"…","role":"user"}.
std::string history_file_text(const std::vector<nlohmann::json>& history);

// memories.json: an array of {content, ts, category?} objects; one faulty element rejects all.
Result<std::vector<MemoryItem>> parse_memories(std::string_view text);
// Two-space pretty JSON, keys in field order, "[]" when empty.
std::string memories_file_text(const std::vector<MemoryItem>& memories);

}  // namespace ombrel::brain
