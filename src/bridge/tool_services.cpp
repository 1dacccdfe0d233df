/*
 * Keeps task starts behind one mutex: store replaces an earlier start under the same key, and a
 * second take of it finds nothing.
 */
#include "bridge/tool_services.h"

namespace ombrel::bridge {

void TaskStarts::store(const std::string& key, std::uint64_t start) {
  std::lock_guard lock(mutex_);
  starts_[key] = start;
}

std::optional<std::uint64_t> TaskStarts::take(const std::string& key) {
  std::lock_guard lock(mutex_);
  auto it = starts_.find(key);
  if (it == starts_.end()) return std::nullopt;
  const std::uint64_t start = it->second;
  starts_.erase(it);
  return start;
}

}  // namespace ombrel::bridge
