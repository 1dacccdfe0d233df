/*
 * Builds the identity card from the pet's record, checks and stores the owner's details, and
 * writes the card and the story as JSON. Birthdays are kept as text and parsed when needed: once
 * to accept them, and again for the age each time a card is built. parse_calendar_date therefore
 * decides both what can be stored and whether an age is shown. The commands hold the pet lock
 * while they read or change the record and return values of their own.
 */
#include "pet/identity.h"

#include <cstdio>
#include <mutex>

#include "base/json_write.h"
#include "base/local_time.h"
#include "base/mutex.h"
#include "base/text.h"
#include "pet/pet_file.h"
#include "pet/pet_view.h"
#include "pet/saturating.h"
#include "pet/story.h"

namespace ombrel::pet {
namespace {

constexpr std::string_view kPrivacyNote = "居民号随机生成，不含设备、位置或真实身份信息。主人资料只保存在本机。";
constexpr std::string_view kBadBirthday = "生日格式不正确";
constexpr std::string_view kFutureBirthday = "生日不能晚于今天";
// 9999-12-31 23:59:59 UTC plus a day of zone offsets: later instants have no four-digit year.
constexpr std::uint64_t kLatestWritableDate = 253'402'300'799 - 86'400;

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table unchecked.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Reads 1 to max_digits decimal digits at text[pos]; advances pos.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t max_digits) {
  const std::size_t start = pos;
  int value = 0;
  // The digit limit also keeps value inside an int: with the 6 digits allowed for a year it ends
  // at 999999 at most. Signs and spaces are not digits, so they stop the reading.
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

CalendarDate local_date(std::uint64_t unix_secs) {
  const LocalTime t = local_time(unix_secs);
  return CalendarDate{t.year, t.month, t.day};
}

std::optional<std::uint32_t> owner_age(const Persisted& pet, const Clock& clock) {
  const std::optional<CalendarDate> born = parse_calendar_date(pet.owner_birthday);
  if (!born) return std::nullopt;
  const CalendarDate today = local_date(clock.now());
  int age = today.year - born->year;
  // Takes a year off until the birthday comes round: born 2000-06-15, the age is 23 on 2024-06-14
  // and 24 a day later. Someone born on 29 February turns a year older on 1 March in common years.
  if (std::pair(today.month, today.day) < std::pair(born->month, born->day)) --age;
  // A stored birthday can lie ahead of today if the clock was set back; the age is then 0, where a
  // bare cast would give a huge number.
  return age < 0 ? 0u : static_cast<std::uint32_t>(age);
}

}  // namespace

std::optional<CalendarDate> parse_calendar_date(std::string_view text) {
  std::size_t pos = 0;
  const auto year = read_number(text, pos, 6);
  // The length test must come before text[pos++], which reads the separator and steps over it.
  if (!year || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto month = read_number(text, pos, 2);
  if (!month || pos >= text.size() || text[pos++] != '-') return std::nullopt;
  const auto day = read_number(text, pos, 2);
  // The whole text must be used up: "2000-1-5" passes without padding, "2000-01-05x" does not.
  if (!day || pos != text.size()) return std::nullopt;
  // The order of the tests matters: the month is proved in range before days_in_month uses it.
  // 2023-02-29 fails here, 2024-02-29 passes.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

IdentityProfile build_identity_profile(const Persisted& pet, const Clock& clock) {
  IdentityProfile p;
  p.resident_id = pet.resident_id;
  p.pet_name = pet.name;
  // For a later instant the field keeps its empty default.
  if (pet.born_at <= kLatestWritableDate) {
    const CalendarDate born = local_date(pet.born_at);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", born.year, born.month, born.day);
    p.pet_birthday = text;
  }
  p.pet_age_days = saturating_cast<std::uint32_t>(days_since_birth(pet, clock));
  p.personality = pet.personality;
  p.stage = stage_label(pet.level);
  p.owner_name = pet.owner_name;
  p.owner_call = pet.owner_call;
  p.owner_birthday = pet.owner_birthday;
  p.owner_age = owner_age(pet, clock);
  p.privacy_note = kPrivacyNote;
  return p;
}

std::string reply_json(const IdentityProfile& p) {
  // ordered_json keeps insertion order, so the order of these lines is the order of the keys in
  // the text.
  nlohmann::ordered_json out;
  out["resident_id"] = p.resident_id;
  out["pet_name"] = p.pet_name;
  out["pet_birthday"] = p.pet_birthday;
  out["pet_age_days"] = p.pet_age_days;
  out["personality"] = p.personality;
  out["stage"] = p.stage;
  out["owner_name"] = p.owner_name;
  out["owner_call"] = p.owner_call;
  out["owner_birthday"] = p.owner_birthday;
  // The key is written in both cases; an unknown age is null, not left out.
  out["owner_age"] = p.owner_age ? nlohmann::ordered_json(*p.owner_age) : nlohmann::ordered_json(nullptr);
  out["privacy_note"] = p.privacy_note;
  return write_json(out);
}

std::string reply_json(const std::vector<Milestone>& story) {
  // Made an array from the start, so an empty story is written as [] and not as null.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Milestone& m : story) {
    nlohmann::ordered_json entry;
    entry["ts"] = m.ts;
    entry["kind"] = m.kind;
    entry["text"] = m.text;
    out.push_back(std::move(entry));
  }
  return write_json(out);
}

namespace command {

IdentityProfile get_identity_profile(AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  return build_identity_profile(state.data, clock);
}

Result<IdentityProfile> update_owner_profile(const std::string& owner_name, const std::string& owner_call,
                                             const std::string& owner_birthday, AppState& state, const Clock& clock) {
  MutexLock lock(state.mutex);
  // Trimmed before the cut, so leading spaces do not use up the 20 characters.
  std::string name(cut_code_points(trim_white_space(owner_name), kOwnerNameChars));
  std::string call(cut_code_points(trim_white_space(owner_call), kOwnerCallChars));
  std::string birthday(trim_white_space(owner_birthday));
  // A blank birthday skips the checks and clears the stored one.
  if (!birthday.empty()) {
    const std::optional<CalendarDate> date = parse_calendar_date(birthday);
    if (!date) return make_error(std::string(kBadBirthday));
    // Dates compare by year, month, then day, so a birthday of today is accepted.
    if (*date > local_date(clock.now())) return make_error(std::string(kFutureBirthday));
  }
  // The record is touched only from here on: a refused birthday must leave the two names unchanged
  // as well.
  Persisted& pet = state.data;
  pet.owner_name = std::move(name);
  pet.owner_call = std::move(call);
  pet.owner_birthday = std::move(birthday);
  save_pet_state(state);
  return build_identity_profile(pet, clock);
}

std::vector<Milestone> get_milestones(AppState& state) {
  MutexLock lock(state.mutex);
  // The copy is made before the lock is released, so the caller can use it without holding the
  // lock.
  return state.data.milestones;
}

}  // namespace command
}  // namespace ombrel::pet
