// TickClock: the monotonic clock of the event loop's timers. Tests substitute a fake that moves
// only when told to and fire timers by hand; the real one reads std::chrono::steady_clock.
// Thread-safe.
#pragma once

#include <chrono>

namespace ombrel::platform {

class TickClock {
 public:
  virtual ~TickClock() = default;
  // Time since an arbitrary fixed origin; never goes backwards.
  virtual std::chrono::milliseconds now() const = 0;
};

class SteadyTickClock final : public TickClock {
 public:
  std::chrono::milliseconds now() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
  static const SteadyTickClock& instance() {
    static const SteadyTickClock clock;
    return clock;
  }
};

}  // namespace ombrel::platform
