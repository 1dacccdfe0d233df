// ToolServices: what the MCP tools and the usage reports reach of the rest of the program, as
// plain pointers and callables, so that tool handlers see no socket, no web view and no App.
// Built once when the MCP server starts, from the managed states that exist by then; read-only
// afterwards and shared by every request thread. TaskStarts is the one piece of state the tools
// keep themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/clock.h"
#include "base/event_sink.h"
#include "brain/brain_state.h"
#include "pet/persisted.h"

namespace ombrel::bridge {

// When each agent's task reported "started", keyed "{agent}:{task_id}". Own lock; taken only for
// one map change, never together with the pet lock.
class TaskStarts {
 public:
  void store(const std::string& key, std::uint64_t start);
  // Removes the key and answers its start, when there was one.
  std::optional<std::uint64_t> take(const std::string& key);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::uint64_t> starts_;
};

struct ToolServices {
  pet::AppState* pet = nullptr;               // not owned; must be set
  brain::SharedBrainState* brain = nullptr;   // not owned; must be set
  EventSink* events = nullptr;                // not owned; must be set
  const Clock* clock = nullptr;               // not owned; must be set
  std::function<std::uint64_t()> token_warn;  // the daily warning threshold; empty: 0
  TaskStarts* task_starts = nullptr;          // not owned; must be set
};

}  // namespace ombrel::bridge
