// The line rules of the usage scan applied to the strict reader's tree of a line: slow, plain and
// independent of the scanner, so tests and the fuzz target can hold the two against each other.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/strict_json.h"
#include "bridge/usage/usage_lines.h"

namespace ombrel::bridge::testing {

// The strict reader keeps repeated keys in order; the last of a name is the one that counts.
inline const JsonValue* last_member(const JsonValue& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const JsonValue::object_t&>();
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

inline std::uint64_t count_at(const JsonValue& root, std::initializer_list<std::string_view> path) {
  const JsonValue* v = &root;
  for (std::string_view key : path) {
    if (v == nullptr) return 0;
    v = last_member(*v, key);
  }
  return v != nullptr && v->is_number_unsigned() ? v->get<std::uint64_t>() : 0;
}

inline bool text_at(const JsonValue* v, std::string_view text) {
  return v != nullptr && v->is_string() && v->get<std::string>() == text;
}

inline std::uint64_t reference_line_tokens(UsageSource source, std::string_view line) {
  Result<JsonValue> parsed = parse_strict_json(line);
  if (!parsed.ok()) return 0;
  const JsonValue& v = *parsed;
  if (source == UsageSource::codex) {
    const JsonValue* payload = last_member(v, "payload");
    if (!text_at(last_member(v, "type"), "event_msg") || payload == nullptr ||
        !text_at(last_member(*payload, "type"), "token_count")) {
      return 0;
    }
    return count_at(*payload, {"info", "last_token_usage", "total_tokens"});
  }
  if (!text_at(last_member(v, "type"), "assistant")) return 0;
  std::uint64_t sum = 0;
  for (const char* key : {"input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"}) {
    const std::uint64_t n = count_at(v, {"message", "usage", key});
    sum = sum > UINT64_MAX - n ? UINT64_MAX : sum + n;
  }
  return sum;
}

}  // namespace ombrel::bridge::testing
