// FakeTickClock: a monotonic clock that moves only when a test advances it.
#pragma once

#include <atomic>
#include <chrono>

#include "platform/tick_clock.h"

namespace ombrel::testing {

class FakeTickClock final : public platform::TickClock {
 public:
  std::chrono::milliseconds now() const override { return std::chrono::milliseconds(now_.load()); }
  void advance(std::chrono::milliseconds by) { now_ += by.count(); }

 private:
  std::atomic<long long> now_{1'000'000};
};

}  // namespace ombrel::testing
