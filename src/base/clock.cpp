/*
 * Reads the system clock in whole seconds, clamped so that a time before 1970 cannot wrap into a
 * huge unsigned number.
 */
#include "base/clock.h"

#include <chrono>

namespace ombrel {

std::uint64_t SystemClock::now() const {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

const SystemClock& SystemClock::instance() {
  static const SystemClock clock;
  return clock;
}

}  // namespace ombrel
