// AppEventSink: the EventSink of the running program: every event goes to the pages of all
// windows through App::emit, its failure dropped (senders ignore them). Any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"
#include "platform/app.h"

namespace ombrel::platform {

class AppEventSink final : public EventSink {
 public:
  explicit AppEventSink(App& app) : app_(&app) {}
  void emit(std::string_view event, const nlohmann::json& payload) override { (void)app_->emit(event, payload); }
  void emit_json_text(std::string_view event, const std::string& payload_json) override {
    (void)app_->emit_json_text(event, payload_json);
  }

 private:
  App* app_;
};

}  // namespace ombrel::platform
