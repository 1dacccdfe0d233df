// PetFixture: a pet in a temporary folder, a fake clock and a fixed time zone (UTC+8, "CST-8",
// which needs no tzdata), for the tests of the pet's rules.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/fake_clock.h"
#include "base/local_time.h"
#include "base/recording_event_sink.h"
#include "base/temp_folder.h"
#include "pet/persisted.h"

namespace ombrel::pet::testing {

inline constexpr std::int64_t kZoneOffsetSecs = 8 * 3600;

// Unix seconds of a local date and time in the fixture's zone.
inline std::uint64_t local_at(int year, int month, int day, int hour = 12, int minute = 0, int second = 0) {
  const std::int64_t days = day_number(year, month, day) - 719'163;
  return static_cast<std::uint64_t>(days * 86'400 + hour * 3600 + minute * 60 + second - kZoneOffsetSecs);
}

inline constexpr std::uint32_t kDay20240101 = 738'886;  // its quest is "pat"

class PetFixture : public ::testing::Test {
 protected:
  PetFixture() : clock(local_at(2024, 1, 1, 12)) {
    setenv("TZ", "CST-8", 1);
    tzset();
    state.state_file = (folder.path() / "petstate.json").string();
    Persisted& pet = state.data;
    pet.born_at = pet.last_interaction = pet.updated = clock.now();
    pet.resident_id = "LM-0000-0000-0000-4000";
  }
  ~PetFixture() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  // Today's quest of the fixture's first day, as the load would have rolled it.
  void give_todays_quest(std::string kind) {
    state.data.daily_quest_day = local_day_number(clock);
    state.data.daily_quest_kind = std::move(kind);
  }
  bool saved() const { return std::filesystem::exists(state.state_file); }

  Persisted& pet() { return state.data; }

  ombrel::testing::FakeClock clock;
  ombrel::testing::RecordingEventSink events;
  ombrel::testing::TempFolder folder;
  AppState state;
};

}  // namespace ombrel::pet::testing
