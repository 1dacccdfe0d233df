/*
 * Ages the pet by one step per period on a thread of its own and publishes each resulting view. A
 * cycle changes mood, energy and company time, saves, then runs the story and achievement checks,
 * all under one lock; the loop publishes once that lock is released. TickStop links the owner to
 * the thread and cuts the sleep between cycles short.
 */
#include "pet/pet_tick.h"

#include "base/local_time.h"
#include "base/mutex.h"
#include "pet/growth.h"
#include "pet/pet_file.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

constexpr float kMoodDriftPerTick = 0.004f;
constexpr float kRestEnergyPerTick = 0.01f;
constexpr float kTiredEnergyPerTick = 0.002f;
constexpr std::uint32_t kCompanionAwardExp = 2;
constexpr float kCompanionAwardBond = 0.4f;

// The night owl: the user still busy (idle under 15 minutes) between 23:00 and 03:00.
constexpr int kNightOwlFromHour = 23;
// Exclusive: 02:59 still counts, 03:00 does not.
constexpr int kNightOwlUntilHour = 3;
constexpr std::uint64_t kNightOwlIdleSecs = 900;

void award_company(AppState& state, const Clock& clock) OMBREL_REQUIRES(state.mutex) {
  Persisted& pet = state.data;
  pet.companion_secs = saturating_add(pet.companion_secs, kTickSecs);
  // companion_award_secs marks the time already rewarded. With 900 seconds of company and 600
  // rewarded, 300 remain and give one award; a remainder under 300 waits for later ticks.
  const std::uint64_t unrewarded =
      pet.companion_secs > pet.companion_award_secs ? pet.companion_secs - pet.companion_award_secs : 0;
  const std::uint64_t awards = unrewarded / kCompanionAwardSecs;
  if (awards == 0) return;
  if (awards == 1) {
    pet.companion_award_secs = saturating_add(pet.companion_award_secs, kCompanionAwardSecs);
    add_exp(state, clock, kCompanionAwardExp, kCompanionAwardBond);
    return;
  }
  // A gap of many awards (only an edited file makes one) is made up in one step: the daily cap
  // bounds the experience anyway, and one award per step could hold the lock for hours.
  pet.companion_award_secs = saturating_add(pet.companion_award_secs, awards * kCompanionAwardSecs);
  // Ten awards give 20 experience and 4.0 bond in one call.
  add_exp(state, clock, saturating_cast<std::uint32_t>(awards * kCompanionAwardExp),
          finite(kCompanionAwardBond * static_cast<float>(awards)));
}

}  // namespace

PetView pet_tick_cycle(AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  Persisted& pet = state.data;
  const std::uint64_t now = clock.now();
  const std::uint64_t idle = idle_secs(pet, now);

  pet.mood = sub_floored(pet.mood, kMoodDriftPerTick);
  if (idle > dozing_limit(now)) {
    pet.energy = add_capped(pet.energy, kRestEnergyPerTick);
  } else {
    pet.energy = sub_floored(pet.energy, kTiredEnergyPerTick);
  }
  award_company(state, clock);
  // The next start counts the time away from this stamp.
  pet.updated = now;
  save_pet_state(state);

  const int hour = local_time(now).hour;
  // The range crosses midnight, so the two hour tests are joined with "or"; no hour passes both.
  if ((hour >= kNightOwlFromHour || hour < kNightOwlUntilHour) && idle < kNightOwlIdleSecs) {
    record_milestone(state, clock, "night_owl", "🌙 有天深夜你还在忙，我一直陪着你。");
  }
  check_timeline_milestones(state, clock);
  std::vector<std::string> unlocked = check_achievements(state, clock);

  PetView view = build_pet_view(pet, clock);
  view.new_achievements = std::move(unlocked);
  return view;
}

void TickStop::request_stop() {
  {
    // Setting the flag under the mutex keeps a stop from slipping in between the sleeper's check
    // and its wait.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool TickStop::sleep_for(std::chrono::steady_clock::duration period) {
  std::unique_lock lock(mutex_);
  // The predicate ignores spurious wake-ups and catches a stop requested before the sleep began.
  return !wake_.wait_for(lock, period, [this] { return stop_; });
}

void run_pet_tick(AppState& state, const Clock& clock, EventSink& events, TickStop& stop,
                  std::chrono::steady_clock::duration period) {
  while (stop.sleep_for(period)) {
    const PetView view = pet_tick_cycle(state, clock);
    emit_pet_state(events, view);
  }
}

// stop_ is declared before thread_, so it exists before the thread starts using it.
PetTickThread::PetTickThread(AppState& state, const Clock& clock, EventSink& events)
    : thread_([this, &state, &clock, &events] { run_pet_tick(state, clock, events, stop_); }) {}

PetTickThread::~PetTickThread() { stop(); }

// A repeated call does no harm, as joinable is false after the first join. A running cycle
// finishes first, so this can wait for its file write.
void PetTickThread::stop() {
  stop_.request_stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ombrel::pet
