/*
 * Checks how a chat turn passes along a chain of brains until one answers, and how a brain that
 * declines is left out for a while. One test looks at the real chain for each provider setting.
 * The others ask a chain of three fake brains that share one call list and one fake clock, so the
 * order of calls and each park time can be compared exactly.
 */
#include "brain/brain_chain.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/fake_clock.h"
#include "base/recording_event_sink.h"
#include "brain_fixture.h"

namespace ombrel::brain {
namespace {

// A brain that answers its line or declines, noting each call; a reply may take clock time.
class FakeBrain final : public Brain {
 public:
  // The call list and clock are held by reference and belong to the fixture, so they must outlive
  // the brain.
  FakeBrain(std::string id, std::uint64_t park, std::vector<std::string>& calls, ombrel::testing::FakeClock& clock)
      : id_(std::move(id)), park_(park), calls_(calls), clock_(clock) {}

  std::optional<std::string> answer;  // nothing: declines
  // Seconds by which a reply moves the shared clock, whether it answers or declines.
  std::uint64_t takes_seconds = 0;

  std::string_view id() const override { return id_; }
  std::uint64_t park_seconds() const override { return park_; }
  std::optional<BrainReply> reply(const ChatTurn& turn, BrainState&, EventSink&) override {
    // Noted before the outcome is decided, so a declined call appears in the list too.
    calls_.push_back(id_ + ":" + turn.text);
    clock_.advance(takes_seconds);
    if (!answer) return std::nullopt;
    BrainReply reply;
    reply.say = *answer;
    return reply;
  }

 private:
  std::string id_;
  std::uint64_t park_;
  std::vector<std::string>& calls_;
  ombrel::testing::FakeClock& clock_;
};

class BrainChain : public ::testing::Test {
 protected:
  BrainChain() { state.clock = &clock; }

  // Asks the three fakes in a fixed order. No value means the whole chain declined.
  std::optional<std::string> ask(const char* text) {
    Brain* const chain[] = {&first, &second, &last};
    const BrainReply reply = reply_from_chain(chain, ChatTurn{text, PetContext{"Pibbo", 0.5f, 0.5f, false}}, state, sink);
    return reply.say;
  }

  // The clock and the list come before the brains that refer to them, so they are built first and
  // destroyed last.
  ombrel::testing::FakeClock clock{1'000};
  std::vector<std::string> calls;
  FakeBrain first{"first", 30, calls, clock};
  FakeBrain second{"second", 120, calls, clock};
  FakeBrain last{"last", 0, calls, clock};
  BrainState state;
  ombrel::testing::RecordingEventSink sink;
};

TEST(BrainChains, each_provider_starts_the_one_fall_back_order_at_its_first_brain) {
  // "Offline" differs from "offline" only in case and yet gets the full chain: names match
  // exactly, and an unknown one is treated like "auto".
  const struct {
    const char* provider;
    std::vector<std::string_view> chain;
  } cases[] = {
      {"offline", {kOfflineBrainId}},
      {"local", {kEndpointBrainId, kOfflineBrainId}},
      {"endpoint", {kEndpointBrainId, kOfflineBrainId}},
      {"auto", {kAgentsBrainId, kEndpointBrainId, kOfflineBrainId}},
      {"agent", {kAgentsBrainId, kEndpointBrainId, kOfflineBrainId}},
      {"Offline", {kAgentsBrainId, kEndpointBrainId, kOfflineBrainId}},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> ids;
    for (const Brain* brain : brain_chain(c.provider)) ids.push_back(brain->id());
    EXPECT_EQ(ids, c.chain) << c.provider;
    EXPECT_EQ(ids.front(), first_brain(c.provider)) << c.provider;
  }
}

TEST_F(BrainChain, the_first_brain_that_answers_wins_and_the_rest_are_not_asked) {
  first.answer = "one";
  second.answer = "two";
  EXPECT_EQ(ask("hi"), "one");
  EXPECT_EQ(calls, std::vector<std::string>{"first:hi"});
  EXPECT_TRUE(state.parked_until.empty());
}

TEST_F(BrainChain, a_brain_that_declines_is_parked_from_the_start_of_the_reply) {
  first.takes_seconds = 5;  // the park still counts from 1000
  second.answer = "two";
  EXPECT_EQ(ask("a"), "two");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:a", "second:a"}));
  // 1000 + 30 = 1030. Counting from the end of the call, at 1005, would give 1035.
  EXPECT_EQ(parked_until(state, "first"), 1'030u);
  // 0 stands for a brain that is not parked.
  EXPECT_EQ(parked_until(state, "second"), 0u);

  // Skipped while parked, asked again once the park time is over.
  first.takes_seconds = 0;
  // One second before the park ends the first brain is still skipped; at 1030 exactly it is asked
  // again, so the end is not part of the park.
  clock.set(1'029);
  calls.clear();
  EXPECT_EQ(ask("b"), "two");
  EXPECT_EQ(calls, std::vector<std::string>{"second:b"});
  clock.set(1'030);
  calls.clear();
  EXPECT_EQ(ask("c"), "two");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:c", "second:c"}));
  // Declining again parks it anew from the current time: 1030 + 30 = 1060.
  EXPECT_EQ(parked_until(state, "first"), 1'060u);
}

TEST_F(BrainChain, the_last_brain_answers_when_all_before_it_decline_and_is_never_parked) {
  last.answer = "fallback";
  EXPECT_EQ(ask("x"), "fallback");
  EXPECT_EQ(calls, (std::vector<std::string>{"first:x", "second:x", "last:x"}));
  EXPECT_EQ(parked_until(state, "first"), 1'030u);
  // Each brain has its own park time, here 1000 + 120.
  EXPECT_EQ(parked_until(state, "second"), 1'120u);

  last.answer.reset();  // a chain of decliners answers an empty reply and parks no brain without a park time
  calls.clear();
  // The clock goes from 1000 to 1200, past both 1030 and 1120, so no brain is skipped as parked.
  clock.advance(200);
  EXPECT_EQ(ask("y"), std::nullopt);
  // Looks for the entry itself, because parked_until() would give 0 for a missing one as well.
  EXPECT_EQ(state.parked_until.count("last"), 0u);
}

}  // namespace
}  // namespace ombrel::brain
