// The local language-model runtime: llama.cpp's server and one model, downloaded, verified,
// unpacked and started by the program itself.
//
// LocalBrainState is its shared state, managed by the App from start-up on: its folder, the
// server process this program started last, and the flag of an installation under way. The folder
// holds "runtime/llama-server" (with its libraries) and the model file.
//
// Installation holds no lock; one runs at a time (the `installing` flag), a second is refused at
// once. The server runs in its own session and is never stopped by the program: it outlives it,
// and the next start finds it again by its health check. A server on the port counts only when
// this user owns the listener. Everything here blocks (network, disk, the health wait): call it
// from a task, never from the main thread or with the brain lock held.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/event_sink.h"
#include "base/result.h"
#include "base/sleeper.h"
#include "brain/local_brain_port.h"

namespace ombrel::platform {
class App;
}

namespace ombrel::brain {

struct SharedBrainState;

inline constexpr const char* kLocalModelFile = "Qwen3-4B-Q4_K_M.gguf";
inline constexpr std::uint64_t kLocalModelSize = 2'497'280'256;
inline constexpr const char* kLocalRuntimeArchive = "llama-b10107-bin-ubuntu-x64.zip";
inline constexpr const char* kLocalServerProgram = "llama-server";  // inside runtime/
// The smaller model of the older local brain; its presence starts the upgrade.
inline constexpr const char* kOldLocalModelFile = "Qwen3-0.6B-Q8_0.gguf";
// The error when the local runtime is not installed, or cannot be reached at all.
inline constexpr const char* kLocalBrainMissing = "本地大脑尚未安装";

// What the unpacked runtime may take on disk: per entry and in all.
inline constexpr std::uint64_t kRuntimeEntryLimit = std::uint64_t{512} << 20;
inline constexpr std::uint64_t kRuntimeTotalLimit = std::uint64_t{2} << 30;

struct LocalBrainState {
  explicit LocalBrainState(std::filesystem::path folder) : dir(std::move(folder)) {}
  const std::filesystem::path dir;  // <per-user folder>/local-brain, created by the first installation
  std::mutex server_mutex;          // guards server
  std::optional<pid_t> server;      // the server started last; replaced only once it has exited
  std::atomic<bool> installing{false};
};

// Where the runtime and the model come from. The built-in source is the build's settings
// (OMBREL_LOCAL_BRAIN_URL and the two digests); tests give their own.
struct LocalBrainSource {
  std::string base_url;        // ".../pet/brain", no trailing "/"; empty: no download can be sent
  std::string runtime_digest;  // SHA-256 of the archive, lowercase hex; empty matches nothing
  std::string model_digest;
  std::uint64_t model_size = kLocalModelSize;
  std::string schemes = "https";  // of the address and of every redirect
  std::chrono::seconds timeout{3600};  // one whole download, from connecting to the last byte
  std::uint64_t runtime_entry_limit = kRuntimeEntryLimit;
  std::uint64_t runtime_total_limit = kRuntimeTotalLimit;
};
LocalBrainSource built_in_local_brain_source();

// How the server is started and waited for. Tests give another port and a sleeper that does not
// sleep.
struct LocalServerOptions {
  std::uint16_t port = local_brain_port();
  int health_checks = 60;
  std::chrono::milliseconds pause{500};  // before each check
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds health_timeout{5000};  // one whole health request
  Sleeper* sleeper = nullptr;  // nothing: the steady clock
};

// True when the model of the exact size and runtime/llama-server (a file; links followed) are in
// `dir`. Any error answers false.
bool local_brain_installed(const std::filesystem::path& dir, std::uint64_t model_size = kLocalModelSize);

// Whether the server this program started last still runs: a poll that does not wait; a failing
// poll counts as running, no server as not running.
bool local_brain_server_running(LocalBrainState& state);

// The payload of "local-brain-progress"; keys go out in this order.
struct LocalBrainProgress {
  std::string phase;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double percent = 0.0;
};
void emit_local_brain_progress(EventSink& events, const LocalBrainProgress& progress);

// Fetches url into target through target's ".download" sibling, each chunk written and hashed as
// it arrives; renamed over target only when the SHA-256 matches `digest`. One progress event per
// chunk. Past max_bytes (offset included) it stops and removes the partial file. Fails with the
// user's text ("下载失败：…", "下载服务器返回 404 Not Found", ...).
Status download_verified(EventSink& events, const std::string& url, const std::filesystem::path& target,
                         const std::string& digest, const std::string& phase, std::uint64_t offset,
                         std::uint64_t expected_size, std::uint64_t max_bytes, const LocalBrainSource& source);

// Unpacks the runtime archive into dir/runtime; see platform::unpack_zip_file_into for the rules.
Status unpack_runtime_zip(const std::filesystem::path& archive, const std::filesystem::path& dir,
                          const LocalBrainSource& source = built_in_local_brain_source());

// Stops this user's servers of dir/runtime/llama-server that still serve the older model.
void stop_old_local_servers(const std::filesystem::path& dir);

// Installs what is missing (runtime, model), removes the older model, and sends the completion
// event. "本地大脑正在安装中" when one is under way.
Status install_local_brain(platform::App& app, LocalBrainState& state);
Status install_local_brain(LocalBrainState& state, const LocalBrainSource& source, EventSink& events);

// Healthy: this user's listener on the port answers /health with a 2xx status.
bool check_local_brain_health(const LocalServerOptions& options = {});

// Makes sure a server runs and answers: "本地大脑尚未安装", "启动本地大脑失败：…" or
// "本地大脑启动超时". A server started earlier that still loads counts at once.
Status start_local_brain(LocalBrainState& state);
Status start_local_brain(LocalBrainState& state, const LocalServerOptions& options,
                         std::uint64_t model_size = kLocalModelSize);

// What the brains' status refresh is, for those who call it after a change of brain.
using RefreshBrainStatus = std::function<void()>;

// The start-up task: upgrades an older local brain when it is the brain, then starts an installed
// runtime and makes it the brain ("brain-options-changed", then refresh). Once per start.
void auto_upgrade_local_brain(platform::App& app, const RefreshBrainStatus& refresh);
void auto_upgrade_local_brain(LocalBrainState& state, SharedBrainState& brain, EventSink& events,
                              const LocalBrainSource& source, const LocalServerOptions& server,
                              const RefreshBrainStatus& refresh);

}  // namespace ombrel::brain
