// The pet's clock: every 30 seconds the tick ages the pet (mood drift, rest or tiredness,
// company time and its rewards, the late-night story, the timeline and achievement checks) and
// publishes the new view as "pet-state".
//
// pet_tick_cycle is one cycle; it takes the AppState lock itself, holds it for the whole cycle
// (file writes included) and answers the view to publish after releasing it. run_pet_tick is the
// tick thread's body: it sleeps first, then runs a cycle and publishes, until its TickStop is
// signalled. Tests run single cycles with a fake clock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/event_sink.h"
#include "pet/persisted.h"
#include "pet/pet_view.h"

namespace ombrel::pet {

inline constexpr std::chrono::seconds kTickPeriod{30};
inline constexpr std::uint64_t kTickSecs = kTickPeriod.count();
// Company seconds per reward of add_exp(2, 0.4).
inline constexpr std::uint64_t kCompanionAwardSecs = 300;

// Locks state, runs one cycle, unlocks; answers the view with the labels of the achievements the
// cycle unlocked. Publishes nothing.
PetView pet_tick_cycle(AppState& state, const Clock& clock);

// Wakes the tick thread so that it ends instead of starting another cycle. Thread-safe.
class TickStop {
 public:
  void request_stop();
  // Sleeps for the period; answers false, at once, when a stop is requested.
  bool sleep_for(std::chrono::steady_clock::duration period);

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
};

// The tick thread's body: sleep, cycle, publish; returns only once stop is requested. Tests pass
// a zero period and stop from the sink.
void run_pet_tick(AppState& state, const Clock& clock, EventSink& events, TickStop& stop,
                  std::chrono::steady_clock::duration period = kTickPeriod);

// The tick thread itself: starts in the constructor, stopped and joined by stop() or the
// destructor. The state, clock and sink must outlive it.
class PetTickThread {
 public:
  PetTickThread(AppState& state, const Clock& clock, EventSink& events);
  ~PetTickThread();
  PetTickThread(const PetTickThread&) = delete;
  PetTickThread& operator=(const PetTickThread&) = delete;

  void stop();

 private:
  TickStop stop_;
  std::thread thread_;
};

}  // namespace ombrel::pet
