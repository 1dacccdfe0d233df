// Registration against configuration files in every form their owners may write them: after the
// run each file is read back with a real parser of its format, and the user's values must all be
// there, unchanged, beside exactly the pet entry; a file that could not be edited so stays byte
// for byte as it was, with its mode, and gets no label.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "bridge/agents/config_check.h"
#include "bridge/agents/registration.h"
#include "registration_fixture.h"

namespace ombrel::bridge {
namespace {

using testing::AgentHome;
using Labels = std::vector<std::string>;

// What the shared checks need to know about one agent, so that the same cases can run against
// different files and formats.
struct Agent {
  const char* name;  // as the remark names it
  const char* file;  // under the home folder
  ConfigFormat format;
  // The keys from the top of the file down to the table of servers, outermost first.
  std::vector<std::string> servers;  // where the pet entry goes
  // Written in the form that config_values returns, with its prefixes on strings, because it is
  // compared directly with what is read back.
  const char* entry;                 // the pet entry, as the format's values
  const char* label;                 // for a newly written entry
};

const Agent kCodex{"Codex", ".codex/config.toml", ConfigFormat::toml, {"mcp_servers"},
                   R"({"command":"s:npx","args":["s:-y","s:mcp-remote","s:http://127.0.0.1:9420/mcp?client=codex"]})",
                   "Codex"};
const Agent kHermes{"Hermes", ".hermes/config.yaml", ConfigFormat::yaml, {"mcp_servers"},
                    R"({"url":"!:http://127.0.0.1:9420/mcp?client=hermes"})", "Hermes"};
const Agent kClaudeDesktop{
    "Claude 桌面", ".config/Claude/claude_desktop_config.json", ConfigFormat::json, {"mcpServers"},
    R"({"command":"s:npx","args":["s:-y","s:mcp-remote","s:http://127.0.0.1:9420/mcp?client=claude-desktop"]})",
    "Claude 桌面"};
// The one agent here whose servers lie two levels deep, so registering may have to create both
// tables.
const Agent kOpenClaw{"OpenClaw", ".openclaw/openclaw.json", ConfigFormat::json, {"mcp", "servers"},
                      R"({"url":"s:http://127.0.0.1:9420/mcp?client=openclaw","transport":"s:streamable-http"})",
                      "OpenClaw"};

// One way of writing a configuration file, and whether the pet entry can be added to it.
struct FormCase {
  const char* name;
  std::string before;
  bool written;  // false: left untouched, no label
};

// The user's values: the file's values without the pet entry, and the servers tables on its way
// as they were when they held nothing else (absent or null).
ConfigValues without_pet(ConfigValues values, const Agent& agent, const ConfigValues& before) {
  // A copy, since the loop below shortens it while it climbs from the innermost table to the
  // outermost.
  auto path = agent.servers;
  ConfigValues* servers = &values;
  for (const auto& key : path) servers = &(*servers)[key];
  servers->erase("pet");
  // A table left empty gets back its earlier value, or is removed if there was none. With {}
  // before and mcp.servers.pet added, first servers and then mcp are erased, which gives {} again.
  // An mcp_servers key that was null becomes null again, not an empty table. The climb ends at the
  // first table that still holds something of the user's.
  for (; !path.empty(); path.pop_back()) {
    ConfigValues* table = &values;
    // Stops at the parent of the last key: for the path mcp, servers it takes one step, to mcp.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) table = &(*table)[path[i]];
    if (!(*table)[path.back()].empty()) break;
    if (const ConfigValues* old = member_at(before, path))
      (*table)[path.back()] = *old;
    else
      table->erase(path.back());
  }
  return values;
}

// Each case gets a fresh home with this one agent's file in it, so the returned labels can concern
// no other agent.
void check_forms(const Agent& agent, const std::vector<FormCase>& cases) {
  const std::filesystem::path file = agent.file;
  for (const FormCase& c : cases) {
    SCOPED_TRACE(std::string(agent.name) + ": " + c.name);
    AgentHome home;
    home.home.write(file, c.before);
    ::chmod(home.path(file).c_str(), 0640);
    // The number changes when a file is replaced by another, so it reveals a rewrite even if the
    // bytes came out the same.
    const ino_t inode = testing::inode(home.path(file));
    // Stays empty for a text that does not parse, which is fine for the cases that must be left
    // untouched.
    const std::optional<ConfigValues> before = config_values(agent.format, c.before);

    Labels left_alone;
    const Labels labels = register_mcp_with_agents(home.places, &left_alone);
    const std::string after = home.text(file);
    EXPECT_EQ(testing::file_mode(home.path(file)), 0640u);
    if (!c.written) {
      EXPECT_EQ(labels, Labels{});
      // The agent is reported by its name, so that the remark can mention it, and gets no label.
      EXPECT_EQ(left_alone, Labels{agent.name});
      EXPECT_EQ(after, c.before);
      EXPECT_EQ(testing::inode(home.path(file)), inode);
      continue;
    }
    EXPECT_EQ(labels, Labels{agent.label});
    EXPECT_EQ(left_alone, Labels{});
    // A failed ASSERT leaves this function, so the remaining cases of the agent are not run.
    ASSERT_TRUE(before) << "the case's file must parse";
    const std::optional<ConfigValues> read = config_values(agent.format, after);
    ASSERT_TRUE(read) << after;
    // Builds the path down to pet from a copy, leaving the agent's own path as it is.
    const ConfigValues* pet = member_at(*read, [&] {
      auto path = agent.servers;
      path.push_back("pet");
      return path;
    }());
    ASSERT_TRUE(pet) << after;
    EXPECT_EQ(*pet, ConfigValues::parse(agent.entry));
    // Values are compared, not text, so layout may change but no setting may be lost, added or
    // altered.
    EXPECT_EQ(without_pet(*read, agent, *before), *before) << after;
  }
}

TEST(RegistrationForms, codex_toml) {
  // The comment cases would mislead a plain search for the table's name or the client's address.
  // In the case of the string left open, an appended table would become part of the string.
  check_forms(kCodex, {
      {"settings and tables", "model = \"o3\"\n[profiles.a]\nx = 1\nd = 1979-05-27T07:32:00Z\nf = 0.1\n", true},
      {"other servers", "[mcp_servers.other]\ncommand = \"x\"\nargs = []\n", true},
      {"line ends CRLF", "model = \"o3\"\r\n[tui]\r\nx = 1\r\n", true},
      {"byte-order mark", "\xEF\xBB\xBFmodel = \"o3\"\n", true},
      {"tabs", "model\t=\t\"o3\"\n[t]\n\tk = [\t1,\t2 ]\n", true},
      {"arrays of tables", "[[profiles]]\nname = \"a\"\n[[profiles]]\nname = \"b\"\n[[profiles.x]]\ny = 1\n", true},
      {"the pet table only in a comment", "# see [mcp_servers.pet] docs\nmodel = \"o3\"\n", true},
      {"the agent named only in a comment", "# url?client=codex\nmodel = \"o3\"\n", true},
      {"no line break at the end", "model = \"o3\"", true},
      // Appending a [mcp_servers.pet] table to these would define the table twice or nowhere sound.
      {"an inline pet", "[mcp_servers]\npet = { command = \"mine\", args = [] }\n", false},
      {"a dotted pet", "mcp_servers.pet.command = \"mine\"\n", false},
      {"a quoted pet header", "[mcp_servers.\"pet\"]\ncommand = \"mine\"\n", false},
      {"servers as an inline table", "mcp_servers = { other = { command = \"x\" } }\n", false},
      {"servers as an array of tables", "[[mcp_servers]]\nname = \"a\"\n", false},
      {"servers as a string", "mcp_servers = \"x\"\n", false},
      {"a multi-line string left open at the end", "s = \"\"\"\nabc\n", false},
      {"not TOML", "model = \n", false},
  });
}

TEST(RegistrationForms, hermes_yaml) {
  // After a document end marker, appended lines would belong to another document. A key with
  // nothing after it holds null and can take the entry, while flow style, a list or a pet of the
  // user's own cannot. In the last case each line multiplies the one before by ten, so five short
  // lines stand for 100,000 values once the aliases are expanded.
  check_forms(kHermes, {
      {"settings", "model: x\nlist:\n  - 1\n  - \"1\"\n", true},
      {"other servers", "mcp_servers:\n  other:\n    url: y\n", true},
      {"an empty mapping", "mcp_servers:\nmodel: x\n", true},
      {"line ends CRLF", "model: x\r\nmcp_servers:\r\n  other: 1\r\n", true},
      {"byte-order mark", "\xEF\xBB\xBFmodel: x\n", true},
      {"tabs inside lines", "model:\t\"a\tb\"\nk: [1,\t2]\n", true},
      {"anchors and aliases", "base: &b\n  x: 1\nother: *b\nmcp_servers:\n  a: *b\n  b: &u http://h/\n  c: *u\n", true},
      {"a document start", "---\nmodel: x\n", true},
      {"servers only in a comment", "# mcp_servers:\nmodel: x\n", true},
      {"a null document", "~\n", false},
      {"a top-level list", "- a\n", false},
      {"a flow mapping", "{model: x}\n", false},
      {"a document end before the append", "model: x\n...\n", false},
      {"content after a document end", "model: x\n...\n---\nmore: y\n", false},
      {"a pet there already", "mcp_servers:\n  pet:\n    url: http://h/\n", false},
      {"a quoted pet there already", "mcp_servers:\n  \"pet\": {url: x}\n", false},
      {"servers in flow style", "mcp_servers: {a: 1}\n", false},
      {"servers as a list", "mcp_servers:\n- a\n", false},
      {"a key given twice", "model: x\nmodel: y\n", false},
      {"tab indentation", "a:\n\tb: 1\n", false},
      {"aliases that multiply",
       "a: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
       "e: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n",
       false},
  });
}

TEST(RegistrationForms, claude_desktop_and_openclaw_json) {
  // Numbers decide most of these cases, because the file is written again from its values. Both
  // ends of the 64-bit range survive. A longer integer, a fraction that a double would shorten to
  // 0.1, and 1e-400, which would turn into 0, cannot come back as they were, so those files stay
  // untouched.
  const std::vector<FormCase> cases = {
      {"numbers that come back exactly",
       R"({"a": 1.5e3, "b": 18446744073709551615, "c": -9223372036854775808, "d": 0.1, "e": -0.0, "f": 1E-7})", true},
      {"white space of every kind", "{\r\n\t\"a\" :\t[1,\r\n2]\r\n}\r\n", true},
      {"a key given twice keeps its later value", R"({"a": 1, "a": 2})", true},
      {"an integer beyond 64 bits", R"({"a": 12345678901234567890123})", false},
      {"a fraction beyond a double", R"({"a": 0.10000000000000000001})", false},
      {"a number too small for a double", R"({"a": 1e-400})", false},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
  };
  check_forms(kClaudeDesktop, cases);
  // The same texts again, with the entry now going two levels deep.
  check_forms(kOpenClaw, cases);
}

// Big files: the check reads them whole, twice, and stays sound.
TEST(RegistrationForms, a_file_of_fifty_megabytes) {
  // 52,428,800 bytes. The first half is a single comment line and the rest about 26,000 settings,
  // each with its own number in the key, since TOML forbids defining a key twice.
  constexpr std::size_t kSize = 50u << 20;
  std::string toml = "# " + std::string(kSize / 2, 'c') + "\n";
  for (int i = 0; toml.size() < kSize; ++i) toml += "k" + std::to_string(i) + " = \"" + std::string(1000, 'v') + "\"\n";
  check_forms(kCodex, {{"fifty megabytes", toml, true}});
}

TEST(RegistrationForms, one_agent_leaves_a_file_it_cannot_edit_and_answers_false) {
  for (const Agent* agent : {&kCodex, &kHermes}) {
    SCOPED_TRACE(agent->name);
    AgentHome home;
    // Each text defeats its own format's edit: an inline table cannot be extended by a later
    // header, and a list at the top has no place for a key.
    const std::string before = agent == &kCodex ? "[mcp_servers]\npet = { command = \"mine\" }\n" : "- a\n";
    home.home.write(agent->file, before);
    EXPECT_FALSE(register_mcp_with_agent(home.places, agent == &kCodex ? "codex" : "hermes"));
    EXPECT_EQ(home.text(agent->file), before);
    // A refused edit must not leave a backup behind either.
    EXPECT_EQ(home.text(std::string(agent->file) + ".pet-backup"), "<missing>");
  }
}

TEST(RegistrationForms, the_remark_names_the_agents_left_untouched) {
  AgentHome home;
  // Neither file can be edited, one for not being TOML and the other for being a list, so there
  // are two names for the remark to join.
  home.home.write(kCodex.file, "a = \n");
  home.home.write(kHermes.file, "- a\n");
  Labels left_alone;
  const Labels labels = register_mcp_with_agents(home.places, &left_alone);
  EXPECT_EQ(labels, Labels{});
  EXPECT_EQ(left_alone, (Labels{"Codex", "Hermes"}));
  EXPECT_EQ(connect_remark(labels, left_alone),
            (ConnectRemark{"Codex、Hermes 的配置我没把握改对，怕弄坏就原样留着啦…", "sad"}));
  // Another agent connected: its label is the remark, as always.
  EXPECT_EQ(connect_remark({"Claude Code"}, left_alone),
            (ConnectRemark{"接好啦：Claude Code！他们干活时我帮你盯着～", "excited"}));
}

// A file that cannot be written: what is there stays, the pet says so, and one standard-error
// line gives the file and the system's reason. The mode bits of a folder do not stop root, so
// the cases that must hold for root send the file where no one can create one.
TEST(RegistrationForms, a_file_that_cannot_be_written_is_named_as_such) {
  struct Case {
    const char* name;
    // Empty for the case that uses a real file in a folder without write access.
    std::string link;    // what config file links to; "FOLDER" stands for the agent's folder
    const char* reason;  // in the line; nullptr: whatever the system says
  };
  std::vector<Case> cases = {
      {"a dangling link into a missing folder", "FOLDER/missing/config", "No such file or directory"},
      {"a link under a file", "FOLDER/a-file/config", "Not a directory"},
      {"a link into a folder of the kernel's", "/sys/ombrel-config", nullptr},
  };
  if (::geteuid() != 0) cases.push_back({"a folder without write access", "", "Permission denied"});
  for (const Agent* agent : {&kClaudeDesktop, &kCodex, &kOpenClaw, &kHermes}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(agent->name) + ": " + c.name);
      AgentHome home;
      const std::filesystem::path file = home.path(agent->file);
      const std::filesystem::path folder = file.parent_path();
      std::filesystem::create_directories(folder);
      // Serves the link that runs through a file as if it were a folder. Its name does not begin
      // with the configuration file's, so left_beside does not count it.
      home.home.write(folder / "a-file", "");
      // The smallest text each format could be edited from, so that the writing fails and not the
      // parsing.
      const std::string before = agent->format == ConfigFormat::json ? "{}" : "";
      std::string link = c.link;
      // Six is the length of the word FOLDER: "FOLDER/missing/config" keeps "/missing/config"
      // behind the real folder.
      if (link.starts_with("FOLDER")) link = folder.string() + link.substr(6);
      if (link.empty()) {
        home.home.write(agent->file, before);
        ::chmod(folder.c_str(), 0555);
      } else {
        std::filesystem::create_symlink(link, file);
      }

      Labels left_alone, not_written;
      ::testing::internal::CaptureStderr();
      const Labels labels = register_mcp_with_agents(home.places, &left_alone, &not_written);
      // The output is collected before the checks use it, and right afterwards the folder gets its
      // write access back, which removing its files requires.
      const std::string said = ::testing::internal::GetCapturedStderr();
      ::chmod(folder.c_str(), 0755);

      EXPECT_EQ(labels, Labels{});
      // A failed write is reported apart from a file that could not be edited, as the two lead to
      // different remarks.
      EXPECT_EQ(left_alone, Labels{});
      EXPECT_EQ(not_written, Labels{agent->name});
      EXPECT_EQ(connect_remark(labels, left_alone, not_written),
                (ConnectRemark{std::string(agent->name) + " 的配置文件写不进去，只好原样留着啦…", "sad"}));
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_TRUE(said.starts_with("ombrel: cannot register with ")) << said;
      EXPECT_NE(said.find(file.string() + ": "), std::string::npos) << said;
      // The line break is part of the search, so the system's reason must end the line.
      if (c.reason) EXPECT_NE(said.find(std::string(c.reason) + "\n"), std::string::npos) << said;
      if (link.empty()) {
        EXPECT_EQ(home.text(agent->file), before);
      } else {
        // The link still says the same, and since exists follows links, the next check shows that
        // nothing was created at its far end.
        EXPECT_EQ(std::filesystem::read_symlink(file), link);
        EXPECT_FALSE(std::filesystem::exists(file));
      }
      EXPECT_EQ(testing::left_beside(file), Labels{});
    }
  }
}

TEST(RegistrationForms, one_agent_whose_file_cannot_be_written_answers_false_with_one_line) {
  for (const Agent* agent : {&kCodex, &kHermes}) {
    SCOPED_TRACE(agent->name);
    AgentHome home;
    const std::filesystem::path file = home.path(agent->file);
    std::filesystem::create_directories(file.parent_path());
    // The link's target lies in a folder that does not exist, which stops the write for root as
    // well.
    std::filesystem::create_symlink(file.parent_path() / "missing/config", file);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(register_mcp_with_agent(home.places, agent == &kCodex ? "codex" : "hermes"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    // A single failure must give a single line, not one from the writer and another from the
    // caller.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find(file.string() + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("No such file or directory\n"), std::string::npos) << said;
  }
}

TEST(ConnectRemark, names_the_agents_kept_apart_by_why) {
  // With both kinds of trouble, one sentence names each group with its own reason, and names
  // within a group are joined by the Chinese list comma.
  EXPECT_EQ(connect_remark({}, {"Codex"}, {"Hermes", "OpenClaw"}),
            (ConnectRemark{"Codex 的配置我没把握改对，Hermes、OpenClaw 的配置文件写不进去，都原样留着啦…", "sad"}));
  // One connected agent is enough to drop both complaints from the remark.
  EXPECT_EQ(connect_remark({"Claude Code"}, {"Codex"}, {"Hermes"}),
            (ConnectRemark{"接好啦：Claude Code！他们干活时我帮你盯着～", "excited"}));
}

}  // namespace
}  // namespace ombrel::bridge
