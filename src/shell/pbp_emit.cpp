/*
 * Serializes a command to JSON and broadcasts it as one App event.
 */
#include "shell/pbp_emit.h"

#include "base/page_events.h"

namespace ombrel::shell {

Status emit_pbp_command(platform::App& app, const PbpCommand& command) {
  return app.emit(kPbpCommandEvent, command.json());
}

}  // namespace ombrel::shell
