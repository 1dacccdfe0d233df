/*
 * Runs the pet commands against a shared state and checks the reply, the stored pet, whether it
 * was saved, and which events went out. Commands that publish are given a probing sink, which
 * notes for each event whether the state's mutex could be taken at that moment. Naming, feeding,
 * buying and equipping must release the lock before they publish, while record_chat publishes with
 * the lock still held. Refused feeding and buying must publish nothing.
 */
#include "pet/pet_commands.h"

#include <limits>

#include "pet/story.h"
#include "pet_fixture.h"

namespace ombrel::pet {
namespace {

using testing::kDay20240101;

// Records, for every event, whether the pet's lock was free when it was sent.
class LockProbeSink final : public EventSink {
 public:
  explicit LockProbeSink(AppState& state) : state_(state) {}
  // Both ways of sending end as text in payloads, so tests can compare the JSON exactly whichever
  // one a command uses.
  void emit(std::string_view event, const nlohmann::json& payload) override { note(event, payload.dump()); }
  void emit_json_text(std::string_view event, const std::string& payload_json) override { note(event, payload_json); }

  // The three lists grow together in note(), so one index means the same event in each of them.
  std::vector<std::string> names;
  std::vector<std::string> payloads;
  std::vector<bool> lock_free;

 private:
  void note(std::string_view event, std::string payload) {
    const bool free = state_.mutex.try_lock();
    // A lock gained by the probe must be given back at once, or the next event would be recorded
    // as sent under the lock.
    if (free) state_.mutex.unlock();
    names.emplace_back(event);
    payloads.push_back(std::move(payload));
    lock_free.push_back(free);
  }
  AppState& state_;
};

class PetCommandsTest : public testing::PetFixture {
 protected:
  // The state belongs to the base fixture, so it exists before this sink takes its reference.
  LockProbeSink sink{state};

  // Compares the full list in order, so events sent earlier in the same test count as well unless
  // the test clears the lists first.
  void expect_published_after_release(const std::vector<std::string>& names) {
    EXPECT_EQ(sink.names, names);
    for (bool free : sink.lock_free) EXPECT_TRUE(free);
  }
};

TEST_F(PetCommandsTest, get_state_answers_the_view_and_publishes_nothing) {
  pet().acorns = 3;
  EXPECT_EQ(command::get_state(state, clock), build_pet_view(pet(), clock));
  EXPECT_TRUE(sink.names.empty());
}

TEST_F(PetCommandsTest, record_interaction_answers_its_news_to_the_caller_only) {
  // No sink is passed here: news such as the check-in travels only in the returned view, and a
  // caller that drops the view loses it.
  const PetView view = command::record_interaction("tickle", state, clock);
  EXPECT_EQ(view.checkin, 1u);
  EXPECT_NE(reply_json(view).find(R"("checkin":1,)"), std::string::npos);
  EXPECT_TRUE(sink.names.empty());
  EXPECT_TRUE(saved());
}

TEST_F(PetCommandsTest, the_chat_publishes_while_it_still_holds_the_lock) {
  const ChatInteraction chat = record_chat(state, clock, sink);
  EXPECT_EQ(chat.view.checkin, 1u);
  EXPECT_FALSE(chat.was_dozing);
  ASSERT_EQ(sink.names, std::vector<std::string>{"pet-state"});
  EXPECT_FALSE(sink.lock_free[0]);
  // The lock was held during the event, so this makes sure that it is released once record_chat
  // returns.
  EXPECT_TRUE(state.mutex.try_lock());
  state.mutex.unlock();
}

TEST_F(PetCommandsTest, the_chat_tells_the_dozing_from_before_it_woke_the_pet) {
  // One second past the daytime limit is enough to make the pet doze.
  clock.advance(kDozeAfterDaySecs + 1);
  const ChatInteraction chat = record_chat(state, clock, sink);
  EXPECT_TRUE(chat.was_dozing);
  EXPECT_FALSE(chat.view.dozing);
  // was_dozing is taken before the chat wakes the pet and the view after it, so the published view
  // already shows the pet awake and equals the returned one.
  EXPECT_EQ(sink.payloads.at(0), pet_view_json(chat.view));
}

TEST_F(PetCommandsTest, naming_trims_cuts_and_tells_the_first_naming_once) {
  struct Case { std::string given, want_name; };
  // Names are cut at 12 characters, not bytes: ten Chinese characters leave room for "ab". U+3000
  // and the no-break space U+00A0 are trimmed as well. A blank name leaves "Pibbo" but still
  // counts as the first naming, with its milestone and 15 acorns.
  const Case cases[] = {
      {"  \t\u3000Mochi  ", "Mochi"},
      {"", "Pibbo"},
      {" \u00a0 ", "Pibbo"},
      {"一二三四五六七八九十abcdefghij", "一二三四五六七八九十ab"},
  };
  for (const Case& c : cases) {
    // Each case has to look like a first naming again. The event lists are cleared too, because
    // the check below compares them whole.
    pet().name = "Pibbo";
    pet().named = false;
    pet().milestones.clear();
    pet().acorns = 0;
    sink.names.clear();
    sink.lock_free.clear();
    const PetView view = command::set_pet_name(c.given, sink, state, clock);
    SCOPED_TRACE(c.given);
    EXPECT_EQ(pet().name, c.want_name);
    EXPECT_TRUE(pet().named);
    ASSERT_EQ(pet().milestones.size(), 1u);
    EXPECT_EQ(pet().milestones[0].kind, "met");
    EXPECT_EQ(pet().milestones[0].text, "🥜 你给我起了名字「" + c.want_name + "」，我们成了朋友。");
    EXPECT_EQ(pet().acorns, 15u);
    EXPECT_EQ(view.name, c.want_name);
    expect_published_after_release({"pet-state"});
  }
  // With named already true only the name changes: acorns stay at 15 and no second milestone is
  // added.
  command::set_pet_name("Second", sink, state, clock);
  EXPECT_EQ(pet().name, "Second");
  EXPECT_EQ(pet().acorns, 15u);
  EXPECT_EQ(pet().milestones.size(), 1u);
  EXPECT_TRUE(pet().achievements.empty());  // unlocked by the next tick, not by naming
}

TEST_F(PetCommandsTest, feeding_spends_acorns_and_says_thanks) {
  pet().acorns = 10;
  pet().mood = 0.95f;
  pet().energy = 0.5f;
  pet().bond = 1.0f;
  clock.advance(500);
  // The arguments are the price, then the gains in mood, energy and bond. Mood would reach 1.15
  // and stops at 1, energy goes from 0.5 to 0.6, and bond goes from 1 to 3.5, so bond has no limit
  // at 1. A price equal to the balance is accepted and leaves 0 acorns.
  const Result<PetView> reply = command::feed_pet(10, 0.2f, 0.1f, 2.5f, "🍎苹果", sink, state, clock);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(pet().acorns, 0u);
  EXPECT_EQ(pet().mood, 1.0f);
  EXPECT_FLOAT_EQ(pet().energy, 0.6f);
  EXPECT_FLOAT_EQ(pet().bond, 3.5f);
  EXPECT_EQ(pet().last_interaction, clock.now());
  EXPECT_EQ(reply->acorns, 0u);
  expect_published_after_release({"pet-state", "pbp-command", "pbp-command"});
  // The keys stand in alphabetical order because nlohmann::json sorts them, unlike the ordered
  // replies of the commands.
  EXPECT_EQ(sink.payloads[1], R"({"emotion":"happy","local":true,"text":"🍎苹果…嗯嗯，真好吃～谢谢你！","type":"say"})");
  EXPECT_EQ(sink.payloads[2], R"({"action":"hug_leaf","type":"act"})");
}

TEST_F(PetCommandsTest, feeding_without_enough_acorns_changes_nothing) {
  pet().acorns = 9;
  // The whole record is compared afterwards, so a refused meal may not even move last_interaction.
  const Persisted before = pet();
  const Result<PetView> reply = command::feed_pet(10, 0.2f, 0.1f, 1.0f, "x", sink, state, clock);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.message(), "橡果不够啦");
  EXPECT_EQ(pet(), before);
  EXPECT_FALSE(saved());
  EXPECT_TRUE(sink.names.empty());
}

TEST_F(PetCommandsTest, feeding_never_makes_the_bond_infinite) {
  const float huge = std::numeric_limits<float>::max();
  ASSERT_TRUE(command::feed_pet(0, 0.0f, 0.0f, huge, "x", sink, state, clock).ok());
  // The largest float added to itself would overflow to infinity, so the sum has to stop at the
  // largest finite value. The price of 0 keeps acorns out of the matter.
  ASSERT_TRUE(command::feed_pet(0, 0.0f, 0.0f, huge, "x", sink, state, clock).ok());
  EXPECT_EQ(pet().bond, huge);
  ASSERT_TRUE(command::feed_pet(0, -huge, -huge, -huge, "x", sink, state, clock).ok());
  // The first negative meal can bring the bond from the largest float down to 0, so a second one
  // is needed to press on the lower end. The test asks only for finite values here, not for exact
  // ones.
  ASSERT_TRUE(command::feed_pet(0, -huge, -huge, -huge, "x", sink, state, clock).ok());
  EXPECT_TRUE(std::isfinite(pet().mood));
  EXPECT_TRUE(std::isfinite(pet().energy));
  EXPECT_TRUE(std::isfinite(pet().bond));
}

TEST_F(PetCommandsTest, buying_charges_once_and_does_not_wear_the_outfit) {
  pet().acorns = 30;
  ASSERT_TRUE(command::buy_outfit("scarf", 30, sink, state, clock).ok());
  EXPECT_EQ(pet().acorns, 0u);
  EXPECT_EQ(pet().owned_outfits, std::vector<std::string>{"scarf"});
  EXPECT_EQ(pet().equipped, "");

  // The balance is 0 and the price 30, so this succeeds only if ownership is checked before the
  // acorns. The state is published again even though nothing was bought.
  const Result<PetView> again = command::buy_outfit("scarf", 30, sink, state, clock);  // owned: no charge
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(pet().owned_outfits, std::vector<std::string>{"scarf"});
  expect_published_after_release({"pet-state", "pet-state"});

  const Result<PetView> poor = command::buy_outfit("hat", 1, sink, state, clock);
  ASSERT_FALSE(poor.ok());
  EXPECT_EQ(poor.message(), "橡果不够啦");
  // Still the two events from the scarf: a refused purchase sends none.
  EXPECT_EQ(sink.names.size(), 2u);
}

TEST_F(PetCommandsTest, equipping_needs_an_owned_outfit_or_takes_it_off) {
  pet().owned_outfits = {"scarf"};
  pet().equipped = "scarf";
  // An outfit that is not owned is no error: the reply shows what is still worn and the state is
  // published, but nothing is saved.
  EXPECT_EQ(command::equip_outfit("crown", sink, state, clock).equipped, "scarf");
  EXPECT_EQ(pet().equipped, "scarf");
  EXPECT_FALSE(saved());
  expect_published_after_release({"pet-state"});

  // The empty string takes the outfit off and needs no ownership.
  command::equip_outfit("", sink, state, clock);
  EXPECT_EQ(pet().equipped, "");
  EXPECT_TRUE(saved());
  command::equip_outfit("scarf", sink, state, clock);
  EXPECT_EQ(pet().equipped, "scarf");
  EXPECT_EQ(command::get_owned_outfits(state), std::vector<std::string>{"scarf"});
}

TEST_F(PetCommandsTest, growth_detail_lists_every_achievement_and_agents_by_tokens) {
  pet().achievements = {"lv10"};
  pet().agent_stats = {{"A", {1, 100, 0}}, {"B", {2, 300, 50}}, {"C", {0, 100, 0}}};
  pet().tokens_today = 7;
  // Parsed as ordered_json to keep the keys in the order they were written; plain json would sort
  // them and hide a changed order.
  const nlohmann::ordered_json detail = nlohmann::ordered_json::parse(reply_json(command::get_growth_detail(state)));
  // More tokens come first, so B leads with 300. A and C tie at 100, and A stays ahead although
  // the tie could not be settled by tokens.
  EXPECT_EQ(detail["agents"].dump(),
            R"([{"name":"B","tasks":2,"tokens":300,"estimated_tokens":50},)"
            R"({"name":"A","tasks":1,"tokens":100,"estimated_tokens":0},)"
            R"({"name":"C","tasks":0,"tokens":100,"estimated_tokens":0}])");
  ASSERT_EQ(detail["achievements"].size(), 10u);
  EXPECT_EQ(detail["achievements"][5].dump(), R"({"id":"lv10","label":"🌱 长到 Lv10","earned":true})");
  EXPECT_EQ(detail["achievements"][0]["earned"], false);
  // rfind with position 0 matches only at the start, so a result of 0 means that the text begins
  // with this prefix.
  EXPECT_EQ(detail.dump().rfind(R"({"tokens_today":7,"tokens_total":0,"estimated_tokens_today":0,)"
                                R"("estimated_tokens_total":0,"achievements":[)", 0),
            0u);
}

TEST_F(PetCommandsTest, growth_detail_of_a_fresh_pet) {
  const GrowthDetail detail = command::get_growth_detail(state);
  EXPECT_TRUE(detail.agents.empty());
  ASSERT_EQ(detail.achievements.size(), 10u);
  // Achievements not yet earned are listed too, so the list has the same ten rows for a new pet.
  for (const AchievementEntry& row : detail.achievements) EXPECT_FALSE(row.earned) << row.id;
}

}  // namespace
}  // namespace ombrel::pet
