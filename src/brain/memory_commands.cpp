/*
 * Answers two questions of the pages from the pet's level and the stored memories. Both commands
 * read the level first and then lock the brain, and recall_memory hands the choice to pick_memory,
 * which works on the list without copying it. The results are plain copies, so reply_json can
 * write them after the lock is gone.
 */
#include "brain/memory_commands.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <vector>

#include "base/json_write.h"
#include "base/mutex.h"
#include "pet/pet_commands.h"

namespace ombrel::brain {
namespace {

// No context names "preference" or "general": memories of these categories come up through the
// fallback to the whole list. An unknown context takes that fallback at once.
std::vector<std::string_view> context_categories(std::string_view context) {
  if (context == "morning") return {"promise", "project"};
  if (context == "night") return {"habit", "promise", "project", "emotion"};
  if (context == "agent") return {"project"};
  return {};
}

std::uint32_t pet_level(pet::AppState& pet, const Clock& clock) { return pet::command::get_state(pet, clock).level; }

}  // namespace

std::string reply_json(const std::optional<RecalledMemory>& recalled) {
  if (!recalled) return "null";
  nlohmann::ordered_json object;
  object["category"] = recalled->category;
  object["content"] = recalled->content;
  return write_json(object);
}

std::string reply_json(const MemoryInfo& info) {
  nlohmann::ordered_json object;
  object["count"] = info.count;
  object["unlocked"] = info.unlocked;
  object["unlock_level"] = info.unlock_level;
  return write_json(object);
}

// The result points into `memories` and is valid only while that list is unchanged, so under the
// brain lock the caller must copy what it needs before releasing it.
const MemoryItem* pick_memory(std::span<const MemoryItem> memories, std::string_view context, std::uint32_t n) {
  if (memories.empty()) return nullptr;
  const std::vector<std::string_view> categories = context_categories(context);
  std::vector<const MemoryItem*> candidates;
  for (const MemoryItem& m : memories) {
    if (std::find(categories.begin(), categories.end(), m.category) != categories.end()) candidates.push_back(&m);
  }
  // With 3 candidates, n = 7 picks index 1. The check for an empty list keeps the divisor from
  // being zero, as the early return does for the line below.
  if (!candidates.empty()) return candidates[n % candidates.size()];
  return &memories[n % memories.size()];
}

std::optional<RecalledMemory> recall_memory(const std::string& context, pet::AppState& pet, SharedBrainState& brain,
                                            const Clock& clock) {
  // Below the unlock level the brain lock is not taken, so this answer does not wait for a running
  // chat reply.
  if (pet_level(pet, clock) < kMemoryUnlockLevel) return std::nullopt;
  MutexLock lock(brain.mutex);
  // Read through brain.state itself: the analysis cannot follow a reference taken under the lock.
  if (brain.state.memories.empty()) return std::nullopt;
  const MemoryItem* chosen = pick_memory(brain.state.memories, context, brain.state.subsecond_nanos());
  // Copies both strings while the lock is still held; the pointer may dangle once another thread
  // changes the list.
  return RecalledMemory{chosen->category, chosen->content};
}

MemoryInfo get_memory_info(pet::AppState& pet, SharedBrainState& brain, const Clock& clock) {
  const std::uint32_t level = pet_level(pet, clock);
  std::size_t count = 0;
  {
    MutexLock lock(brain.mutex);
    count = brain.state.memories.size();
  }
  MemoryInfo info;
  // Caps the count at the largest 32-bit value instead of letting the cast wrap. It is reported
  // below the unlock level too.
  info.count = static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
  info.unlocked = level >= kMemoryUnlockLevel;
  return info;
}

}  // namespace ombrel::brain
