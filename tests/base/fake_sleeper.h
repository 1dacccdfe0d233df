// FakeSleeper: a Sleeper whose time moves only when a test calls advance(). The loop under test
// runs on its own thread; the test waits for it to go to sleep (next_deadline) and then moves
// time past the deadline to let it run once more.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/sleeper.h"

namespace ombrel::testing {

class FakeSleeper final : public Sleeper {
 public:
  Duration now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  bool sleep_until(Duration deadline) override {
    std::unique_lock lock(mutex_);
    ++sleeps_;
    waiting_ = deadline;
    changed_.notify_all();
    changed_.wait(lock, [&] { return stopped_ || now_ >= deadline; });
    waiting_.reset();  // awake again: a sleep already due is never seen as one
    return !stopped_;
  }

  void stop() override {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  // Moves time; a sleeper whose deadline has come wakes. Callable from the loop itself too.
  void advance(Duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    if (waiting_ && now_ >= *waiting_) waiting_.reset();
    changed_.notify_all();
  }

  // Blocks until the loop sleeps and answers the deadline it sleeps towards.
  Duration next_deadline() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.has_value(); });
    return *waiting_;
  }

  // The deadline the loop sleeps towards now; nothing while it is awake. Never blocks.
  std::optional<Duration> sleeping_until() const {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

  // How many times the loop has gone to sleep so far.
  int sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Duration now_{0};
  std::optional<Duration> waiting_;
  int sleeps_ = 0;
  bool stopped_ = false;
};

}  // namespace ombrel::testing
