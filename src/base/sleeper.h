// Sleeper: how a periodic loop lets time pass. It reads a monotonic time and blocks until a
// deadline or until stop() wakes it, so shutdown never waits out a six-hour sleep and tests move
// time by hand (tests/base/fake_sleeper.h) instead of sleeping.
//
// Thread-safe: one loop thread sleeps while any other thread may call stop(). After stop() every
// sleep, present and future, returns false at once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ombrel {

class Sleeper {
 public:
  using Duration = std::chrono::milliseconds;

  virtual ~Sleeper() = default;
  // Monotonic time since an arbitrary start; only differences mean anything.
  virtual Duration now() const = 0;
  // Blocks until now() >= deadline (true) or until stopped (false).
  virtual bool sleep_until(Duration deadline) = 0;
  virtual void stop() = 0;

  bool sleep_for(Duration delay) { return sleep_until(now() + delay); }
};

// The real one: std::chrono::steady_clock and a condition variable.
class SteadySleeper final : public Sleeper {
 public:
  Duration now() const override;
  bool sleep_until(Duration deadline) override;
  void stop() override;

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
};

}  // namespace ombrel
