/*
 * Waits on a condition variable until a steady-clock deadline passes or a flag is set, which then
 * stays set.
 */
#include "base/sleeper.h"

namespace ombrel {

Sleeper::Duration SteadySleeper::now() const {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

bool SteadySleeper::sleep_until(Duration deadline) {
  std::unique_lock lock(mutex_);
  const std::chrono::steady_clock::time_point until(deadline);
  // The predicate is checked before the first wait and after each wake, so an earlier stop()
  // returns at once and a spurious wake does not end the sleep.
  wake_.wait_until(lock, until, [&] { return stopped_; });
  return !stopped_;
}

void SteadySleeper::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  wake_.notify_all();
}

}  // namespace ombrel
