// EventSink: where the subsystems send events for the pages ("pet-state", "pbp-command", ...).
//
// The shell implements it by emitting to every window; tests record. Senders ignore failures, so
// emit reports nothing. Must be callable from any thread and never while holding the pet lock.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace ombrel {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // A payload assembled at run time: its keys go out in byte order.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // A payload that is a record (the pet view): its keys go out in the record's field order, so a
  // sink that writes JSON text should override this. The fallback sends the same value re-sorted.
  virtual void emit_record(std::string_view event, const nlohmann::ordered_json& payload) {
    emit(event, nlohmann::json(payload));
  }
};

}  // namespace ombrel
