// json_member: a member of a JSON object read by key, for messages from agents whose every
// field is optional. Anything but an object, and a missing key, give nullptr. Pure.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel::bridge {

inline const nlohmann::json* json_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// The member when it is a string; nullptr otherwise.
inline const std::string* json_string_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = json_member(object, key);
  return value != nullptr && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

}  // namespace ombrel::bridge
