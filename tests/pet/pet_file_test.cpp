/*
 * Tests how the pet's record is read, repaired, brought up to date and written back to
 * petstate.json. Most tests put a file into a temporary folder, load it with a settable clock, and
 * compare the state in memory with the file that the load wrote. A load parses the object or array
 * form, sets an unacceptable file aside, fills gaps, applies the time spent away, rolls the daily
 * quest and saves. The time zone is process-wide state, so the fixture resets it around each test.
 */
#include "pet/pet_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>

#include "base/atomic_file.h"
#include "base/json_write.h"
#include "base/fake_clock.h"
#include "base/temp_folder.h"

namespace ombrel::pet {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNewYear2024 = 1704067200;  // 2024-01-01 00:00 UTC, day 738,886

// Every field set, strings with escapes, Chinese and emoji; agents not in byte order when added.
Persisted full_record() {
  Persisted p;
  // Floats are written in their shortest float form, so this appears as 0.8; widened to double it
  // would read 0.800000011920929.
  p.mood = 0.8f;
  p.energy = 0.35f;
  p.last_interaction = kNewYear2024;
  p.updated = kNewYear2024 + 30;
  p.exp = 12;
  p.level = 3;
  p.name = "栗子 \"Nut\"/\t🥜";
  p.named = true;
  p.born_at = 1700000000;
  p.resident_id = "LM-1A2B-3C4D-5E6F-4A7B";
  p.personality = "温柔好奇";
  p.owner_name = "Ann\\";
  p.owner_call = "主人";
  p.owner_birthday = "1990-05-17";
  // A whole number keeps its decimal in the written text, 3.0, while the array text below gives
  // plain 3 and must read back as the same value.
  p.bond = 3.0f;
  p.companion_secs = 4000;
  p.companion_award_secs = 3900;
  p.last_seen_day = 738886;
  p.streak_days = 2;
  p.daily_passive_exp = 5;
  p.daily_passive_day = 738886;
  p.agent_tasks_seen = 4;
  p.achievements = {"first_pat", "chatter"};
  p.tokens_today = 1234;
  p.tokens_day = 738886;
  // The largest 64-bit value shows that totals are not passed through a double, which could not
  // hold it exactly.
  p.tokens_total = std::numeric_limits<std::uint64_t>::max();
  p.estimated_tokens_today = 34;
  p.estimated_tokens_total = 56;
  p.token_warned_day = 0;
  // Added in the order codex, claude-code, claude, but written as claude, claude-code, codex, so
  // the text does not depend on the order of insertion.
  p.agent_stats["codex"] = {1, 2, 0};
  p.agent_stats["claude-code"] = {5, 6, 0};
  p.agent_stats["claude"] = {3, 1000, 10};
  p.last_agent = "codex";
  p.milestones = {{1700000000, "met", "🥜 met"}, {kNewYear2024, "level_3", "升到 3 级\x01"}};
  p.acorns = std::numeric_limits<std::uint32_t>::max();
  p.owned_outfits = {"scarf"};
  p.equipped = "scarf";
  p.daily_quest_day = 738886;
  p.daily_quest_kind = "pat";
  p.daily_quest_progress = 1;
  p.daily_quest_done = true;
  return p;
}

const std::string kFullRecordText =
    R"({"mood":0.8,"energy":0.35,"last_interaction":1704067200,"updated":1704067230,"exp":12,)"
    R"("level":3,"name":"栗子 \"Nut\"/\t🥜","named":true,"born_at":1700000000,)"
    R"("resident_id":"LM-1A2B-3C4D-5E6F-4A7B","personality":"温柔好奇","owner_name":"Ann\\",)"
    R"("owner_call":"主人","owner_birthday":"1990-05-17","bond":3.0,"companion_secs":4000,)"
    R"("companion_award_secs":3900,"last_seen_day":738886,"streak_days":2,"daily_passive_exp":5,)"
    R"("daily_passive_day":738886,"agent_tasks_seen":4,"achievements":["first_pat","chatter"],)"
    R"("tokens_today":1234,"tokens_day":738886,"tokens_total":18446744073709551615,)"
    R"("estimated_tokens_today":34,"estimated_tokens_total":56,"token_warned_day":0,)"
    R"("agent_stats":{"claude":{"tasks":3,"tokens":1000,"estimated_tokens":10},)"
    R"("claude-code":{"tasks":5,"tokens":6,"estimated_tokens":0},)"
    R"("codex":{"tasks":1,"tokens":2,"estimated_tokens":0}},"last_agent":"codex",)"
    R"("milestones":[{"ts":1700000000,"kind":"met","text":"🥜 met"},)"
    R"({"ts":1704067200,"kind":"level_3","text":"升到 3 级\u0001"}],"acorns":4294967295,)"
    R"("owned_outfits":["scarf"],"equipped":"scarf","daily_quest_day":738886,"daily_quest_kind":"pat",)"
    R"("daily_quest_progress":1,"daily_quest_done":true})";

// The same record in the array form, its parts mixing both forms and their keys out of order.
const std::string kFullRecordArrayText =
    R"([0.8,0.35,1704067200,1704067230,12,3,"栗子 \"Nut\"\/\t\ud83e\udd5c",true,1700000000,)"
    R"("LM-1A2B-3C4D-5E6F-4A7B","温柔好奇","Ann\\","主人","1990-05-17",3,4000,3900,738886,2,5,)"
    R"(738886,4,["first_pat","chatter"],1234,738886,18446744073709551615,34,56,0,)"
    R"({"codex":{"tokens":2,"tasks":1},"claude-code":[5,6],"claude":[3,1000,10]},"codex",)"
    R"([[1700000000,"met","🥜 met"],{"text":"升到 3 级\u0001","kind":"level_3","ts":1704067200}],)"
    R"(4294967295,["scarf"],"scarf",738886,"pat",1,true])";

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened gives
// an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The record's values as one array, optionally with one more value at the end.
std::string array_form(const Persisted& p, const char* extra = nullptr) {
  auto values = nlohmann::ordered_json::array();
  // The array form has no keys, so a value's meaning is its position. The ordered type keeps the
  // field order; plain json would sort the keys and put values into the wrong fields.
  const nlohmann::ordered_json record = json_form(p);
  for (const auto& field : record.items()) values.push_back(field.value());
  if (extra != nullptr) values.push_back(nlohmann::ordered_json::parse(extra));
  return write_json(values, {.floats = JsonFloats::f32});
}

class PetFileTest : public ::testing::Test {
 protected:
  void SetUp() override { use_zone("UTC"); }
  // Restores UTC even after a test that chose another zone, because TZ applies to the whole
  // process.
  void TearDown() override { use_zone("UTC"); }
  void use_zone(const char* tz) {
    setenv("TZ", tz, 1);
    // setenv only changes the variable; tzset makes the C library take up the new zone.
    tzset();
  }
  fs::path file() const { return dir.path() / "petstate.json"; }
  // The name carries the clock's seconds at the time of rejection, with a suffix such as ".1" when
  // that name is already taken.
  fs::path rejected(std::uint64_t secs, const char* suffix = "") const {
    return dir.path() / ("petstate.json.rejected-" + std::to_string(secs) + suffix);
  }
  std::unique_ptr<AppState> load() { return load_pet_state(dir.path(), clock); }
  // Reads the file from disk through the parser, not the state in memory. An unreadable file fails
  // the test, and a default record is returned so that the caller can go on.
  Persisted saved() const {
    Result<Persisted> p = parse_pet_state(read_file(file()));
    EXPECT_TRUE(p.ok()) << p.message();
    return p.ok() ? *p : Persisted{};
  }

  testing::TempFolder dir;
  testing::FakeClock clock{kNewYear2024};
};

void expect_resident_id(const std::string& id) {
  // The match covers the whole string: "LM-", 16 upper-case hex digits in four groups and three
  // dashes, 22 characters in total. The 4 opening the last group is the version digit of a random
  // UUID, the thirteenth of its digits.
  EXPECT_TRUE(std::regex_match(id, std::regex("LM-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-4[0-9A-F]{3}"))) << id;
}

TEST_F(PetFileTest, writer_gives_the_exact_bytes) {
  EXPECT_EQ(pet_state_text(full_record()), kFullRecordText);
}

TEST_F(PetFileTest, array_form_reads_back_and_is_saved_in_object_form) {
  const Result<Persisted> parsed = parse_pet_state(kFullRecordArrayText);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(*parsed, full_record());

  // Loading at the moment of the last update changes nothing: the saved file is the object form.
  dir.write("petstate.json", kFullRecordArrayText);
  // This equals the record's updated time, so no time away is applied. The quest is already
  // today's and the "met" entry exists, so no other rule touches the record either.
  clock.set(kNewYear2024 + 30);
  const auto state = load();
  EXPECT_EQ(state->data, full_record());
  EXPECT_EQ(read_file(file()), kFullRecordText);
  EXPECT_EQ(state->state_file, file().string());
  EXPECT_TRUE(state->pokes.empty());
}

TEST_F(PetFileTest, no_file_starts_the_fresh_pet_and_writes_it) {
  const auto state = load();
  const Persisted& p = state->data;
  EXPECT_EQ(p.name, "Pibbo");
  EXPECT_FALSE(p.named);
  EXPECT_EQ(p.mood, 0.8f);
  EXPECT_EQ(p.energy, 0.8f);
  EXPECT_EQ(p.level, 1u);
  EXPECT_EQ(p.exp, 0u);
  EXPECT_EQ(p.born_at, kNewYear2024);
  EXPECT_EQ(p.last_interaction, kNewYear2024);
  EXPECT_EQ(p.updated, kNewYear2024);
  EXPECT_EQ(p.personality, "温柔好奇");
  expect_resident_id(p.resident_id);
  EXPECT_EQ(p.daily_quest_day, 738886u);
  EXPECT_EQ(p.daily_quest_kind, "pat");
  EXPECT_TRUE(p.milestones.empty());
  // The load itself saves, so a new pet is on disk before anything happens to it.
  EXPECT_EQ(saved(), p);
  const std::string text = read_file(file());
  EXPECT_NE(text.find(R"("mood":0.8,"energy":0.8,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("bond":0.0,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("agent_stats":{},)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("milestones":[],)"), std::string::npos) << text;
  EXPECT_EQ(make_fresh_pet(clock).resident_id.size(), 22u);
}

TEST_F(PetFileTest, the_four_required_fields_are_enough) {
  // The array may end early: its values fill the fields in order and the rest take their defaults.
  // The updated time equals the clock, so mood and energy come through without any catch-up.
  for (const char* text : {R"({"mood":0.5,"energy":0.6,"last_interaction":100,"updated":1704067200})",
                           R"([0.5,0.6,100,1704067200])"}) {
    dir.write("petstate.json", text);
    const auto state = load();
    const Persisted& p = state->data;
    EXPECT_EQ(p.mood, 0.5f) << text;
    EXPECT_EQ(p.energy, 0.6f);
    EXPECT_EQ(p.last_interaction, 100u);
    EXPECT_EQ(p.level, 1u);
    EXPECT_EQ(p.name, "Pibbo");
    EXPECT_EQ(p.born_at, kNewYear2024);
    expect_resident_id(p.resident_id);
    EXPECT_FALSE(fs::exists(rejected(kNewYear2024)));
  }
}

TEST_F(PetFileTest, rejected_files_are_kept_aside_and_the_fresh_pet_starts) {
  // Has no braces, so that each case can add a field before closing the object.
  const std::string base = R"("mood":0.5,"energy":0.6,"last_interaction":1,"updated":2)";
  // Wrong types, missing required fields and numbers outside a field's range reject the whole
  // file, not just the field: 4294967296 is one more than a 32-bit level can hold. An agent in
  // array form needs two or three values, and in object form it needs its tokens.
  const std::string cases[] = {
      "",
      "not json",
      R"({"mood":0.5,"energy":0.6,"last_interaction":1})",        // no updated
      R"({"mood":null,"energy":0.6,"last_interaction":1,"updated":2})",
      "{" + base + R"(,"exp":2.5})",
      "{" + base + R"(,"level":-1})",
      "{" + base + R"(,"level":4294967296})",
      "{" + base + R"(,"mood":0.7})",                             // a field given twice
      "{" + base + "} x",                                         // text after the closing brace
      "\xEF\xBB\xBF{" + base + "}",                               // byte-order mark
      "{" + base + R"(,"named":1})",
      "{" + base + R"(,"name":null})",
      "{" + base + R"(,"agent_stats":[]})",
      "{" + base + R"(,"agent_stats":{"a":[1]}})",
      "{" + base + R"(,"agent_stats":{"a":[1,2,3,4]}})",
      "{" + base + R"(,"agent_stats":{"a":{"tasks":1}}})",
      "{" + base + R"(,"milestones":{}})",
      "{" + base + R"(,"milestones":[[1,"a"]]})",
      "{" + base + R"(,"milestones":[{"ts":1,"kind":"a","text":"b","kind":"c"}]})",
      "{" + base + R"(,"achievements":"a"})",
      array_form(Persisted{}, "0"),                               // 40 values
  };
  for (const std::string& text : cases) {
    // A new folder for each case keeps the name of the set-aside file free; in a shared one the
    // second case would get a suffix.
    testing::TempFolder case_dir;
    case_dir.write("petstate.json", text);
    const auto state = load_pet_state(case_dir.path(), clock);
    EXPECT_EQ(state->data.born_at, kNewYear2024) << text;
    // The rejected files with a usable mood say 0.5, so 0.8 shows that nothing of them reached the
    // new pet.
    EXPECT_EQ(state->data.mood, 0.8f) << text;
    const fs::path aside = case_dir.path() / ("petstate.json.rejected-" + std::to_string(kNewYear2024));
    // The rejected text must survive byte for byte, including the empty file and the byte-order
    // mark.
    EXPECT_EQ(read_file(aside), text) << text;
    EXPECT_TRUE(parse_pet_state(read_file(case_dir.path() / "petstate.json")).ok()) << text;
  }
}

TEST_F(PetFileTest, an_array_of_forty_values_is_rejected_and_of_thirty_nine_is_not) {
  // A record has 39 fields, so the array can be shorter than that but not longer. A field added to
  // the record moves this limit.
  EXPECT_TRUE(parse_pet_state(array_form(Persisted{})).ok());
  EXPECT_FALSE(parse_pet_state(array_form(Persisted{}, "0")).ok());
}

TEST_F(PetFileTest, an_unreadable_file_is_kept_aside_too) {
  // Creates a folder with the name of the state file, which cannot be read as a file. It is
  // renamed with its contents, which frees the name for the new pet's file.
  dir.make_folder("petstate.json/inside");
  const auto state = load();
  EXPECT_TRUE(fs::is_directory(rejected(kNewYear2024) / "inside"));
  EXPECT_TRUE(fs::is_regular_file(file()));
  EXPECT_EQ(state->data.name, "Pibbo");
}

TEST_F(PetFileTest, two_rejections_in_one_second_keep_both_files) {
  dir.write("petstate.json", "first");
  load();
  // The clock has not moved, so the second rejection wants the same name as the first and has to
  // take ".1" instead of overwriting it.
  dir.write("petstate.json", "second");
  load();
  EXPECT_EQ(read_file(rejected(kNewYear2024)), "first");
  EXPECT_EQ(read_file(rejected(kNewYear2024, ".1")), "second");
}

TEST_F(PetFileTest, unknown_keys_load_and_are_dropped_at_the_save) {
  dir.write("petstate.json",
            R"({"Mood":9,"mood":0.5,"energy":0.6,"extra":[1,{"x":null}],"last_interaction":1,"updated":2})");
  const auto state = load();
  // Keys are case-sensitive, so "Mood" counts as unknown and does not clash with "mood". The
  // record was last updated at second 2, so the mood loss reaches its cap of 0.25.
  EXPECT_EQ(state->data.mood, 0.5f - 0.25f);
  const std::string text = read_file(file());
  EXPECT_EQ(text.find("extra"), std::string::npos);
  EXPECT_EQ(text.find("Mood"), std::string::npos);
}

TEST_F(PetFileTest, an_agent_named_twice_keeps_the_later_entry) {
  // Unlike a repeated field of the record, a repeated agent is accepted. The later entry replaces
  // the earlier one and is not added to it: the result is 3 tasks and 4 tokens, not 4 and 6.
  const auto p = parse_pet_state(
      R"({"mood":0.5,"energy":0.6,"last_interaction":1,"updated":2,"agent_stats":{"a":[1,2],"b":[0,0],"a":[3,4,1]}})");
  ASSERT_TRUE(p.ok()) << p.message();
  EXPECT_EQ(p->agent_stats.size(), 2u);
  EXPECT_EQ(p->agent_stats.at("a"), (AgentStat{3, 4, 1}));
}

TEST_F(PetFileTest, fix_ups_fill_what_older_files_lack) {
  Persisted p = full_record();
  p.born_at = 0;
  p.resident_id = "";
  // A personality made only of white space counts as missing and gets the default.
  p.personality = " \u3000\t";
  p.named = true;
  p.name = "栗子";
  // The 200 entries make sure that the added "met" entry pushes none of them out.
  p.milestones.assign(200, Milestone{5, "x", "y"});
  dir.write("petstate.json", pet_state_text(p));
  // The missing birth time is taken from this clock value.
  clock.set(p.updated);
  const Persisted fixed = load()->data;
  EXPECT_EQ(fixed.born_at, p.updated);
  expect_resident_id(fixed.resident_id);
  EXPECT_EQ(fixed.personality, "温柔好奇");
  ASSERT_EQ(fixed.milestones.size(), 201u);
  // The entry goes to the front although its time is later than the others' 5, so the story begins
  // with the meeting.
  EXPECT_EQ(fixed.milestones.front(), (Milestone{p.updated, "met", "🥜 你给我起了名字「栗子」，我们成了朋友。"}));

  // An id of spaces stays; an unnamed pet gets no "met" entry.
  p = full_record();
  p.resident_id = "   ";
  p.named = false;
  p.milestones.clear();
  dir.write("petstate.json", pet_state_text(p));
  const Persisted kept = load()->data;
  EXPECT_EQ(kept.resident_id, "   ");
  EXPECT_TRUE(kept.milestones.empty());
}

TEST_F(PetFileTest, catch_up_counts_whole_periods_away) {
  struct Case {
    float mood, energy;
    std::uint64_t updated, now;
    float want_mood, want_energy;
  };
  // A period is 30 seconds, and each whole one takes 0.004 of mood and gives 0.01 of energy. After
  // 89 seconds that is 2 periods: mood 0.8 to 0.792, energy 0.5 to 0.52. After 2400 seconds mood
  // would lose 0.32 but loses 0.25, and energy stops at 1.
  const Case cases[] = {
      {0.8f, 0.5f, 1000, 1000 + 2400, 0.55f, 1.0f},  // 80 periods: mood loss capped at 0.25
      {0.8f, 0.5f, 1000, 1089, 0.792f, 0.52f},       // 89 seconds: 2 periods
      {0.2f, 0.95f, 0, 3600, 0.1f, 1.0f},            // mood stops at 0.1
      {0.5f, 0.5f, 2000, 1000, 0.5f, 0.5f},          // the clock went back
      {1.5f, 0.05f, 1000, 1029, 1.5f, 0.05f},        // out-of-range values read from a file stay
      {0.5f, 0.5f, 1000, 0, 0.5f, 0.5f},
  };
  for (const auto& c : cases) {
    Persisted p;
    p.mood = c.mood;
    p.energy = c.energy;
    p.updated = c.updated;
    catch_up_offline(p, c.now);
    EXPECT_FLOAT_EQ(p.mood, c.want_mood) << c.updated << " -> " << c.now;
    EXPECT_FLOAT_EQ(p.energy, c.want_energy) << c.updated << " -> " << c.now;
    // The catch-up leaves the time stamp alone; moving it to the present is done by the load.
    EXPECT_EQ(p.updated, c.updated);
  }
}

TEST_F(PetFileTest, load_catches_up_and_moves_updated_to_now_even_backwards) {
  dir.write("petstate.json", R"({"mood":0.8,"energy":0.5,"last_interaction":1,"updated":1704067200})");
  clock.set(kNewYear2024 + 89);
  EXPECT_FLOAT_EQ(load()->data.mood, 0.792f);
  // The stamp moves by the full 89 seconds, so the 29 left over after two periods are not carried
  // to the next load.
  EXPECT_EQ(saved().updated, kNewYear2024 + 89);

  // The clock now reads earlier than the stamp just saved. Mood stays as it is and the stamp
  // follows the clock back; otherwise time away would not count again until the clock had passed
  // the old stamp.
  clock.set(kNewYear2024 - 600);
  const auto state = load();
  EXPECT_FLOAT_EQ(state->data.mood, 0.792f);
  EXPECT_EQ(state->data.updated, kNewYear2024 - 600);
}

TEST_F(PetFileTest, daily_quest_follows_the_local_day) {
  struct Case {
    const char* zone;
    std::uint64_t now;
    const char* kind;
    std::uint32_t day;
  };
  // The day number and the kind come from the local date: the same instant is still the old day in
  // UTC and already the new one in CST-8. In a POSIX zone string the sign is reversed, so CST-8
  // means eight hours ahead of UTC.
  const Case cases[] = {
      {"UTC", kNewYear2024, "pat", 738886},
      {"UTC", kNewYear2024 - 3600, "chat", 738885},
      {"CST-8", kNewYear2024 - 3600, "pat", 738886},  // already 07:00 on new year's day
      {"UTC", kNewYear2024 + 86400, "agent", 738887},
  };
  for (const auto& c : cases) {
    use_zone(c.zone);
    testing::TempFolder case_dir;
    Persisted p = full_record();
    // A day long past forces a new quest, so the record's progress of 1 and its done mark must
    // both be reset.
    p.daily_quest_day = 738000;
    case_dir.write("petstate.json", pet_state_text(p));
    testing::FakeClock at(c.now);
    const Persisted loaded = load_pet_state(case_dir.path(), at)->data;
    EXPECT_EQ(loaded.daily_quest_day, c.day) << c.zone << " " << c.now;
    EXPECT_EQ(loaded.daily_quest_kind, c.kind) << c.zone << " " << c.now;
    EXPECT_EQ(loaded.daily_quest_progress, 0u);
    EXPECT_FALSE(loaded.daily_quest_done);
  }
}

TEST_F(PetFileTest, todays_quest_stays_and_a_quest_without_kind_rolls) {
  AppState state;
  // The state is built by hand here, so it needs the path that a load would have set, or the roll
  // would have nowhere to save.
  state.state_file = file().string();
  state.data = full_record();  // today's quest, done
  roll_daily_quest(state, clock);
  EXPECT_TRUE(state.data.daily_quest_done);
  EXPECT_EQ(state.data.daily_quest_progress, 1u);
  EXPECT_FALSE(fs::exists(file()));  // nothing changed, nothing saved

  // The stored day is still today, so the missing kind alone causes the roll. The day gives the
  // same kind as before, but progress and done start over.
  state.data.daily_quest_kind.clear();
  roll_daily_quest(state, clock);
  EXPECT_EQ(state.data.daily_quest_kind, "pat");
  EXPECT_FALSE(state.data.daily_quest_done);
  EXPECT_EQ(saved(), state.data);  // rolling saves
}

TEST_F(PetFileTest, numbers_beyond_the_float_range_still_give_a_readable_file) {
  // 1e39 is above the largest float, about 3.4e38, and is held at that limit instead of becoming
  // infinite. The updated time equals the clock, so the catch-up leaves the value alone.
  dir.write("petstate.json", R"({"mood":1e39,"energy":0.5,"last_interaction":1,"updated":1704067200,"bond":-1e300})");
  const auto state = load();
  EXPECT_EQ(state->data.mood, std::numeric_limits<float>::max());
  EXPECT_EQ(state->data.bond, std::numeric_limits<float>::lowest());
  EXPECT_EQ(saved(), state->data);

  // Should a rule ever compute a non-finite value, the file stays readable.
  state->data.bond = std::numeric_limits<float>::infinity();
  state->data.energy = -std::numeric_limits<float>::infinity();
  state->data.mood = std::numeric_limits<float>::quiet_NaN();
  save_pet_state(*state);
  const Persisted back = saved();
  // JSON has no way to write infinity or NaN, and a null mood would get the file rejected at the
  // next load. The writer therefore puts the nearest finite limit for an infinity and 0 for NaN.
  EXPECT_EQ(back.bond, std::numeric_limits<float>::max());
  EXPECT_EQ(back.energy, std::numeric_limits<float>::lowest());
  EXPECT_EQ(back.mood, 0.0f);
}

TEST_F(PetFileTest, save_replaces_the_file_instead_of_rewriting_it) {
  const auto state = load();
  const fs::path old_link = dir.path() / "old";
  // The second name keeps pointing at the old file's data, so writing into that file in place
  // would show up through this link.
  fs::create_hard_link(file(), old_link);
  const std::string before = read_file(file());
  state->data.acorns = 77;
  save_pet_state(*state);
  EXPECT_EQ(read_file(old_link), before);  // the old file is untouched: a new one took its name
  EXPECT_EQ(saved().acorns, 77u);
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path() == file() || entry.path() == old_link) << entry.path();  // no temporary left
  }
}

TEST_F(PetFileTest, a_failed_save_is_ignored) {
  dir.write("blocker", "a file where a folder should be");
  AppState state;
  // The parent of this path is an ordinary file, so the save cannot succeed whatever rights the
  // test runs with. It must return without throwing and leave the record in memory unchanged.
  state.state_file = (dir.path() / "blocker" / "petstate.json").string();
  state.data = full_record();
  save_pet_state(state);
  EXPECT_EQ(state.data, full_record());
  EXPECT_FALSE(fs::exists(state.state_file));
}

TEST_F(PetFileTest, resident_ids_are_fresh_uuid_digits) {
  const std::string a = new_resident_id();
  expect_resident_id(a);
  EXPECT_EQ(a.size(), 22u);
  // Two calls in a row have to differ, so the id cannot be derived from something fixed such as
  // the machine or the current second.
  EXPECT_NE(a, new_resident_id());
}

}  // namespace
}  // namespace ombrel::pet
