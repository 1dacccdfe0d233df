/*
 * Rebuilds a parsed value as sorted nlohmann::json by one recursive walk that serves both public
 * functions. They differ only in the pointer passed along: null lets a later repeat win, non-null
 * makes the first repeat stop the walk.
 */
#include "base/json_sort.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

namespace {

// repeated: when not null, the first key found twice in one object ends the walk and lands here.
nlohmann::json sort(const JsonValue& value, std::optional<std::string>* repeated) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, member] : value.items()) {
      // Has to be tested before the assignment below, which would silently overwrite the earlier
      // member.
      if (repeated != nullptr && out.contains(key)) {
        *repeated = key;
        return out;
      }
      out[key] = sort(member, repeated);
      // A repeat found deeper down unwinds every level at once. In {"a":{"b":1,"b":2},"a":3} the
      // key named is b, because the first a is walked before the second is met.
      if (repeated != nullptr && repeated->has_value()) return out;
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& element : value) {
      out.push_back(sort(element, repeated));
      if (repeated != nullptr && repeated->has_value()) return out;
    }
    return out;
  }
  switch (value.type()) {
    case nlohmann::json::value_t::null: return nullptr;
    case nlohmann::json::value_t::boolean: return value.get<bool>();
    case nlohmann::json::value_t::number_integer: return value.get<std::int64_t>();
    // Kept apart from the signed case, as values above the int64_t maximum would not fit there.
    case nlohmann::json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case nlohmann::json::value_t::number_float: return value.get<double>();
    case nlohmann::json::value_t::string: return value.get<std::string>();
    default: return nullptr;  // binary values: JSON text has none
  }
}

}  // namespace

nlohmann::json sorted_json(const JsonValue& value) { return sort(value, nullptr); }

Result<nlohmann::json> sorted_json_without_repeats(const JsonValue& value) {
  std::optional<std::string> repeated;
  nlohmann::json out = sort(value, &repeated);
  // Being an optional, it also reports a repeated empty key. The half-built value is dropped here.
  if (repeated) return make_error("the key `" + *repeated + "` is given twice");
  return out;
}

}  // namespace ombrel
