// sorted_json: a parsed value (JsonValue keeps members in source order, repeats included) as
// nlohmann::json, whose objects hold each key once and come out in byte order. A key given twice
// keeps its later value, as a JSON object read into a map would. Pure; callable from any thread.
// Recursion is bounded by the strict reader's nesting limit.
#pragma once

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "base/strict_json.h"

namespace ombrel {

nlohmann::json sorted_json(const JsonValue& value);

// The same for messages from outside, where a key given twice at any depth has no right reading
// (each side could act on another copy): fails naming the first such key.
Result<nlohmann::json> sorted_json_without_repeats(const JsonValue& value);

}  // namespace ombrel
