// The chat messages sent to a language-model endpoint: a system prompt with the pet's persona, its
// name, the user's long-term memories and (but for the small local model) the pet's mood, energy
// and drowsiness; then the recent history as stored; then the user's new text.
//
// Pure functions; callable from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "brain/memory_item.h"
#include "brain/pet_context.h"

namespace ombrel::brain {

// How many of the newest memories a prompt carries, and how much history the local model sees.
inline constexpr std::size_t kPromptMemories = 15;
inline constexpr std::size_t kLocalHistoryMessages = 8;

enum class PromptKind { local_runtime, endpoint };

// The metadata line every long prompt shows the model, exactly, without spaces.
inline constexpr const char* kReplyMetadataLine =
    R"({"emotion":"idle|happy|sad|excited|thinking|sleepy|alert","actions":["wave|jump|celebrate|look_around|sleep|wake"],"memory":["值得长期记住的用户信息"]})";

// One digit after the point, of the single-precision value as it stands (0.35f lies below 0.35
// and reads 0.3).
std::string one_decimal(float value);

// The contents of the last 15 memories, oldest first, joined with "；"; "" without memories.
std::string join_memories(const std::vector<MemoryItem>& memories);

// The local runtime's short prompt carries no mood, energy or drowsiness.
std::string system_prompt(PromptKind kind, const PetContext& pet, const std::vector<MemoryItem>& memories);

// System message, history entries unchanged (the last 8 for the local runtime), the user's text
// unchanged. Each message the program builds is {"content","role"}, keys in byte order.
nlohmann::json endpoint_messages(PromptKind kind, const PetContext& pet, const std::vector<MemoryItem>& memories,
                                 const std::vector<nlohmann::json>& history, const std::string& user_text);

}  // namespace ombrel::brain
