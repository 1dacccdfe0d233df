// Clock: where the program reads the time of day. Pure rules take a Clock so tests can set the
// time; the real one reads the system clock. Thread-safe: a Clock has no mutable state that
// callers share, the fake excepted (tests drive it from one thread).
#pragma once

#include <cstdint>

namespace ombrel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole seconds since the Unix epoch; a clock that reads earlier than 1970 gives 0.
  virtual std::uint64_t now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now() const override;
  static const SystemClock& instance();
};

}  // namespace ombrel
