/*
 * Hands out session ids and keeps each one's client name until newer sessions push it out. Every
 * id sits both in the map, which lookup reads, and in the deque, which holds the age order, so the
 * two must change together under the mutex.
 */
#include "bridge/mcp/mcp_session_table.h"

#include <chrono>

namespace ombrel::bridge {

Nanos system_epoch_nanos() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanos > 0 ? static_cast<Nanos>(nanos) : 0;
}

std::string mcp_session_id(Nanos nanos, std::uint64_t counter) {
  char hex[33];
  char* end = hex + sizeof hex;
  char* at = end;
  // Digits are written backwards from the low end: 0x1A gives a, then 1, read as 1a. Testing after
  // the first digit makes 0 print as 0.
  do {
    *--at = "0123456789abcdef"[static_cast<unsigned>(nanos & 0xF)];
    nanos >>= 4;
  } while (nanos != 0);
  return "pet-" + std::string(at, end) + "-" + std::to_string(counter);
}

McpSessionTable::McpSessionTable(std::function<Nanos()> nanos, std::size_t max_sessions)
    : nanos_(std::move(nanos)), max_sessions_(max_sessions == 0 ? 1 : max_sessions) {}

std::string McpSessionTable::open(const std::string& client_name) {
  const std::uint64_t counter = counter_.fetch_add(1);
  std::string id = mcp_session_id(nanos_(), counter);
  std::lock_guard lock(mutex_);
  // Evicts before inserting, so the limit holds; as it is at least 1, front() exists whenever the
  // loop runs.
  while (order_.size() >= max_sessions_) {
    names_.erase(order_.front());
    order_.pop_front();
  }
  names_[id] = client_name;
  order_.push_back(id);
  return id;
}

std::optional<std::string> McpSessionTable::lookup(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = names_.find(std::string(id));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

std::size_t McpSessionTable::size() const {
  std::lock_guard lock(mutex_);
  return names_.size();
}

}  // namespace ombrel::bridge
