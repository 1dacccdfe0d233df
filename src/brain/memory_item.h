// MemoryItem: one long-term memory, as memories.json keeps it.
#pragma once

#include <cstdint>
#include <string>

namespace ombrel::brain {

// Fields in the key order of memories.json.
struct MemoryItem {
  std::string content;
  std::uint64_t ts = 0;  // Unix seconds when it was added
  std::string category;  // "project", ..., "general"; empty when the file gave none

  bool operator==(const MemoryItem&) const = default;
};

}  // namespace ombrel::brain
