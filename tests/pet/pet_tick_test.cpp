/*
 * Drives the pet's periodic cycle against a fake clock and checks the record it leaves behind:
 * energy, mood, company time with its rewards, the late-night story entry and the save. Most tests
 * go through cycle_at, which sets the clock and works out the last interaction from it, so
 * whatever a test puts in pet() beforehand is carried into the cycle. The later tests run the loop
 * around the cycle, either on the test's own thread with a sink that stops it or as a real thread,
 * to check what is published and when the pet's lock is free.
 */
#include "pet/pet_tick.h"

#include <limits>

#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

using testing::local_at;

class PetTickTest : public testing::PetFixture {
 protected:
  // Runs one cycle at the given local time with the user idle for `idle` seconds.
  PetView cycle_at(std::uint64_t now, std::uint64_t idle) {
    clock.set(now);
    // Worked out from now on each call, so a second cycle at the same time has the same idle span
    // whatever the first one left.
    pet().last_interaction = now - idle;
    return pet_tick_cycle(state, clock);
  }
};

TEST_F(PetTickTest, the_pet_rests_only_once_idle_beyond_the_dozing_limit) {
  struct Case { int hour, minute, second; std::uint64_t idle; bool rests; };
  // The limit is 1800 idle seconds by day and 300 from 23:00 until 07:00, and it must be passed,
  // not just reached. An idle of 1800 therefore rests at 02:00 but not at 14:00.
  const Case cases[] = {
      {14, 0, 0, 1801, true},  {14, 0, 0, 1800, false}, {23, 0, 0, 301, true},  {23, 0, 0, 300, false},
      {22, 59, 59, 301, false}, {6, 59, 59, 301, true},  {7, 0, 0, 301, false},  {2, 0, 0, 1800, true},
  };
  for (const Case& c : cases) {
    // Set again for each case, or the small steps of earlier cycles would add up.
    pet().energy = 0.5f;
    cycle_at(local_at(2024, 1, 1, c.hour, c.minute, c.second), c.idle);
    SCOPED_TRACE(::testing::Message() << c.hour << ":" << c.minute << ":" << c.second << " idle " << c.idle);
    EXPECT_FLOAT_EQ(pet().energy, c.rests ? 0.5f + 0.01f : 0.5f - 0.002f);
  }
}

TEST_F(PetTickTest, mood_and_energy_stay_within_their_bounds) {
  pet().mood = 0.1f;
  pet().energy = 1.0f;
  // An idle of 4000 is past the day limit, so the pet rests: 1.0 + 0.01 must be held at 1.0, while
  // mood stays on its floor of 0.1.
  cycle_at(local_at(2024, 1, 1, 14), 4000);
  EXPECT_EQ(pet().mood, 0.1f);
  EXPECT_EQ(pet().energy, 1.0f);

  pet().energy = 0.1f;
  // Awake, 0.1 - 0.002 would give 0.098; the floor of 0.1 holds.
  cycle_at(local_at(2024, 1, 1, 14), 0);
  EXPECT_EQ(pet().energy, 0.1f);
}

TEST_F(PetTickTest, every_tenth_cycle_rewards_the_company) {
  // One cycle adds 30 seconds, so 270 becomes 300 and completes one award step. The next cycle
  // reaches 330, only 30 past the last award, and pays nothing.
  pet().companion_secs = 270;
  cycle_at(local_at(2024, 1, 1, 14), 0);
  EXPECT_EQ(pet().companion_secs, 300u);
  EXPECT_EQ(pet().companion_award_secs, 300u);
  EXPECT_EQ(pet().exp, 2u);
  EXPECT_EQ(pet().acorns, 1u);
  EXPECT_FLOAT_EQ(pet().bond, 0.4f);

  cycle_at(local_at(2024, 1, 1, 14), 0);
  EXPECT_EQ(pet().companion_secs, 330u);
  EXPECT_EQ(pet().companion_award_secs, 300u);
  EXPECT_EQ(pet().exp, 2u);
}

TEST_F(PetTickTest, a_large_company_gap_is_made_up_in_one_bounded_cycle) {
  // Only an edited file holds such a gap; one award per step would hold the lock for ages.
  pet().companion_secs = 3'000'000'000'000'000ull;
  cycle_at(local_at(2024, 1, 1, 14), 0);
  // The gap holds 3e15 / 300 = 1e13 awards. At 2 exp and 1 acorn each, the daily 80 exp is used up
  // after 40 of them, but bond goes on growing by 0.4 per award to about 4e12.
  EXPECT_EQ(pet().companion_award_secs, 3'000'000'000'000'000ull);
  EXPECT_EQ(pet().daily_passive_exp, 80u);
  EXPECT_EQ(pet().acorns, 40u + 2 * 15u);  // the cap's 40, then the two bond achievements
  EXPECT_TRUE(std::isfinite(pet().bond));
  EXPECT_GT(pet().bond, 1e12f);
}

TEST_F(PetTickTest, company_seconds_saturate) {
  // Adding 30 here would wrap round to 19. The award mark is set level with the total so that no
  // gap is left to pay for.
  pet().companion_secs = std::numeric_limits<std::uint64_t>::max() - 10;
  pet().companion_award_secs = pet().companion_secs;
  cycle_at(local_at(2024, 1, 1, 14), 0);
  EXPECT_EQ(pet().companion_secs, std::numeric_limits<std::uint64_t>::max());
}

TEST_F(PetTickTest, a_late_night_with_the_user_is_told_once) {
  struct Case { int hour, minute; std::uint64_t idle; bool told; };
  // Both 22:59 and 03:00 fall outside the night, and 900 idle seconds no longer count as company.
  // With 600 the entry is told although the pet itself already rests at that hour.
  const Case cases[] = {
      {23, 30, 600, true}, {2, 59, 600, true}, {3, 0, 600, false}, {22, 59, 600, false}, {23, 30, 900, false},
  };
  for (const Case& c : cases) {
    pet().milestones.clear();
    pet().acorns = 0;
    cycle_at(local_at(2024, 1, 1, c.hour, c.minute), c.idle);
    SCOPED_TRACE(::testing::Message() << c.hour << ":" << c.minute << " idle " << c.idle);
    const bool told = !pet().milestones.empty() && pet().milestones[0].kind == "night_owl";
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(pet().acorns, c.told ? 15u : 0u);
  }
  pet().milestones.clear();
  // The second night finds the kind already in the story and pays nothing. The seven cycles of
  // this test add up to 210 company seconds, below the 300 that would bring an extra acorn.
  cycle_at(local_at(2024, 1, 1, 23, 30), 600);
  cycle_at(local_at(2024, 1, 2, 23, 30), 600);
  EXPECT_EQ(pet().milestones.size(), 1u);
  EXPECT_EQ(pet().acorns, 15u);
}

TEST_F(PetTickTest, a_cycle_brings_the_record_up_to_date_and_saves) {
  const std::uint64_t now = local_at(2024, 1, 1, 15);
  cycle_at(now, 10);
  EXPECT_EQ(pet().updated, now);
  EXPECT_TRUE(saved());
}

TEST_F(PetTickTest, a_cycle_answers_the_achievements_it_unlocked) {
  pet().named = true;
  const PetView view = cycle_at(local_at(2024, 1, 1, 15), 10);
  EXPECT_EQ(view.new_achievements, std::vector<std::string>{"🏷️ 有了名字"});
  EXPECT_FALSE(view.checkin.has_value());
  EXPECT_FALSE(view.daily_quest_completed);
  EXPECT_TRUE(cycle_at(local_at(2024, 1, 1, 15), 10).new_achievements.empty());
}

TEST_F(PetTickTest, a_cycle_releases_the_lock_before_it_answers) {
  cycle_at(local_at(2024, 1, 1, 15), 10);
  ASSERT_TRUE(state.mutex.try_lock());
  state.mutex.unlock();
}

// Stops the tick after its first publication, noting whether the pet's lock was free then.
class StopAfterFirstEvent final : public EventSink {
 public:
  StopAfterFirstEvent(AppState& state, TickStop& stop) : state_(state), stop_(stop) {}
  void emit(std::string_view event, const nlohmann::json&) override { note(event); }
  // Only this overload keeps the payload, so reading payloads[0] below relies on the tick
  // publishing ready JSON text.
  void emit_json_text(std::string_view event, const std::string& payload) override {
    note(event);
    payloads.push_back(payload);
  }
  std::vector<std::string> names, payloads;
  bool lock_was_free = false;

 private:
  void note(std::string_view event) {
    names.emplace_back(event);
    lock_was_free = state_.mutex.try_lock();
    if (lock_was_free) state_.mutex.unlock();
    // Asked for during the publication, the stop ends the loop after exactly one cycle, even with
    // an interval of zero.
    stop_.request_stop();
  }
  AppState& state_;
  TickStop& stop_;
};

TEST_F(PetTickTest, the_tick_publishes_each_cycle_after_releasing_the_lock) {
  pet().named = true;
  TickStop stop;
  StopAfterFirstEvent sink(state, stop);
  run_pet_tick(state, clock, sink, stop, std::chrono::seconds(0));
  EXPECT_EQ(sink.names, std::vector<std::string>{"pet-state"});
  EXPECT_TRUE(sink.lock_was_free);
  EXPECT_NE(sink.payloads[0].find(R"("new_achievements":["🏷️ 有了名字"])"), std::string::npos);
  EXPECT_EQ(pet().companion_secs, 30u);
}

TEST_F(PetTickTest, a_stop_wakes_the_tick_thread_before_any_cycle) {
  {
    // The thread waits before its first cycle, so a stop straight after the start leaves neither
    // an event nor a file.
    PetTickThread tick(state, clock, events);
    tick.stop();
  }
  EXPECT_TRUE(events.events.empty());
  EXPECT_FALSE(saved());
}

TEST_F(PetTickTest, a_stopped_signal_ends_the_tick_body_at_once) {
  TickStop stop;
  stop.request_stop();
  run_pet_tick(state, clock, events, stop);
  EXPECT_TRUE(events.events.empty());
  EXPECT_FALSE(stop.sleep_for(std::chrono::hours(1)));
}

}  // namespace
}  // namespace ombrel::pet
