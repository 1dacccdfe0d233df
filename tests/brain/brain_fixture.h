// BrainFixture: a brain state over a temporary per-user folder, a fake clock and a fixed time
// zone (UTC+8, "CST-8", which needs no tzdata).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "base/atomic_file.h"
#include "base/fake_clock.h"
#include "base/local_time.h"
#include "base/recording_event_sink.h"
#include "base/temp_folder.h"
#include "brain/brain.h"
#include "brain/brain_state.h"

namespace ombrel::brain {

// When the park table lets the brain be asked again; 0 when it is not parked.
inline std::uint64_t parked_until(const BrainState& state, std::string_view id) {
  const auto it = state.parked_until.find(id);
  return it == state.parked_until.end() ? 0 : it->second;
}

}  // namespace ombrel::brain

namespace ombrel::brain::testing {

// Unix seconds of a local date and time in the fixture's zone.
inline std::uint64_t local_at(int year, int month, int day, int hour, int minute) {
  const std::int64_t days = day_number(year, month, day) - 719'163;
  return static_cast<std::uint64_t>(days * 86'400 + hour * 3600 + minute * 60 - 8 * 3600);
}

inline constexpr const char* kDefaultBrainFile =
    "{\n  \"provider\": \"auto\",\n  \"preferred_agent\": null,\n  \"onboarding_done\": false,\n"
    "  \"base_url\": \"http://127.0.0.1:11434/v1\",\n  \"model\": \"qwen3.6:35b-a3b\",\n  \"api_key\": \"\",\n"
    "  \"temperature\": 0.7,\n  \"ollama_native\": null,\n  \"think\": false\n}";

class BrainFixture : public ::testing::Test {
 protected:
  BrainFixture() : clock(local_at(2024, 3, 4, 9, 5)) {  // a Monday
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  ~BrainFixture() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }

  std::filesystem::path dir() const { return folder.path() / "app"; }
  void put(const char* name, std::string_view text) const { folder.write(std::filesystem::path("app") / name, text); }
  std::string file(const char* name) const {
    auto text = read_regular_file(dir() / name);
    return text.ok() ? *text : std::string("<missing>");
  }
  unsigned mode(const char* name) const {
    struct stat info {};
    return ::stat((dir() / name).c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
  }
  // The files named "<name>.rejected-…" in the folder.
  std::vector<std::string> kept_aside(const char* name) const {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir(), ec)) {
      const std::string file_name = entry.path().filename().string();
      if (file_name.starts_with(std::string(name) + ".rejected-")) found.push_back(file_name);
    }
    return found;
  }

  BrainState load() { return load_brain_state(dir(), folder.path(), clock); }

  ombrel::testing::FakeClock clock;
  ombrel::testing::RecordingEventSink events;
  ombrel::testing::TempFolder folder;
};

}  // namespace ombrel::brain::testing
