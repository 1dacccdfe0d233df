#include "brain/local_brain.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>

namespace ombrel::brain {

bool local_brain_installed(const std::filesystem::path& dir) {
  std::error_code error;
  const auto model = dir / kLocalModelFile;
  if (!std::filesystem::is_regular_file(model, error) || error) return false;
  const auto size = std::filesystem::file_size(model, error);
  if (error || size != kLocalModelSize) return false;
  const bool server = std::filesystem::is_regular_file(dir / "runtime" / "llama-server", error);
  return server && !error;
}

bool local_brain_server_running(LocalBrainState& state) {
  std::lock_guard lock(state.server_mutex);
  if (!state.server) return false;
  int status = 0;
  const pid_t polled = ::waitpid(*state.server, &status, WNOHANG);
  if (polled == 0) return true;   // still running
  if (polled < 0) return errno != ECHILD;  // a failing poll counts as running; gone is gone
  return false;                   // it exited and is reaped now
}

}  // namespace ombrel::brain
