// start_detached: starts a long-lived server program that nobody waits for and the program never
// ends: its own session (so no terminal or process-group kill of ours reaches it), the null
// device on all three standard streams, no descriptor above 2. It stays our child, so its exit
// can be polled with child_has_exited, and it outlives us when we end. No shell.
// Does not block beyond the spawn itself; any thread.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace ombrel::platform {

struct DetachedRequest {
  std::filesystem::path program;          // a path; never looked up on the search path
  std::vector<std::string> args;          // after the program; argv[0] is the program
  std::filesystem::path working_folder;   // empty: the caller's
  // Set in the child's environment over the program's own (name, value).
  std::vector<std::pair<std::string, std::string>> environment;
};

// The new process's id, or the system's error text when it could not be started.
Result<pid_t> start_detached(const DetachedRequest& request);

enum class ChildState { running, exited, unknown };

// Polls a child of ours without waiting; an exited one is reaped. `unknown` when the poll itself
// fails for a reason other than the process not being our child (which counts as exited).
ChildState poll_child(pid_t pid);

}  // namespace ombrel::platform
