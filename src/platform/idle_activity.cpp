/*
 * Counts at most one pointer input per reading; the first reading only sets the baseline.
 */
#include "platform/idle_activity.h"

namespace ombrel::platform {

InputActivity IdleActivity::read(std::uint64_t now, std::uint64_t idle) {
  if (last_reading_ && now >= *last_reading_ && idle < now - *last_reading_) ++counts_.pointer;
  last_reading_ = now;
  return counts_;
}

}  // namespace ombrel::platform
