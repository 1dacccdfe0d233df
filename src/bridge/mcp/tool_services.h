// ToolServices: what the MCP tools and the usage reports reach of the rest of the program, as
// plain pointers and callables, so that tool handlers see no socket, no web view and no App.
// Built once when the MCP server starts, from the managed states that exist by then; read-only
// afterwards and shared by every request thread. TaskStarts is the one piece of state the tools
// keep themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/clock.h"
#include "base/event_sink.h"
#include "brain/brain_state.h"
#include "pet/persisted.h"

namespace ombrel::bridge {

// Tasks started and not finished past this many lose the oldest start (its end is then estimated
// as for a task never started).
inline constexpr std::size_t kMaxTaskStarts = 256;

// When each agent's task reported "started", keyed "{agent}:{task_id}". Own lock; taken only for
// one map change, never together with the pet lock.
class TaskStarts {
 public:
  explicit TaskStarts(std::size_t max_starts = kMaxTaskStarts) : max_starts_(max_starts == 0 ? 1 : max_starts) {}
  // A second start of one key replaces the first and counts as the newest.
  void store(const std::string& key, std::uint64_t start);
  // Removes the key and answers its start, when there was one.
  std::optional<std::uint64_t> take(const std::string& key);
  std::size_t size();

 private:
  struct Start {
    std::uint64_t at = 0;
    std::list<std::string>::iterator order;
  };
  std::size_t max_starts_;
  std::mutex mutex_;
  std::unordered_map<std::string, Start> starts_;
  std::list<std::string> order_;  // oldest first
};

struct ToolServices {
  pet::AppState* pet = nullptr;               // not owned; must be set
  brain::SharedBrainState* brain = nullptr;   // not owned; must be set
  EventSink* events = nullptr;                // not owned; must be set
  const Clock* clock = nullptr;               // not owned; must be set
  std::function<std::uint64_t()> token_warn;  // the daily warning threshold; empty: 0
  TaskStarts* task_starts = nullptr;          // not owned; must be set
  // Too many calls already wait for the brain lock: those that would wait too answer at once.
  bool brain_busy = false;
};

}  // namespace ombrel::bridge
