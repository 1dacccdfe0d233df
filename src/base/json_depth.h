// How deeply a JSON value nests, for values that did not come through the strict reader (a
// payload handed over in memory) and must meet its limit before anything recurses over them.
// Pure; callable from any thread. Walks without recursion, so any depth is safe to measure.
#pragma once

#include <nlohmann/json.hpp>

namespace ombrel {

// True when more than max_depth containers are open at once somewhere in value (a scalar has
// depth 0, [] and {} depth 1, [[1]] depth 2). Stops at the first container past the limit.
bool json_deeper_than(const nlohmann::json& value, int max_depth);

}  // namespace ombrel
