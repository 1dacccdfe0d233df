// run_process: the one way the program runs a child and waits for it (coding agents, version
// checks, and later the local runtime and the bridge's command lines).
//
// Guarantees: no shell anywhere; the argument vector reaches the child exactly as given (an empty
// argument included); the child starts with default signal handling, no descriptor above 2 and a
// process group of its own. One poll loop writes standard input and drains standard output and
// standard error together under one monotonic deadline, the write included, so a child that fills
// both pipes never blocks and a child that stops reading cannot hold the caller past the deadline.
// A child that exits without reading its input is a write failure, never SIGPIPE. When the run
// ends for any reason before the child has exited (deadline, failure, exception), the whole
// process group is killed with SIGKILL and the child reaped: a grandchild holding a pipe goes too.
// Blocks the calling thread for the whole run; any thread may call it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "system/spawn_setup.h"  // kArgumentLimit

namespace ombrel::platform {

// Each captured stream keeps at most this much; the rest is read and dropped.
inline constexpr std::size_t kProcessOutputLimit = 8 * 1024 * 1024;

enum class ChildOutput { pipe, null_device };

struct ProcessRequest {
  // A path (anything holding a '/'), or a bare name looked up on the search path.
  std::string program;
  std::vector<std::string> args;          // after the program; argv[0] is the program
  std::filesystem::path working_folder;   // empty: the caller's
  std::optional<std::string> input;       // written then closed; nothing: the null device
  ChildOutput output = ChildOutput::pipe;
  ChildOutput error = ChildOutput::pipe;
  std::chrono::milliseconds deadline{0};  // from the call; covers the start, the write and the wait
  std::size_t output_limit = kProcessOutputLimit;
  std::optional<std::string> search_path;  // a PATH value; nothing: the environment's PATH
};

enum class ProcessEnding {
  exited,        // exit_code holds the status (128 + the signal when one ended it)
  start_failed,  // nothing ran
  write_failed,  // standard input could not be written whole
  timed_out,     // the deadline passed first
  wait_failed,   // polling, reading or waiting failed
};

struct ProcessResult {
  ProcessEnding ending = ProcessEnding::start_failed;
  int exit_code = -1;
  std::string failure;  // the system's error text when ending is not exited
  std::string out;      // standard output, when piped
  std::string err;      // standard error, when piped
  bool out_cut = false;  // more than output_limit bytes came
  bool err_cut = false;
};

// Runs the request to its end; see the guarantees above.
ProcessResult run_process(const ProcessRequest& request);

// The executable regular file `name` names on `search_path` (colon-separated; empty and relative
// entries skipped, as they would depend on the working folder). Fails with a clear text.
Result<std::filesystem::path> find_on_search_path(const std::string& name, const std::string& search_path);

}  // namespace ombrel::platform
