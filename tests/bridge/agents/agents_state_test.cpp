/*
 * Pins down how the bridge remembers which agents were approved or denied, from the exact JSON
 * text up to a restart. The first tests turn a registry into text and back, and load a file that
 * may be rejected as a whole. The next ones change an AgentsState in memory through answers and
 * first calls, and several then compare the saved file with that memory. The last ones load a
 * stored registry at start-up, merge the detected agents into it and check both the memory and the
 * bytes on disk.
 */
#include "bridge/agents/agents_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/fake_clock.h"
#include "base/kept_aside.h"
#include "base/temp_folder.h"

namespace ombrel::bridge {
namespace {

using testing::FakeClock;
using testing::TempFolder;

// A file that cannot be read turns into a marker text, so a comparison fails with a readable
// message and a test can also expect that no file is there.
std::string file_text(const std::filesystem::path& path) { return read_regular_file(path).value_or("<missing>"); }

// Begins with an empty registry whose file does not exist yet, in a temporary folder of its own,
// so that answers saved by one test cannot reach another.
struct Registry {
  TempFolder dir;
  // The clock stands still until a test advances it, which is why first_seen can be compared with
  // this exact number.
  FakeClock clock{1'750'000'000};
  AgentsState state;
  Registry() { state.agents_file = dir.path() / kAgentsFile; }
};

// The layout is compared as a whole: two spaces per level, no line break at the end, and a bare
// pair of braces for an empty registry.
TEST(AgentsFile, writes_the_registry_byte_for_byte) {
  EXPECT_EQ(write_agents_json({}), "{}");
  EXPECT_EQ(write_agents_json({{"Codex", {true, false, 1700000000}}}),
            "{\n"
            "  \"Codex\": {\n"
            "    \"approved\": true,\n"
            "    \"denied\": false,\n"
            "    \"first_seen\": 1700000000\n"
            "  }\n"
            "}");
  EXPECT_EQ(write_agents_json({{"Codex", {true, false, 1}}, {"Claude 桌面", {false, true, 0}}}),
            "{\n"
            "  \"Claude 桌面\": {\n"
            "    \"approved\": false,\n"
            "    \"denied\": true,\n"
            "    \"first_seen\": 0\n"
            "  },\n"
            "  \"Codex\": {\n"
            "    \"approved\": true,\n"
            "    \"denied\": false,\n"
            "    \"first_seen\": 1\n"
            "  }\n"
            "}");
}

TEST(AgentsFile, reads_what_it_writes) {
  // The values sit at the edges of the format: the largest unsigned 64-bit number, which a signed
  // or floating-point reader would spoil, and a name whose quote, backslash and line break must be
  // escaped in JSON.
  const AgentRegistry agents = {{"Codex", {true, false, 18446744073709551615u}},
                                {"a\"b\\c\n", {false, true, 0}},
                                {"未知客户端", {false, false, 5}}};
  auto read = read_agents_json(write_agents_json(agents));
  ASSERT_TRUE(read.ok()) << read.message();
  EXPECT_EQ(*read, agents);
}

// A record may be an object with its fields in any order or an array in the order approved,
// denied, first_seen.
TEST(AgentsFile, accepted_and_rejected_texts) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only for accepted texts, so the rejected rows leave it empty.
    AgentRegistry agents;
  };
  // Duplicates are treated differently by level: an agent named twice keeps its later record,
  // while a field given twice inside one record rejects the text. Unknown fields such as note are
  // skipped. Flags must be true or false, not 1 or 0, and first_seen must be a whole number from 0
  // to 18446744073709551615, so the row with one more than that is rejected.
  const Case cases[] = {
      {"{}", true, {}},
      {" \r\n\t{} \n", true, {}},
      {R"({"Codex":{"first_seen":7,"denied":true,"approved":false}})", true, {{"Codex", {false, true, 7}}}},
      {R"({"Codex":[false,true,0]})", true, {{"Codex", {false, true, 0}}}},
      {R"({"Codex":{"approved":true,"denied":false,"first_seen":1,"note":{"x":[1,2]}}})", true,
       {{"Codex", {true, false, 1}}}},
      {R"({"Codex":[false,true,1],"Codex":[true,false,2]})", true, {{"Codex", {true, false, 2}}}},
      // One bad member rejects the whole file.
      {R"({"Hermes":[true,false,1],"Codex":{"approved":true,"denied":false}})", false, {}},
      {R"({"Codex":{"approved":true,"approved":true,"denied":false,"first_seen":1}})", false, {}},
      {R"({"Codex":[true,false]})", false, {}},
      {R"({"Codex":[true,false,1,2]})", false, {}},
      {R"({"Codex":[1,0,1]})", false, {}},
      {R"({"Codex":[true,false,-1]})", false, {}},
      {R"({"Codex":[true,false,1.5]})", false, {}},
      {R"({"Codex":[true,false,18446744073709551616]})", false, {}},
      {R"({"Codex":[true,null,1]})", false, {}},
      {R"({"Codex":"yes"})", false, {}},
      {R"([])", false, {}},
      {R"({} {})", false, {}},
      {"\xEF\xBB\xBF{}", false, {}},
      {R"({"Codex":[true,false,1]} x)", false, {}},
      {"", false, {}},
  };
  for (const Case& c : cases) {
    auto read = read_agents_json(c.text);
    EXPECT_EQ(read.ok(), c.ok) << c.text;
    // The result is dereferenced only when it holds a registry; a wrong verdict has already been
    // reported above.
    if (read.ok() && c.ok) {
      EXPECT_EQ(*read, c.agents) << c.text;
    }
  }
}

TEST(AgentsFile, a_rejected_file_is_kept_aside_and_gives_an_empty_registry) {
  TempFolder dir;
  // The record lacks first_seen, which is enough to have the text rejected.
  const std::string bad = R"({"Codex":{"approved":true,"denied":false}})";
  const auto file = dir.write(kAgentsFile, bad);
  EXPECT_TRUE(load_agents_file(file, 42).empty());
  testing::expect_kept_aside_when_rejected(file, 42, bad, true);
  // A file that is not there also gives an empty registry, the normal state before anything was
  // saved.
  EXPECT_TRUE(load_agents_file(dir.path() / "missing.json", 42).empty());
}

TEST(AgentsRegistry, an_answer_for_a_new_name_creates_its_record_and_saves) {
  Registry r;
  apply_agent_approval(r.state, "Codex", false, r.clock);
  // The fields are approved, denied and first_seen, so a refusal sets the second flag and stamps
  // the clock's present time.
  EXPECT_EQ(r.state.agents.at("Codex"), (AgentRecord{false, true, 1'750'000'000}));
  EXPECT_EQ(file_text(r.state.agents_file), write_agents_json(r.state.agents));

  // A later answer flips the flags and keeps the first time.
  r.clock.advance(100);
  // The clock now reads 1'750'000'100, so a record stamped anew would differ from the expected
  // one.
  apply_agent_approval(r.state, "Codex", true, r.clock);
  EXPECT_EQ(r.state.agents.at("Codex"), (AgentRecord{true, false, 1'750'000'000}));
  EXPECT_EQ(lookup_agent_approval(r.state, "Codex"), (AgentApproval{true, false}));
  // A file that fails to parse counts as an empty registry here, which cannot equal the one in
  // memory because that holds a record.
  EXPECT_EQ(read_agents_json(file_text(r.state.agents_file)).value_or(AgentRegistry{}), r.state.agents);
}

TEST(AgentsRegistry, an_unknown_first_seen_is_stamped_by_the_answer) {
  Registry r;
  // Zero means that the time is not known. The record is put in directly, because the fake clock
  // would give a new one a real time.
  r.state.agents["Codex"] = {false, false, 0};
  apply_agent_approval(r.state, "Codex", true, r.clock);
  EXPECT_EQ(r.state.agents.at("Codex").first_seen, 1'750'000'000u);
}

TEST(AgentsRegistry, names_are_compared_byte_for_byte) {
  Registry r;
  apply_agent_approval(r.state, "codex", true, r.clock);
  // A name without a record reads as neither approved nor denied, so a difference in case alone
  // grants nothing.
  EXPECT_EQ(lookup_agent_approval(r.state, "Codex"), (AgentApproval{false, false}));
  EXPECT_EQ(lookup_agent_approval(r.state, "codex"), (AgentApproval{true, false}));
}

TEST(AgentsRegistry, a_waiting_agent_is_announced_once_and_answering_ends_its_wait) {
  Registry r;
  // True tells the caller to announce the agent. The first call also creates a record with both
  // flags false, saves it and adds the name to pending.
  EXPECT_TRUE(register_agent_seen(r.state, "Claude Code", r.clock));
  EXPECT_EQ(r.state.agents.at("Claude Code"), (AgentRecord{false, false, 1'750'000'000}));
  EXPECT_EQ(read_agents_json(file_text(r.state.agents_file)).value_or(AgentRegistry{}), r.state.agents);
  // The name is already waiting, so the second call asks for no announcement and leaves the one
  // pending entry in place.
  EXPECT_FALSE(register_agent_seen(r.state, "Claude Code", r.clock));
  EXPECT_EQ(r.state.pending.count("Claude Code"), 1u);

  apply_agent_approval(r.state, "Claude Code", true, r.clock);
  EXPECT_TRUE(r.state.pending.empty());
  // An answered agent is not announced again, whichever way the answer went: this one was
  // approved, the next one is denied.
  EXPECT_FALSE(register_agent_seen(r.state, "Claude Code", r.clock));
  apply_agent_approval(r.state, "Hermes", false, r.clock);  // never waited: nothing to take out
  EXPECT_FALSE(register_agent_seen(r.state, "Hermes", r.clock));
  EXPECT_TRUE(r.state.pending.empty());
}

// Waiting agents are capped at kMaxWaitingAgents, and a new one beyond the cap pushes out the
// oldest. Answered agents do not count towards the cap and are not pushed out, although the two
// here are older than every waiting one.
TEST(AgentsRegistry, only_the_newest_waiting_agents_are_kept_and_answered_ones_stay) {
  Registry r;
  apply_agent_approval(r.state, "Codex", true, r.clock);
  apply_agent_approval(r.state, "Hermes", false, r.clock);
  const std::size_t extra = 3;
  for (std::size_t i = 0; i < kMaxWaitingAgents + extra; ++i) {
    // Each agent gets a second of its own, so there is no tie about which one is oldest.
    r.clock.advance(1);
    // The names sort against their age, so byte order cannot stand in for it.
    EXPECT_TRUE(register_agent_seen(r.state, "probe-" + std::string(1, static_cast<char>('z' - i)), r.clock));
  }
  // The two answered agents come on top of the full number of waiting ones.
  EXPECT_EQ(r.state.agents.size(), kMaxWaitingAgents + 2);
  EXPECT_EQ(r.state.pending.size(), kMaxWaitingAgents);
  // With three too many, the names ending in z, y and x are gone from both the records and
  // pending; w is the oldest one kept.
  for (std::size_t i = 0; i < extra; ++i) {
    const std::string oldest = "probe-" + std::string(1, static_cast<char>('z' - i));
    EXPECT_EQ(r.state.agents.count(oldest), 0u) << oldest;
    EXPECT_EQ(r.state.pending.count(oldest), 0u) << oldest;
  }
  EXPECT_EQ(r.state.agents.count("probe-" + std::string(1, static_cast<char>('z' - extra))), 1u);
  EXPECT_EQ(lookup_agent_approval(r.state, "Codex"), (AgentApproval{true, false}));
  EXPECT_EQ(lookup_agent_approval(r.state, "Hermes"), (AgentApproval{false, true}));
  EXPECT_EQ(read_agents_json(file_text(r.state.agents_file)).value_or(AgentRegistry{}), r.state.agents);
  // A dropped agent that calls again is a new waiting agent, asked again.
  r.clock.advance(1);
  EXPECT_TRUE(register_agent_seen(r.state, "probe-z", r.clock));
}

TEST(AgentsRegistry, lists_every_agent_but_local_by_name_in_byte_order) {
  Registry r;
  // Byte order puts a name before its own extensions, and after "Claude " the letter C (0x43)
  // comes before the first byte of the Chinese text (0xE6), which holds only if bytes are compared
  // as unsigned.
  r.state.agents = {{"local", {true, false, 1}},     {"Hermes", {false, true, 1}}, {"Codex", {true, false, 1}},
                    {"Claude Code", {false, false, 1}}, {"Claude", {true, false, 1}}, {"Claude 桌面", {true, false, 1}}};
  const std::vector<AgentListRow> rows = list_registered_agents(r.state);
  EXPECT_EQ(rows, (std::vector<AgentListRow>{{"Claude", true, false},
                                             {"Claude Code", false, false},
                                             {"Claude 桌面", true, false},
                                             {"Codex", true, false},
                                             {"Hermes", false, true}}));
  // With nothing but the local record the list is empty, not a row for it.
  r.state.agents = {{"local", {true, false, 1}}};
  EXPECT_TRUE(list_registered_agents(r.state).empty());
}

TEST(AgentsRegistry, a_failed_save_keeps_the_registry_in_memory) {
  Registry r;
  // The parent of the registry file is a regular file, so the save fails even for root, whom
  // permission bits would not stop.
  r.state.agents_file = r.dir.path() / "no-such-folder-file" / kAgentsFile;
  r.dir.write("no-such-folder-file", "a file where a folder should be");
  apply_agent_approval(r.state, "Codex", true, r.clock);
  EXPECT_EQ(lookup_agent_approval(r.state, "Codex"), (AgentApproval{true, false}));
}

// Start-up: the stored registry, then the detected agents.
struct StartCase {
  const char* name;
  const char* stored;  // nullptr: no file
  std::vector<std::string> detected;
  AgentRegistry expected;
  // False means that the file must keep its stored bytes, or stay absent if there was none.
  bool written;
};

TEST(AgentsStartUp, reads_the_file_and_approves_detected_agents_unless_denied) {
  constexpr std::uint64_t now = 1'750'000'000;
  // The text is compact and mixes both record forms, so any rewrite would change its bytes and be
  // noticed by the cases that expect no write.
  const char* valid = R"({"Codex":{"approved":false,"denied":true,"first_seen":5},"Hermes":[false,false,0]})";
  // Detection approves a waiting or new agent and stamps an unknown time, but leaves a denied one
  // alone. A detected agent that is already approved still leads to a write, which turns the
  // stored array form into the written layout. One bad record drops the good ones beside it, here
  // the local one, before detection adds its own.
  const StartCase cases[] = {
      {"first start, nothing detected: no file", nullptr, {}, {}, false},
      {"first start, agents detected", nullptr, {"Claude Code", "Codex"},
       {{"Claude Code", {true, false, now}}, {"Codex", {true, false, now}}}, true},
      {"a valid file and nothing detected is not written", valid, {},
       {{"Codex", {false, true, 5}}, {"Hermes", {false, false, 0}}}, false},
      {"a denied agent stays denied, a waiting one is approved", valid, {"Codex", "Hermes"},
       {{"Codex", {false, true, 5}}, {"Hermes", {true, false, now}}}, true},
      {"a denied agent alone causes no write", valid, {"Codex"},
       {{"Codex", {false, true, 5}}, {"Hermes", {false, false, 0}}}, false},
      {"a record without first_seen empties the registry", R"({"Codex":{"approved":true,"denied":false},"local":[true,false,1]})",
       {"Hermes"}, {{"Hermes", {true, false, now}}}, true},
      {"no local record is added", R"({"Codex":[true,false,3]})", {"Codex"}, {{"Codex", {true, false, 3}}}, true},
      {"a denied local record stays", R"({"local":[false,true,3]})", {}, {{"local", {false, true, 3}}}, false},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir;
    FakeClock clock(now);
    if (c.stored) dir.write(kAgentsFile, c.stored);
    auto state = load_agents_state(dir.path(), c.detected, clock);
    EXPECT_EQ(state->agents, c.expected);
    EXPECT_EQ(state->agents_file, dir.path() / kAgentsFile);
    // Agents stored without an answer are not put back among the waiting ones at start-up.
    EXPECT_TRUE(state->pending.empty());
    const std::string on_disk = file_text(dir.path() / kAgentsFile);
    if (c.written)
      EXPECT_EQ(on_disk, write_agents_json(c.expected));
    else
      EXPECT_EQ(on_disk, c.stored ? c.stored : "<missing>");
  }
}

TEST(AgentsStartUp, an_answer_survives_a_restart) {
  TempFolder dir;
  // The first state is gone before the second load, so the answers can come only from the file.
  FakeClock clock;
  {
    auto state = load_agents_state(dir.path(), {}, clock);
    apply_agent_approval(*state, "OpenClaw", false, clock);
    apply_agent_approval(*state, "Claude 桌面", true, clock);
  }
  auto again = load_agents_state(dir.path(), {}, clock);
  EXPECT_EQ(lookup_agent_approval(*again, "OpenClaw"), (AgentApproval{false, true}));
  EXPECT_EQ(lookup_agent_approval(*again, "Claude 桌面"), (AgentApproval{true, false}));
}

}  // namespace
}  // namespace ombrel::bridge
