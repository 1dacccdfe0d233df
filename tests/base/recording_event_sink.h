// RecordingEventSink: an EventSink that keeps every event, with its payload as compact JSON text
// in the key order the sender chose.
#pragma once

#include <string>
#include <vector>

#include "base/event_sink.h"

namespace ombrel::testing {

class RecordingEventSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    std::string payload;  // compact JSON text
  };

  void emit(std::string_view event, const nlohmann::json& payload) override {
    events.push_back({std::string(event), payload.dump()});
  }
  void emit_json_text(std::string_view event, const std::string& payload_json) override {
    events.push_back({std::string(event), payload_json});
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const Event& e : events) out.push_back(e.name);
    return out;
  }

  std::vector<Event> events;
};

}  // namespace ombrel::testing
