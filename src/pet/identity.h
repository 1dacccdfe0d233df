// The pet's identity card and the owner's small profile.
//
// build_identity_profile reads the locked record (the caller holds state.mutex) and changes
// nothing; the commands below (re-exported by pet_commands.h) take the lock. Dates are local
// calendar dates in the time zone of TZ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/result.h"
#include "pet/persisted.h"

namespace ombrel::pet {

// Characters kept of the owner's name and of what the pet calls the owner.
inline constexpr std::size_t kOwnerNameChars = 20;
inline constexpr std::size_t kOwnerCallChars = 12;

struct IdentityProfile {
  std::string resident_id;
  std::string pet_name;
  std::string pet_birthday;  // "%Y-%m-%d", or "" beyond the four-digit years
  std::uint32_t pet_age_days = 0;
  std::string personality;
  std::string stage;
  std::string owner_name;
  std::string owner_call;
  std::string owner_birthday;
  std::optional<std::uint32_t> owner_age;  // null without a readable birthday
  std::string privacy_note;

  bool operator==(const IdentityProfile&) const = default;
};

struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;

  auto operator<=>(const CalendarDate&) const = default;
};

// A date written "%Y-%m-%d" that exists in the proleptic Gregorian calendar; nothing otherwise.
std::optional<CalendarDate> parse_calendar_date(std::string_view text);

IdentityProfile build_identity_profile(const Persisted& pet, const Clock& clock);

// Compact JSON text of the card, and of the story as get_milestones answers it.
std::string reply_json(const IdentityProfile& profile);
std::string reply_json(const std::vector<Milestone>& story);

namespace command {

// The commands of the card, the owner profile and the story: each locks state.mutex; they publish
// nothing.
IdentityProfile get_identity_profile(AppState& state, const Clock& clock);
// "生日格式不正确" or "生日不能晚于今天" for a birthday that cannot be stored; nothing changes then.
Result<IdentityProfile> update_owner_profile(const std::string& owner_name, const std::string& owner_call,
                                             const std::string& owner_birthday, AppState& state, const Clock& clock);
std::vector<Milestone> get_milestones(AppState& state);

}  // namespace command

}  // namespace ombrel::pet
