// The conversation history and the long-term memories: their file forms, the keyword rules that
// file a memory under a category, and the operations that add to the lists and save them.
//
// The operations take the locked BrainState (the caller holds the brain lock) and block on disk
// I/O; the file forms are pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "brain/brain_reply.h"
#include "brain/brain_state.h"
#include "brain/memory_files.h"

namespace ombrel::brain {

inline constexpr std::size_t kMaxMemories = 200;
inline constexpr std::size_t kMaxMemoryChars = 500;
inline constexpr std::size_t kMaxHistory = 12;
// The bytes one history entry keeps of its text (cut at a character boundary).
inline constexpr std::size_t kMaxHistoryEntryBytes = 8 * 1024;

// The first keyword group (project, preference, habit, promise, emotion) whose keyword occurs in
// the text, matched case-sensitively; "general" when none does.
std::string memory_category(std::string_view text);

// Adds each text that is not blank, at most 500 characters once trimmed and not yet remembered;
// keeps the newest 200 and writes memories.json, also when nothing was added.
void add_memories(BrainState& state, const std::vector<std::string>& texts);
// add_memories under the brain lock, which it takes and releases: for the other subsystems.
void remember(SharedBrainState& brain, const std::vector<std::string>& texts);

// Stores a reply's memory list (when it has one) and appends the exchange to the history, which
// keeps its newest 12 values; saves.
void record_exchange(BrainState& state, const std::string& user_text, const BrainReply& reply);

void save_history(BrainState& state);

}  // namespace ombrel::brain
