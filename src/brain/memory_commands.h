// The memory commands of the pages: recall_memory picks one memory for the pet to bring up, and
// get_memory_info tells how many there are and whether the pet's level unlocks them.
//
// Both run as tasks. Each takes the pet lock only to read the level and releases it before it
// takes the brain lock: the two are never held together. They wait while a chat reply holds the
// brain lock.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "brain/brain_state.h"
#include "pet/persisted.h"

namespace ombrel::brain {

// The level from which the pet brings memories up.
inline constexpr std::uint32_t kMemoryUnlockLevel = 6;

struct RecalledMemory {
  std::string category;
  std::string content;

  bool operator==(const RecalledMemory&) const = default;
};

struct MemoryInfo {
  std::uint32_t count = 0;
  bool unlocked = false;
  std::uint32_t unlock_level = kMemoryUnlockLevel;

  bool operator==(const MemoryInfo&) const = default;
};

// Compact, keys in field order; a recall of nothing is null.
std::string reply_json(const std::optional<RecalledMemory>& recalled);
std::string reply_json(const MemoryInfo& info);

// Memory number n modulo the candidates: the memories of the context's categories ("morning",
// "night", "agent"), or all of them when the context has none or none of them is there. Null
// when there are no memories.
const MemoryItem* pick_memory(std::span<const MemoryItem> memories, std::string_view context, std::uint32_t n);

std::optional<RecalledMemory> recall_memory(const std::string& context, pet::AppState& pet, SharedBrainState& brain,
                                            const Clock& clock);
MemoryInfo get_memory_info(pet::AppState& pet, SharedBrainState& brain, const Clock& clock);

}  // namespace ombrel::brain
