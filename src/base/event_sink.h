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
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace ombrel
