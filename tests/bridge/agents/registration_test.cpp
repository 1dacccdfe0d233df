/*
 * Registers the pet's MCP entry with several agents inside an AgentHome and compares what each run
 * leaves on disk with the exact text expected. The before-and-after tables all go through
 * check_all_agents, which puts down one file, runs register_mcp_with_agents and checks labels,
 * text, inode and leftovers. The remaining tests cover the whole table of agents, the run for one
 * agent, which keeps a backup and answers a bool, and both running at once. No home is shared
 * between tests, so no test depends on the order they run in.
 */
#include "bridge/agents/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/agents/config_check.h"
#include "bridge/agents/config_write.h"
#include "registration_fixture.h"

namespace ombrel::bridge {
namespace {

using testing::AgentHome;
using Labels = std::vector<std::string>;

// The leading line break leaves a blank line after existing settings. It is written even into a
// missing or empty file, so a new config.toml starts with an empty line.
constexpr const char* kCodexBlock =
    "\n[mcp_servers.pet]\ncommand = \"npx\"\nargs = [\"-y\", \"mcp-remote\", \"http://127.0.0.1:9420/mcp?client=codex\"]\n";
// Only the entry, without its "mcp_servers:" line, because the cases need it both under a new
// heading and under one that was already there.
constexpr const char* kHermesEntry = "  pet:\n    url: \"http://127.0.0.1:9420/mcp?client=hermes\"\n";

// One agent's file before (nullptr: missing) and after, with the label of the all-agents run.
struct FileCase {
  const char* name;
  // With nullopt the agent's folder is still made but the file is not; an empty string makes a
  // file of no bytes. Both are tested because registration has to treat them alike.
  std::optional<std::string> before;
  std::string after;
  // nullopt means the run must return an empty list: the agent was not served, and its file has to
  // stay as it was.
  std::optional<std::string> label;
  // Only false is checked, and only when there was a file before. True makes no claim about the
  // inode, so a case can have the same text before and after and still say true.
  bool written;  // false: the file is the same one, not replaced
};

// Gives every case a home of its own with a single agent folder in it. The folder is what makes
// the all-agents run consider that agent, so at most one label can come back.
void check_all_agents(const std::filesystem::path& folder, const std::filesystem::path& file,
                      const std::vector<FileCase>& cases) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    AgentHome home;
    std::filesystem::create_directories(home.path(folder));
    if (c.before) home.home.write(folder / file, *c.before);
    // Taken before the run, since replacing a file through a rename gives the path a new inode. An
    // equal number afterwards proves that the file was not replaced, which comparing the text
    // alone could not show.
    const ino_t before = testing::inode(home.path(folder / file));
    const Labels labels = register_mcp_with_agents(home.places);
    // The whole list is compared, so a label from an agent whose folder does not exist fails the
    // case too.
    EXPECT_EQ(labels, c.label ? Labels{*c.label} : Labels{});
    EXPECT_EQ(home.text(folder / file), c.after);
    if (c.before && !c.written) {
      EXPECT_EQ(testing::inode(home.path(folder / file)), before);
    }
    // The all-agents run writes in place: no backup, nothing left beside the file.
    EXPECT_EQ(testing::left_beside(home.path(folder / file)), std::vector<std::string>{});
  }
}

// Codex's file is edited as text, so everything around the entry keeps its bytes. The client mark
// counts as a registration when it stands in a value, even in an unrelated table, but not when it
// stands in a comment.
TEST(Registration, codex_texts_before_and_after) {
  // A registration without "?client=codex". The case that uses it adds a second table with the
  // same bare address, and both addresses must gain the mark: the upgrade replaces each
  // occurrence, not just the pet's.
  const std::string pet_table = "[mcp_servers.pet]\ncommand = \"npx\"\nargs = [\"-y\", \"mcp-remote\", \"http://127.0.0.1:9420/mcp\"]\n";
  check_all_agents(".codex", "config.toml",
                   {
                       {"missing file", std::nullopt, kCodexBlock, "Codex", true},
                       {"empty file", "", kCodexBlock, "Codex", true},
                       {"other settings", "model = \"o3\"\n", std::string("model = \"o3\"\n") + kCodexBlock, "Codex", true},
                       {"names codex anywhere", "[x]\nu = \"?client=codex\"\n", "[x]\nu = \"?client=codex\"\n",
                        "Codex（已接过）", false},
                       {"names codex in a comment only", "# url?client=codex\n",
                        std::string("# url?client=codex\n") + kCodexBlock, "Codex", true},
                       {"older registration", pet_table + "[x]\nu = \"http://127.0.0.1:9420/mcp\"\n",
                        "[mcp_servers.pet]\ncommand = \"npx\"\nargs = [\"-y\", \"mcp-remote\", "
                        "\"http://127.0.0.1:9420/mcp?client=codex\"]\n[x]\nu = \"http://127.0.0.1:9420/mcp?client=codex\"\n",
                        "Codex（已升级标识）", true},
                       {"pet table elsewhere", "[mcp_servers.pet]\nurl = \"http://h:1/\"\n",
                        "[mcp_servers.pet]\nurl = \"http://h:1/\"\n", "Codex（已升级标识）", true},
                       // Not TOML, so nothing can tell what an edit would do to it.
                       {"bytes that are not UTF-8 stay", "k = \"\xff\xfe\"\n", "k = \"\xff\xfe\"\n", std::nullopt, false},
                   });
}

// The entry is inserted directly below the "mcp_servers:" line, ahead of existing members, blank
// lines and comments. Inserted lines end in a plain line feed even where the file uses carriage
// returns. Members indented by four make the run give up, because YAML wants the keys of one
// mapping at the same column and the entry is indented by two.
TEST(Registration, hermes_texts_before_and_after) {
  const std::string url = "http://127.0.0.1:9420/mcp?client=hermes";
  check_all_agents(
      ".hermes", "config.yaml",
      {
          {"missing file", std::nullopt, std::string("\nmcp_servers:\n") + kHermesEntry, "Hermes", true},
          {"no mapping yet", "model: x\n", std::string("model: x\n\nmcp_servers:\n") + kHermesEntry, "Hermes", true},
          {"entry goes first in the mapping", "model: x\nmcp_servers:\n  other:\n    url: y\n",
           std::string("model: x\nmcp_servers:\n") + kHermesEntry + "  other:\n    url: y\n", "Hermes", true},
          {"an empty mapping", "mcp_servers:\nmodel: x\n", std::string("mcp_servers:\n") + kHermesEntry + "model: x\n",
           "Hermes", true},
          {"on the last line without a line break", "model: x\nmcp_servers:",
           std::string("model: x\nmcp_servers:\n") + kHermesEntry, "Hermes", true},
          {"carriage returns", "mcp_servers:\r\n  other: 1\r\n", std::string("mcp_servers:\r\n") + kHermesEntry + "  other: 1\r\n",
           "Hermes", true},
          {"comments skipped", "# mcp_servers: old\nmcp_servers: # ours\n\n  # note\n  other: {}\n",
           std::string("# mcp_servers: old\nmcp_servers: # ours\n") + kHermesEntry + "\n  # note\n  other: {}\n", "Hermes", true},
          {"names hermes", "x: http://127.0.0.1:9420/mcp?client=hermes\n", "x: http://127.0.0.1:9420/mcp?client=hermes\n",
           "Hermes（已接过）", false},
          {"older registration", "mcp_servers:\n  pet:\n    url: \"http://127.0.0.1:9420/mcp\"\n",
           "mcp_servers:\n  pet:\n    url: \"" + url + "\"\n", "Hermes（已升级标识）", true},
          // The Part's insert would break these; they stay as they are, without a label.
          {"flow mapping", "mcp_servers: {}\n", "mcp_servers: {}\n", std::nullopt, false},
          {"indented", "tools:\n  mcp_servers:\n    a: 1\n", "tools:\n  mcp_servers:\n    a: 1\n", std::nullopt, false},
          {"only in a comment", "# mcp_servers:\nmodel: x\n", std::string("# mcp_servers:\nmodel: x\n\nmcp_servers:\n") + kHermesEntry,
           "Hermes", true},
          {"members indented four", "mcp_servers:\n    other: 1\n", "mcp_servers:\n    other: 1\n", std::nullopt, false},
          {"part of another key", "my_mcp_servers:\n  a: 1\n", "my_mcp_servers:\n  a: 1\n", std::nullopt, false},
      });
}

// The pet's entry at its level inside "mcpServers".
#define CLAUDE_DESKTOP_PET \
    "    \"pet\": {\n" \
    "      \"args\": [\n" \
    "        \"-y\",\n" \
    "        \"mcp-remote\",\n" \
    "        \"http://127.0.0.1:9420/mcp?client=claude-desktop\"\n" \
    "      ],\n" \
    "      \"command\": \"npx\"\n" \
    "    }\n"

// The shape of a file that holds nothing but the pet: keys sorted, so "args" comes before
// "command", two spaces a level, and no line break at the end.
constexpr const char* kClaudeDesktopOnly = "{\n  \"mcpServers\": {\n" CLAUDE_DESKTOP_PET "  }\n}";

// This file is parsed and written anew rather than edited, so its layout is lost and its keys come
// out sorted: "zeta", "mcpServers", "alpha", "e" becomes "alpha", "e", "mcpServers", "zeta". The
// old pet object is dropped with its extra keys, while other servers survive. Text that does not
// parse as strict JSON, or has the wrong type at a level the entry needs, keeps its bytes and
// earns no label.
TEST(Registration, claude_desktop_files_before_and_after) {
  check_all_agents(
      ".config/Claude", "claude_desktop_config.json",
      {
          {"missing file", std::nullopt, kClaudeDesktopOnly, "Claude 桌面", true},
          {"empty object", " {} ", kClaudeDesktopOnly, "Claude 桌面", true},
          {"pet replaced whole, the rest kept in key order",
           R"({"zeta":1.5,"mcpServers":{"pet":{"url":"x","extra":true},"other":{"command":"a"}},"alpha":[],"e":{}})",
           "{\n"
           "  \"alpha\": [],\n"
           "  \"e\": {},\n"
           "  \"mcpServers\": {\n"
           "    \"other\": {\n"
           "      \"command\": \"a\"\n"
           "    },\n" CLAUDE_DESKTOP_PET
           "  },\n"
           "  \"zeta\": 1.5\n"
           "}",
           "Claude 桌面", true},
          {"names this agent: refreshed",
           R"({"mcpServers":{"pet":{"command":"npx","args":["http://127.0.0.1:9420/mcp?client=claude-desktop"]}}})",
           kClaudeDesktopOnly, "Claude 桌面（已刷新）", true},
          {"servers not an object", R"({"mcpServers":[]})", R"({"mcpServers":[]})", std::nullopt, false},
          {"comments (JSON5)", "// mine\n{}", "// mine\n{}", std::nullopt, false},
          {"not an object", "[1]", "[1]", std::nullopt, false},
          {"not JSON", "{\"a\":", "{\"a\":", std::nullopt, false},
      });
}

// The entry sits two levels down, under "mcp" and then "servers", and each level has to be an
// object or absent.
TEST(Registration, openclaw_files_before_and_after) {
  const std::string only =
      "{\n"
      "  \"mcp\": {\n"
      "    \"servers\": {\n"
      "      \"pet\": {\n"
      "        \"transport\": \"streamable-http\",\n"
      "        \"url\": \"http://127.0.0.1:9420/mcp?client=openclaw\"\n"
      "      }\n"
      "    }\n"
      "  }\n"
      "}";
  // An entry that already names this agent is still rewritten: "u?client=openclaw" becomes the
  // full address, although the label says it was connected before. An older entry without the mark
  // gets the plain label, where Codex and Hermes have one for upgrades.
  check_all_agents(".openclaw", "openclaw.json",
                   {
                       {"missing file", std::nullopt, only, "OpenClaw", true},
                       {"names this agent", R"({"mcp":{"servers":{"pet":{"url":"u?client=openclaw"}}}})", only,
                        "OpenClaw（已接过）", true},
                       {"an older entry", R"({"mcp":{"servers":{"pet":{"url":"http://127.0.0.1:9420/mcp"}}}})", only,
                        "OpenClaw", true},
                       {"mcp not an object", R"({"mcp":"x"})", R"({"mcp":"x"})", std::nullopt, false},
                       {"servers not an object", R"({"mcp":{"servers":5}})", R"({"mcp":{"servers":5}})", std::nullopt, false},
                   });
}

// Without an agent's folder the all-agents run passes that agent by and does not make the folder.
// The run for one agent differs: it creates what is missing.
TEST(Registration, an_empty_home_serves_nobody_and_creates_nothing) {
  AgentHome home;
  EXPECT_EQ(register_mcp_with_agents(home.places), Labels{});
  EXPECT_TRUE(std::filesystem::is_empty(home.home.path()));
}

TEST(Registration, every_agent_in_table_order_then_again) {
  AgentHome home;
  // Claude Code is reached by running a program instead of writing a file. This installs a
  // substitute for it whose calls claude_log reads back, so no folder is needed for it in the loop
  // below.
  home.fake_claude();
  for (const char* folder : {".config/Claude", ".codex", ".openclaw", ".hermes"})
    std::filesystem::create_directories(home.path(folder));
  // The labels follow the table's order, not the order in which the folders were made: Claude Code
  // stands third here although it has no folder in the list.
  EXPECT_EQ(register_mcp_with_agents(home.places),
            (Labels{"Claude 桌面", "Codex", "Claude Code", "OpenClaw", "Hermes"}));
  // Kept from the first run, so that the second can be shown to change neither text.
  const std::string codex = home.text(".codex/config.toml");
  const std::string hermes = home.text(".hermes/config.yaml");
  // The four agents with files now report that they were connected already. Claude Code keeps its
  // plain label, because its entry is removed and added afresh every time.
  EXPECT_EQ(register_mcp_with_agents(home.places),
            (Labels{"Claude 桌面（已刷新）", "Codex（已接过）", "Claude Code", "OpenClaw（已接过）", "Hermes（已接过）"}));
  EXPECT_EQ(home.text(".codex/config.toml"), codex);
  EXPECT_EQ(home.text(".hermes/config.yaml"), hermes);
  // Two runs leave two pairs of calls, the removal always ahead of the add.
  EXPECT_EQ(home.claude_log(),
            "mcp remove --scope user pet\n"
            "mcp add --transport http --scope user pet http://127.0.0.1:9420/mcp?client=claude-code\n"
            "mcp remove --scope user pet\n"
            "mcp add --transport http --scope user pet http://127.0.0.1:9420/mcp?client=claude-code\n");
}

TEST(Registration, claude_code_counts_only_when_its_add_succeeds_in_time) {
  {
    AgentHome home;
    home.fake_claude(1);
    std::filesystem::create_directories(home.path(".codex"));
    // The failing program costs Claude Code its label but does not stop the run, so Codex is still
    // served.
    EXPECT_EQ(register_mcp_with_agents(home.places), Labels{"Codex"});
    EXPECT_FALSE(register_mcp_with_agent(home.places, "claude-code"));
  }
  {
    // One that never ends is killed at its deadline, its whole group with it.
    AgentHome home;
    // The shell notes its own process id and then turns into sleep through exec, which keeps the
    // id. The ids in the file are therefore those of the sleeping processes that have to be
    // killed.
    testing::write_fake_program(home.home, ".local/bin/claude",
                                "echo $$ >> \"" + home.path("pids").string() + "\"\nexec sleep 600");
    // Short enough to keep the test quick. Both commands run into it, the removal first and then
    // the add.
    home.places.claude.command_deadline = std::chrono::milliseconds(300);
    EXPECT_EQ(register_mcp_with_agents(home.places), Labels{});
    const auto pids = testing::read_process_ids(home.path("pids"));
    // Two ids also prove that a removal which timed out does not keep the add from being tried.
    EXPECT_EQ(pids.size(), 2u);  // the removal and the add, each ended
    EXPECT_TRUE(testing::processes_end(pids));
  }
  {
    AgentHome home;  // no program at all
    EXPECT_FALSE(register_mcp_with_agent(home.places, "claude-code"));
  }
}

TEST(Registration, one_agent_writes_through_the_safe_write) {
  AgentHome home;
  // A missing folder is made; the entry is the whole file; no backup of what was not there.
  EXPECT_TRUE(register_mcp_with_agent(home.places, "codex"));
  EXPECT_EQ(home.text(".codex/config.toml"), kCodexBlock);
  // "<missing>" is what text() answers for a path without a file.
  EXPECT_EQ(home.text(".codex/config.toml.pet-backup"), "<missing>");
  // Already registered: the same text is written again, the old one kept as the backup.
  const ino_t before = testing::inode(home.path(".codex/config.toml"));
  EXPECT_TRUE(register_mcp_with_agent(home.places, "codex"));
  EXPECT_EQ(home.text(".codex/config.toml"), kCodexBlock);
  EXPECT_EQ(home.text(".codex/config.toml.pet-backup"), kCodexBlock);
  // The text is the same, so only the new inode shows that the file was replaced. The all-agents
  // run would have left it alone in this state.
  EXPECT_NE(testing::inode(home.path(".codex/config.toml")), before);

  home.home.write(".hermes/config.yaml", "mcp_servers:\n  a: 1\n");
  EXPECT_TRUE(register_mcp_with_agent(home.places, "hermes"));
  EXPECT_EQ(home.text(".hermes/config.yaml"), std::string("mcp_servers:\n") + kHermesEntry + "  a: 1\n");
  EXPECT_EQ(home.text(".hermes/config.yaml.pet-backup"), "mcp_servers:\n  a: 1\n");
}

// A refusal has to leave no trace: no changed text, no backup and no new folder.
TEST(Registration, one_agent_refuses_what_it_cannot_serve) {
  AgentHome home;
  home.home.write(".hermes/config.yaml", "mcp_servers: {}\n");
  EXPECT_FALSE(register_mcp_with_agent(home.places, "hermes"));
  EXPECT_EQ(home.text(".hermes/config.yaml"), "mcp_servers: {}\n");
  EXPECT_EQ(home.text(".hermes/config.yaml.pet-backup"), "<missing>");
  // The first two are agents that the all-agents run does serve, but they cannot be asked for one
  // by one. The others show that an id must match exactly, case included, and is not used as a
  // piece of a path.
  for (const char* id : {"claude-desktop", "openclaw", "Codex", "", "../codex"})
    EXPECT_FALSE(register_mcp_with_agent(home.places, id)) << id;
  EXPECT_FALSE(std::filesystem::exists(home.path(".codex")));
  EXPECT_FALSE(std::filesystem::exists(home.path(".config")));
  EXPECT_FALSE(std::filesystem::exists(home.path(".openclaw")));
  // A folder where the file should be.
  std::filesystem::create_directories(home.path(".codex/config.toml"));
  EXPECT_FALSE(register_mcp_with_agent(home.places, "codex"));
}

TEST(Registration, an_unreadable_config_is_left_untouched) {
  AgentHome home;
  // create_directories makes the last part a folder as well, so config.toml exists but is not a
  // regular file.
  std::filesystem::create_directories(home.path(".codex/config.toml"));  // a folder
  home.home.write(".hermes/config.yaml", "a: 1\n");
  std::filesystem::permissions(home.path(".hermes/config.yaml"), std::filesystem::perms::none);
  // Root reads files whatever their permission bits say, and then the Hermes file would be
  // registered like any other. Trying the read first lets the test skip those checks instead of
  // failing under root.
  const bool can_read_anyway = read_regular_file(home.path(".hermes/config.yaml")).ok();  // root
  const Labels labels = register_mcp_with_agents(home.places);
  if (!can_read_anyway) {
    EXPECT_EQ(labels, Labels{});
    // The read permission has to come back before text() can look at the contents.
    std::filesystem::permissions(home.path(".hermes/config.yaml"), std::filesystem::perms::owner_read);
    EXPECT_EQ(home.text(".hermes/config.yaml"), "a: 1\n");
  }
  EXPECT_TRUE(std::filesystem::is_directory(home.path(".codex/config.toml")));
}

// Two clicks of the button, or the start-up probe registering Codex meanwhile: each write has a
// temporary file of its own, so both succeed and whichever rename comes last leaves a whole file.
TEST(Registration, two_registrations_of_one_file_at_once_leave_it_whole_with_one_entry) {
  // With three pairings taken in turn, each gets ten rounds.
  constexpr int kRounds = 30;
  AgentHome home;
  // Each answers whether it registered.
  const std::function<bool()> click = [&] {
    // Which label comes back depends on timing: the click finds the entry already there if the
    // other side finished before it read the file. Both answers count as registered.
    const Labels labels = register_mcp_with_agents(home.places);
    return labels == Labels{"Codex"} || labels == Labels{"Codex（已接过）"};
  };
  const std::function<bool()> probe = [&] { return register_mcp_with_agent(home.places, "codex"); };
  // Pointers, so the same two callables can appear in several pairings without being copied.
  const std::pair<const std::function<bool()>*, const std::function<bool()>*> pairs[] = {
      {&click, &click}, {&probe, &probe}, {&click, &probe}};
  // Long enough that the two writes overlap.
  const std::string before = "model = \"o3\"\n# " + std::string(1 << 20, 'c') + "\n";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Puts the file back without the entry, so that each round has to insert it again. The home
    // itself lasts for all rounds.
    home.home.write(".codex/config.toml", before);
    const auto [first, second] = pairs[round % std::size(pairs)];
    // Neither side goes on until both have arrived, which makes them start as close together as
    // possible.
    std::latch start(2);
    // A plain bool is enough, as it is read only after join(), which orders the thread's write
    // before that read.
    bool first_registered = false;
    // The init capture gives the thread its own copy of the pointer that the structured binding
    // names.
    std::thread one([&, first = first] {
      start.arrive_and_wait();
      first_registered = (*first)();
    });
    start.arrive_and_wait();
    const bool second_registered = (*second)();
    one.join();
    EXPECT_TRUE(first_registered);
    EXPECT_TRUE(second_registered);
    const std::string after = home.text(".codex/config.toml");
    // The checks go from cheap to bulky. A torn file fails to parse and a second entry shows up in
    // the size, so either one stops the test before a megabyte of text is printed by the last
    // comparison.
    ASSERT_TRUE(config_values(ConfigFormat::toml, after).has_value()) << after.size() << " bytes";
    ASSERT_EQ(after.size(), before.size() + std::string_view(kCodexBlock).size());
    ASSERT_EQ(after, before + kCodexBlock);
  }
}

TEST(Registration, the_address_never_carries_the_servers_own_port_or_token) {
  // The function is given the client id and nothing else, so no port or token of a running server
  // can get into the address.
  EXPECT_EQ(registration_url("codex"), "http://127.0.0.1:9420/mcp?client=codex");
}

// The labels are joined in the order given, with "、" between them and none at the ends. An empty
// list selects the other sentence and mood.
TEST(ConnectRemark, joins_the_labels_or_says_none_was_found) {
  EXPECT_EQ(connect_remark({}),
            (ConnectRemark{"没找到能接的客户端…装了 Claude / Codex / OpenClaw / Hermes 再试～", "sad"}));
  EXPECT_EQ(connect_remark({"Codex", "Claude Code"}),
            (ConnectRemark{"接好啦：Codex、Claude Code！他们干活时我帮你盯着～", "excited"}));
}

}  // namespace
}  // namespace ombrel::bridge
