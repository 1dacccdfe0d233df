// The pet's identity card and the owner's small profile.
//
// build_identity_profile reads the locked record (the caller holds state.mutex) and changes
// nothing; the commands that answer it are PetCommands::get_identity_profile and
// update_owner_profile. Dates are local calendar dates in the time zone of TZ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "pet/persisted.h"

namespace ombrel::pet {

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
nlohmann::ordered_json identity_profile_json(const IdentityProfile& profile);

}  // namespace ombrel::pet
