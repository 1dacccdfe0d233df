// PbpCommand: one instruction for the pet on screen, sent as the event "pbp-command" to every
// window. Each shape is made by its factory, which fixes the keys of that shape; the object is
// assembled at run time, so its keys come out in byte order:
//   {"emotion":"happy","local":true,"text":"…","type":"say"}
// `local` is written only on the native side's own remarks (Origin::own_remark).
// Values are plain data; emit_pbp_command may be called from any thread and takes no lock. The
// shell sends one straight to the App (shell/pbp_emit.h); the subsystems send through a sink.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"

namespace ombrel {

enum class Origin {
  own_remark,  // composed by the native side itself: carries "local": true
  relayed,     // relayed for a coding agent, or an action: no "local" key
};

class PbpCommand {
 public:
  static PbpCommand say(std::string text, std::optional<std::string> emotion, Origin origin);
  static PbpCommand emote(std::string emotion, double intensity);
  static PbpCommand act(std::string action);
  static PbpCommand notify(std::string title, std::optional<std::string> body, std::string level);
  static PbpCommand task_progress(std::string task_id, std::optional<std::string> title,
                                  std::string status, std::optional<double> progress,
                                  std::optional<std::string> detail);

  const nlohmann::json& json() const { return object_; }

 private:
  explicit PbpCommand(nlohmann::json object) : object_(std::move(object)) {}
  nlohmann::json object_;
};

// Sends the command as "pbp-command" through the sink; adds, checks and changes nothing.
void emit_pbp_command(EventSink& events, const PbpCommand& command);

}  // namespace ombrel
