// Finding and stopping this user's processes by what they run, through /proc and signals.
//
// A process matches only when it belongs to this user (the owner of /proc/PID), is not this
// process, runs exactly the given executable (/proc/PID/exe, links resolved) and has an argument
// that ends in the given text. A process that only names the file (an editor, a shell) runs
// another program and never matches. Processes we may not inspect are passed over. Blocks for at
// most the grace time per call; any thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ombrel::platform {

struct ProcessMatch {
  std::filesystem::path executable;
  std::string argument_suffix;
};

// The matching processes, in /proc order.
std::vector<pid_t> find_processes(const ProcessMatch& match);

// Sends SIGTERM to each, waits up to `grace` for them to end, then sends SIGKILL to the rest.
// Our own children among them are reaped. Failures (a process already gone) are ignored.
void stop_processes(const std::vector<pid_t>& ids, std::chrono::milliseconds grace);

}  // namespace ombrel::platform
