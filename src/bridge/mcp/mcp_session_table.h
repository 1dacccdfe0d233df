// McpSessionTable: the MCP sessions of this run, session id to client name, in memory only.
//
// Bounded: past kMaxMcpSessions the oldest session is dropped, and its later requests are
// answered as for any unknown id ("session expired"), so a client that initializes in a loop
// cannot grow the program. Ids are "pet-{nanoseconds since the epoch, hex}-{counter}", the
// counter taken (atomically, before the clock is read) by every new session. Thread-safe: one
// mutex, held only for the map change or the copy.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ombrel::bridge {

inline constexpr std::size_t kMaxMcpSessions = 10'000;

using Nanos = unsigned __int128;
// Nanoseconds since the Unix epoch; 0 before it.
Nanos system_epoch_nanos();

// "pet-{hex}-{decimal}": hex lower case, no prefix, no leading zeros ("0" for 0).
std::string mcp_session_id(Nanos nanos, std::uint64_t counter);

class McpSessionTable {
 public:
  explicit McpSessionTable(std::function<Nanos()> nanos = system_epoch_nanos,
                           std::size_t max_sessions = kMaxMcpSessions);

  // Makes a new id for the client and remembers it; answers the id.
  std::string open(const std::string& client_name);
  // The client name of a live session.
  std::optional<std::string> lookup(std::string_view id) const;
  std::size_t size() const;

 private:
  std::function<Nanos()> nanos_;
  std::size_t max_sessions_;
  std::atomic<std::uint64_t> counter_{0};
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::string> names_;
  std::deque<std::string> order_;  // oldest first
};

}  // namespace ombrel::bridge
