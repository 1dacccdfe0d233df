/*
 * Checks how calendar dates are parsed, how the profile derives ages and birthdays from the stored
 * pet and the clock, and what the profile and milestone commands store and answer. A test arranges
 * pet() and the clock, calls build_identity_profile or a command on the shared state, then reads
 * the outcome from the reply, its JSON text or pet(). Several cases sit just after local midnight,
 * where the UTC date is still the day before, so code using the UTC date would fail them.
 */
#include "pet/identity.h"

#include "pet/pet_commands.h"
#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

using testing::local_at;

class IdentityTest : public testing::PetFixture {};

// Month and day may have one digit, but the separators must be dashes and nothing may follow the
// day. 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one.
TEST_F(IdentityTest, dates_parse_only_when_they_exist) {
  struct Case { const char* text; bool ok; };
  const Case cases[] = {
      {"2000-02-29", true}, {"1900-02-29", false}, {"2000-02-30", false}, {"2023-04-31", false},
      {"2000-13-01", false}, {"2000-00-10", false}, {"2000-1-5", true},   {"2000-01-01x", false},
      {"2000/01/01", false}, {"", false},           {"-2000-01-01", false}, {"2000-01-", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_calendar_date(c.text).has_value(), c.ok) << c.text;
}

TEST_F(IdentityTest, owner_age_counts_whole_years_on_the_local_date) {
  // The year is added on the birthday itself: 2000-03-01 gives 23 on 2024-02-29 and 24 one day
  // later. A 29 February birthday counts from 1 March in a common year.
  struct Case { const char* birthday; int y, m, d; std::uint32_t age; };
  const Case cases[] = {
      {"2000-03-01", 2024, 2, 29, 23}, {"2000-03-01", 2024, 3, 1, 24},
      {"2000-02-29", 2023, 2, 28, 22}, {"2000-02-29", 2023, 3, 1, 23}, {"2000-02-29", 2024, 2, 29, 24},
      {"2024-05-01", 2024, 5, 1, 0},   {"2030-01-01", 2024, 5, 1, 0},  // a stored future date gives 0
  };
  for (const Case& c : cases) {
    clock.set(local_at(c.y, c.m, c.d, 0, 10));  // just after local midnight: UTC is still the day before
    pet().owner_birthday = c.birthday;
    EXPECT_EQ(build_identity_profile(pet(), clock).owner_age, c.age)
        << c.birthday << " on " << c.y << "-" << c.m << "-" << c.d;
  }
  pet().owner_birthday = "";
  EXPECT_FALSE(build_identity_profile(pet(), clock).owner_age.has_value());
  // Stored text that is no date gives no age, just like an empty birthday, and does not make the
  // profile fail.
  pet().owner_birthday = "someday";
  EXPECT_FALSE(build_identity_profile(pet(), clock).owner_age.has_value());
}

TEST_F(IdentityTest, the_pet_birthday_is_the_local_date) {
  pet().born_at = local_at(2024, 5, 1, 0, 30);  // 2024-04-30 16:30 UTC
  // 25 hours after birth, at 01:30 local time on 2 May, the pet is one day old.
  clock.set(pet().born_at + 86'400 + 3600);
  const IdentityProfile p = build_identity_profile(pet(), clock);
  EXPECT_EQ(p.pet_birthday, "2024-05-01");
  EXPECT_EQ(p.pet_age_days, 1u);
  // This lands near the year 14645, and the birthday becomes empty instead of a five-digit year.
  pet().born_at = 400'000'000'000;  // beyond four-digit years
  EXPECT_EQ(build_identity_profile(pet(), clock).pet_birthday, "");
}

TEST_F(IdentityTest, the_profile_in_field_order) {
  pet().born_at = local_at(2024, 1, 1, 8);
  pet().level = 6;
  pet().owner_birthday = "2000-03-01";
  EXPECT_EQ(reply_json(command::get_identity_profile(state, clock)),
            R"({"resident_id":"LM-0000-0000-0000-4000","pet_name":"Pibbo","pet_birthday":"2024-01-01",)"
            R"("pet_age_days":0,"personality":"温柔好奇","stage":"🌱 熟络","owner_name":"","owner_call":"",)"
            R"("owner_birthday":"2000-03-01","owner_age":23,)"
            R"("privacy_note":"居民号随机生成，不含设备、位置或真实身份信息。主人资料只保存在本机。"})");
  // Without a birthday the key stays in the JSON with the value null, so readers can rely on it
  // being there.
  pet().owner_birthday = "";
  EXPECT_NE(reply_json(command::get_identity_profile(state, clock)).find(R"("owner_age":null,)"), std::string::npos);
}

TEST_F(IdentityTest, an_update_trims_and_cuts_the_owner_fields) {
  // The limits count characters, not bytes: the name keeps 20 Chinese characters, 60 bytes in
  // UTF-8, and loses "abcde", while the call name keeps 12 of 15 letters. The ideographic space
  // U+3000 is trimmed too.
  const Result<IdentityProfile> reply = command::update_owner_profile("  一二三四五六七八九十一二三四五六七八九十abcde ",
                                                    "\u3000abcdefghijklmno", " 2000-03-01\n", state, clock);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(pet().owner_name, "一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(pet().owner_call, "abcdefghijkl");
  EXPECT_EQ(pet().owner_birthday, "2000-03-01");
  EXPECT_EQ(reply->owner_age, 23u);
  EXPECT_EQ(reply->owner_name, pet().owner_name);
  EXPECT_TRUE(saved());
  EXPECT_TRUE(events.events.empty());
}

TEST_F(IdentityTest, birthdays_must_exist_and_not_lie_ahead) {
  clock.set(local_at(2024, 5, 1, 0, 10));  // UTC still reads 2024-04-30
  ASSERT_TRUE(command::update_owner_profile("Ann", "A", "1990-01-01", state, clock).ok());
  struct Case { const char* birthday; const char* error; };
  const Case cases[] = {{"2000-02-30", "生日格式不正确"}, {"May 1", "生日格式不正确"}, {"2024-05-02", "生日不能晚于今天"}};
  for (const Case& c : cases) {
    const Result<IdentityProfile> reply = command::update_owner_profile("Bob", "B", c.birthday, state, clock);
    ASSERT_FALSE(reply.ok()) << c.birthday;
    EXPECT_EQ(reply.message(), c.error);
    // The birthday is checked before anything is stored, so a refused update leaves the name and
    // call name as they were.
    EXPECT_EQ(pet().owner_name, "Ann");
    EXPECT_EQ(pet().owner_call, "A");
    EXPECT_EQ(pet().owner_birthday, "1990-01-01");
  }
  // Today's local date is accepted, although by UTC it would still lie one day ahead.
  const Result<IdentityProfile> today = command::update_owner_profile("Bob", "B", "2024-05-01", state, clock);
  ASSERT_TRUE(today.ok());
  EXPECT_EQ(today->owner_age, 0u);

  // A blank birthday is no format error: it clears the stored one.
  ASSERT_TRUE(command::update_owner_profile("Bob", "B", "  ", state, clock).ok());
  EXPECT_EQ(pet().owner_birthday, "");
}

TEST_F(IdentityTest, the_story_is_answered_oldest_first) {
  EXPECT_EQ(reply_json(command::get_milestones(state)), "[]");
  pet().milestones = {{1, "met", "a"}, {2, "stage_6", "b"}};
  EXPECT_EQ(reply_json(command::get_milestones(state)),
            R"([{"ts":1,"kind":"met","text":"a"},{"ts":2,"kind":"stage_6","text":"b"}])");
}

}  // namespace
}  // namespace ombrel::pet
