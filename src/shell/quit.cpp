/*
 * Requests an orderly exit first, falling back to immediate process termination.
 */
#include "shell/quit.h"

#include "system/process_exit.h"

namespace ombrel::shell {

void quit_app(platform::App& app) {
  if (app.request_exit(0).ok()) return;
  platform::exit_process_now(0);
}

}  // namespace ombrel::shell
