/*
 * Checks which coding agents are reported as installed and which command is chosen for the Claude
 * CLI. Each test builds a throwaway home, adds files, links or fake programs, and points the
 * search places at them. A plain file at a known place is enough, while other finds must answer a
 * version request in time.
 */
#include "bridge/agents/agent_places.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registration_fixture.h"

namespace ombrel::bridge {
namespace {

using testing::AgentHome;
using Names = std::vector<std::string>;

TEST(AgentDetection, an_empty_home_holds_no_agent) {
  AgentHome home;
  EXPECT_EQ(detect_local_agents(home.places), Names{});
  // Without a file at a known place the bare name is returned, leaving the lookup to the search
  // path.
  EXPECT_EQ(find_claude_cli(home.places), "claude");
}

TEST(AgentDetection, all_three_in_byte_order) {
  AgentHome home;
  home.home.make_folder(".config/Claude");
  home.home.write(".codex", "a file counts too");
  home.home.write(".local/bin/claude", "not even run");
  // Byte order puts the ASCII "Code" before "桌面", whose UTF-8 bytes are higher, and "Codex" last
  // because "o" follows "l".
  EXPECT_EQ(detect_local_agents(home.places), (Names{"Claude Code", "Claude 桌面", "Codex"}));
  EXPECT_EQ(find_claude_cli(home.places), home.path(".local/bin/claude").string());
}

TEST(AgentDetection, claude_desktop_lives_in_the_configuration_home) {
  AgentHome home;
  home.home.make_folder("xdg/Claude");
  // The folder is ignored until config_home points at its parent.
  EXPECT_EQ(detect_local_agents(home.places), Names{});
  home.places.config_home = home.path("xdg");
  EXPECT_EQ(detect_local_agents(home.places), Names{"Claude 桌面"});
}

// Claude Code that is not a plain file at its place is asked for its version.
TEST(AgentDetection, claude_code_behind_a_link_or_on_the_search_path_is_asked) {
  struct Case {
    const char* name;
    const char* body;
    bool found;
  };
  const Case cases[] = {
      {"answers", "exit 0", true},
      {"fails", "exit 1", false},
      {"hangs past the deadline", "exec sleep 600", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      AgentHome home;
      // Far below the 600 seconds of sleep, yet ample for the programs that exit at once.
      home.places.claude.version_deadline = std::chrono::seconds(5);
      const auto real = testing::write_fake_program(home.home, "versions/claude", c.body);
      std::filesystem::create_directories(home.path(".local/bin"));
      std::filesystem::create_symlink(real, home.path(".local/bin/claude"));
      EXPECT_EQ(detect_local_agents(home.places), c.found ? Names{"Claude Code"} : Names{});
    }
    {
      // A fresh home, so the link made above cannot satisfy this search.
      AgentHome home;
      home.places.claude.version_deadline = std::chrono::seconds(5);
      testing::write_fake_program(home.home, "path/claude", c.body);
      home.places.claude.search_path = home.path("path").string();
      // The bare name comes back even when the program fails; only detection depends on its
      // answer.
      EXPECT_EQ(find_claude_cli(home.places), "claude");
      EXPECT_EQ(detect_local_agents(home.places), c.found ? Names{"Claude Code"} : Names{});
    }
  }
}

TEST(AgentDetection, the_system_folders_come_after_the_home) {
  AgentHome home;
  const auto system = home.home.make_folder("usr-local-bin");
  home.home.write("usr-local-bin/claude", "x");
  // The first folder does not exist and is passed over, so the second supplies the path.
  home.places.claude.system_folders = {home.path("opt"), system};
  EXPECT_EQ(find_claude_cli(home.places), (system / "claude").string());
  // Adding the file in the home changes the answer although the system one is still there.
  home.home.write(".local/bin/claude", "x");
  EXPECT_EQ(find_claude_cli(home.places), home.path(".local/bin/claude").string());
}

}  // namespace
}  // namespace ombrel::bridge
