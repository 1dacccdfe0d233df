/*
 * Detects a repeated key by collecting the member names of one object; nested objects are not
 * entered, so each level needs its own call.
 */
#include "brain/json_object.h"

#include <set>
#include <string_view>

namespace ombrel::brain {

Status reject_repeated_keys(const JsonValue& value) {
  if (!value.is_object()) return {};
  std::set<std::string_view> seen;
  for (const auto& [key, member] : value.get_ref<const JsonValue::object_t&>()) {
    if (!seen.insert(key).second) return make_error("the key `" + key + "` is given twice");
  }
  return {};
}

}  // namespace ombrel::brain
