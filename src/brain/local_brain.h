// LocalBrainState: the local language-model runtime's shared state, managed by the App from
// start-up on: its folder, the server process this program started last, and the flag of an
// installation under way. The folder holds "runtime/llama-server" and the model file.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "base/result.h"

namespace ombrel::brain {

inline constexpr const char* kLocalModelFile = "Qwen3-4B-Q4_K_M.gguf";
inline constexpr std::uint64_t kLocalModelSize = 2'497'280'256;

struct LocalBrainState {
  explicit LocalBrainState(std::filesystem::path folder) : dir(std::move(folder)) {}
  const std::filesystem::path dir;  // <per-user folder>/local-brain, created by the first installation
  std::mutex server_mutex;          // guards server
  std::optional<pid_t> server;      // the server started last; replaced only once it has exited
  std::atomic<bool> installing{false};
};

// True when the model of the exact size and runtime/llama-server (a file; links followed) are in
// `dir`. Any error answers false.
bool local_brain_installed(const std::filesystem::path& dir);

// Whether the server this program started last still runs: a poll that does not wait; a failing
// poll counts as running, no server as not running.
bool local_brain_server_running(LocalBrainState& state);

}  // namespace ombrel::brain
