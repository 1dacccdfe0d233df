/*
 * Walks the value with its own stack, pairing each pending value with the number of containers
 * around it.
 */
#include "base/json_depth.h"

#include <utility>
#include <vector>

namespace ombrel {

bool json_deeper_than(const nlohmann::json& value, int max_depth) {
  std::vector<std::pair<const nlohmann::json*, int>> pending{{&value, 0}};  // value, its depth
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    // With max_depth 1, [[1]] passes at the outer array (1) and stops at the inner (2).
    if (depth + 1 > max_depth) return true;
    for (const auto& child : *v) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

}  // namespace ombrel
