// FakeClock: a Clock that stands still until a test moves it.
#pragma once

#include <cstdint>

#include "base/clock.h"

namespace ombrel::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint64_t now = 1'700'000'000) : now_(now) {}
  std::uint64_t now() const override { return now_; }
  void set(std::uint64_t now) { now_ = now; }
  void advance(std::uint64_t secs) { now_ += secs; }

 private:
  std::uint64_t now_;
};

}  // namespace ombrel::testing
