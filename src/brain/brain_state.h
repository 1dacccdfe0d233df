// BrainState: the brain configuration in force, the recent conversation, the long-term memories,
// the two folders the brains need and the park times of brains that failed. Built once at
// start-up by load_brain_state and managed as SharedBrainState, behind the brain lock, until the
// program ends.
//
// Locking: every reader and writer holds SharedBrainState::mutex; the functions here that take a
// BrainState& run inside the caller's hold and do not lock (their file writes happen under it,
// so two saves never interleave). The chat holds the lock for a whole reply. Nobody holds the pet
// lock and the brain lock together. The API key is never logged, sent in an event or answered.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/event_sink.h"
#include "base/mutex.h"
#include "brain/agent_detection.h"
#include "brain/brain_config.h"
#include "brain/brain_files.h"
#include "brain/local_brain_port.h"
#include "brain/memory_item.h"
#include "system/http_stream.h"
#include "platform/tick_clock.h"

namespace ombrel::brain {

inline constexpr const char* kHistoryFile = "history.json";
inline constexpr const char* kMemoriesFile = "memories.json";

// What use_local_brain points the endpoint at (its address is local_brain_url()).
inline constexpr const char* kLocalBrainModel = "Qwen3-4B-Q4_K_M.gguf";

// How long one coding agent may take for a reply.
inline constexpr std::chrono::milliseconds kAgentReplyDeadline{45'000};

// The whole model-list request of the brain options within this.
inline constexpr std::chrono::milliseconds kModelListTimeout{10'000};

struct BrainState {
  BrainConfig config;
  std::vector<nlohmann::json> history;  // normally {"content","role"} objects; any value a file held
  std::vector<MemoryItem> memories;     // oldest first
  std::filesystem::path data_dir;       // the per-user folder: the brain's files live here
  std::filesystem::path home_dir;       // where coding-agent programs are looked for
  // The park table: when each brain that declined may be asked again, by brain id (brain.h), in
  // Unix seconds; a brain absent or at 0 is not parked. Memory only.
  std::map<std::string, std::uint64_t, std::less<>> parked_until;
  // How the chat finds and runs the coding agents; tests point the search away from the real PATH
  // and shorten the deadline.
  ProgramSearch agent_search;
  std::chrono::milliseconds agent_deadline = kAgentReplyDeadline;
  // How long the brain options wait for the endpoint's model list; tests shorten it.
  std::chrono::milliseconds model_list_timeout = kModelListTimeout;
  // The one client of every request to the language-model endpoint, so its connection is reused;
  // built with the state, never replaced (tests shorten its time-outs).
  std::shared_ptr<platform::HttpStreamClient> http = std::make_shared<platform::HttpStreamClient>();

  // Where the brains read the time; the program's clock, a fake one in tests.
  const Clock* clock = &SystemClock::instance();
  // The port of the program's own local runtime, which no other user's program may hold; tests
  // run their runtime elsewhere.
  std::uint16_t local_runtime_port = local_brain_port();
  // The monotonic clock that spaces the "chat-delta" events.
  const platform::TickClock* ticks = &platform::SteadyTickClock::instance();
  // The nanoseconds within the current second, for recall_memory's pick; a test seam.
  std::function<std::uint32_t()> subsecond_nanos;

  // Files that existed but were rejected at start-up: kept aside by their first save.
  std::optional<FileRejection> rejected_config;
  std::optional<FileRejection> rejected_history;
  std::optional<FileRejection> rejected_memories;
};

// The managed state: the BrainState behind the brain lock.
struct SharedBrainState {
  explicit SharedBrainState(BrainState initial) : state(std::move(initial)) {}
  Mutex mutex;
  BrainState state OMBREL_GUARDED_BY(mutex);
};

// Reads brain.json (defaults when missing, unreadable or rejected; written with the defaults,
// 0600, only when missing), history.json and memories.json (empty when missing or rejected).
// Never fails. Blocks on disk I/O.
BrainState load_brain_state(std::filesystem::path data_dir, std::filesystem::path home_dir, const Clock& clock);

// The real source of subsecond_nanos: the system clock's fraction of the second.
std::uint32_t system_subsecond_nanos();

// Writes config to brain.json, 0600; a failure is ignored (the next save tries again).
void save_brain_config(BrainState& state);

// The setters: each changes its fields and saves, also when nothing changed in value. None emits
// or refreshes the menus: their callers do.
void set_agent_brain(BrainState& state, std::optional<std::string> agent_id);
void set_offline_brain(BrainState& state);
void use_local_brain(BrainState& state);
void set_brain_model(BrainState& state, std::string model);

// "think-changed" with the flag, and "model-changed" with the model name, to every window.
void emit_think_changed(EventSink& events, bool on);
void emit_model_changed(EventSink& events, const std::string& model);

}  // namespace ombrel::brain
