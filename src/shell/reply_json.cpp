/*
 * Turns command results into JSON text. Strings and lists pass through the json overload, so they
 * share its style, in which non-finite numbers become null.
 */
#include "shell/reply_json.h"

#include "base/json_write.h"

namespace ombrel::shell {

std::string reply_json(const nlohmann::json& value) {
  return write_json(value, JsonStyle{JsonLayout::compact, JsonFloats::f64, JsonNonFinite::null});
}

std::string reply_json(const std::string& text) { return reply_json(nlohmann::json(text)); }

std::string reply_json(bool flag) { return flag ? "true" : "false"; }

std::string reply_json(const std::vector<std::string>& list) { return reply_json(nlohmann::json(list)); }

}  // namespace ombrel::shell
