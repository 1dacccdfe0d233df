/*
 * Remembers when tasks started, up to a limit, with a map for lookup and a list for age; each map
 * entry holds its list position, so removal needs no search.
 */
#include "bridge/mcp/tool_services.h"

#include <iterator>

namespace ombrel::bridge {

void TaskStarts::store(const std::string& key, std::uint64_t start) {
  std::lock_guard lock(mutex_);
  // Removing the old entry first keeps a restart from evicting another task: with a limit of 2 and
  // a, b stored, storing a again leaves b, a.
  if (auto it = starts_.find(key); it != starts_.end()) {
    order_.erase(it->second.order);
    starts_.erase(it);
  }
  while (starts_.size() >= max_starts_) {
    starts_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  starts_.emplace(key, Start{start, std::prev(order_.end())});
}

std::size_t TaskStarts::size() {
  std::lock_guard lock(mutex_);
  return starts_.size();
}

std::optional<std::uint64_t> TaskStarts::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = starts_.find(key);
  if (it == starts_.end()) return std::nullopt;
  const std::uint64_t start = it->second.at;
  order_.erase(it->second.order);
  starts_.erase(it);
  return start;
}

}  // namespace ombrel::bridge
