// EventSink: where the subsystems send events for the pages ("pet-state", "pbp-command", ...).
//
// The shell implements it by emitting to every window; tests record. Senders ignore failures, so
// emit reports nothing. Must be callable from any thread and never while holding the pet lock.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // A payload assembled at run time: its keys go out in byte order.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // A payload already written as JSON text, for records whose text is fixed byte for byte (the
  // pet view keeps its field order and its single-precision numbers). Sinks that deliver text
  // should pass it on unchanged; the fallback re-reads it, which keeps the value, not the bytes
  // (text that does not read back, which no sender writes, is dropped rather than thrown).
  virtual void emit_json_text(std::string_view event, const std::string& payload_json) {
    nlohmann::json payload = nlohmann::json::parse(payload_json, nullptr, /*allow_exceptions=*/false);
    if (!payload.is_discarded()) emit(event, payload);
  }
};

}  // namespace ombrel
