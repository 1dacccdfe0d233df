#include "shell/command_call.h"

#include <cmath>
#include <limits>

#include "base/json_depth.h"
#include "base/json_write.h"
#include "base/strict_json.h"

namespace ombrel::shell {

namespace {

using nlohmann::json;

// The smallest magnitude that narrows to an infinite float (2^128 - 2^103, the midpoint past
// the largest float, rounds away from it).
constexpr double kF32Overflow = 0x1.ffffffp+127;

// How the JSON reader names a value it did not expect: "integer `-1`", "string \"a\"", "map".
std::string unexpected(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + format_f64(v.get<double>()) + "`";
    case json::value_t::string: return "string " + write_json(v);  // never throws on bad UTF-8
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return "invalid type: " + unexpected(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const json& v, std::string_view expected) {
  return "invalid value: " + unexpected(v) + ", expected " + std::string(expected);
}

// An unsigned argument: JSON integers only, within [0, max].
template <class T>
Result<T> read_unsigned(const json& v, std::string_view expected) {
  if (!v.is_number_integer()) return make_error(invalid_type(v, expected));
  if (!v.is_number_unsigned() && v.get<std::int64_t>() < 0) return make_error(invalid_value(v, expected));
  auto n = v.get<std::uint64_t>();
  if (n > std::numeric_limits<T>::max()) return make_error(invalid_value(v, expected));
  return static_cast<T>(n);
}

}  // namespace

CommandCall::CommandCall(platform::App& app, const Clock& clock, std::string command,
                         platform::Payload payload, std::string window)
    : app_(&app),
      clock_(&clock),
      events_(app),
      command_(std::move(command)),
      payload_(std::move(payload)),
      window_(std::move(window)) {}

Result<platform::Window> CommandCall::window() {
  if (auto found = app_->window(window_)) return *found;
  return make_error("window not found: " + window_);
}

Error CommandCall::invalid(std::string_view key, const std::string& reason) const {
  return make_error("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason);
}

Error CommandCall::missing_state(std::string_view parameter) const {
  return make_error("state not managed for field `" + std::string(parameter) + "` on command `" +
                    command_ + "`. You must call `.manage()` before using this command");
}

Result<const json*> CommandCall::lookup(std::string_view key) const {
  if (std::holds_alternative<platform::Bytes>(payload_))
    return invalid(key, "command " + command_ + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
  const json& args = std::get<json>(payload_);
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) return &*it;
  }
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

Result<std::string> CommandCall::string(std::string_view key) const {
  const json* v = OMBREL_TRY(lookup(key));
  if (!v->is_string()) return invalid(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<bool> CommandCall::boolean(std::string_view key) const {
  const json* v = OMBREL_TRY(lookup(key));
  if (!v->is_boolean()) return invalid(key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::uint32_t> CommandCall::u32(std::string_view key) const {
  const json* v = OMBREL_TRY(lookup(key));
  auto n = read_unsigned<std::uint32_t>(*v, "u32");
  if (!n.ok()) return invalid(key, n.message());
  return *n;
}

Result<std::uint64_t> CommandCall::u64(std::string_view key) const {
  const json* v = OMBREL_TRY(lookup(key));
  auto n = read_unsigned<std::uint64_t>(*v, "u64");
  if (!n.ok()) return invalid(key, n.message());
  return *n;
}

Result<float> CommandCall::f32(std::string_view key) const {
  const json* v = OMBREL_TRY(lookup(key));
  if (!v->is_number()) return invalid(key, invalid_type(*v, "f32"));
  double wide = v->get<double>();
  // A number beyond the float range would narrow to infinity and make every file it reaches
  // unreadable; it is refused like any other out-of-range argument. Below the overflow bound,
  // narrowing rounds to a finite float (at worst the largest one).
  if (std::fabs(wide) >= kF32Overflow) return invalid(key, invalid_value(*v, "f32"));
  constexpr double kF32Max = std::numeric_limits<float>::max();
  if (std::fabs(wide) > kF32Max) return static_cast<float>(std::copysign(kF32Max, wide));
  return static_cast<float>(wide);
}

Result<json> CommandCall::value(std::string_view key) const {
  const json* v = OMBREL_TRY(lookup(key));
  // Writers and copies recurse over a value: deeper than the strict reader's limit, it is refused.
  if (json_deeper_than(*v, kMaxJsonDepth))
    return invalid(key, "nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  return *v;
}

}  // namespace ombrel::shell
