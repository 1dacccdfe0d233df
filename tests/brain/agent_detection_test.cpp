/*
 * Checks which agents are reported as installed, in which order and with which program. Scripts
 * are placed in a temporary home, where fixed places are looked up, and in a second folder that
 * serves as the search path. A file in a fixed place is reported by its full path; a program on
 * the search path must pass a version check and is reported by its bare name. Both folders are new
 * for each case, so agents installed on the machine do not affect the result.
 */
#include "brain/agent_detection.h"

#include <gtest/gtest.h>

#include "base/fake_program.h"
#include "base/temp_folder.h"

namespace ombrel::brain {
namespace {

using ombrel::testing::TempFolder;
using ombrel::testing::write_fake_program;

// One layout of the home and the search path, with the agents it must yield. Expected paths use a
// marker because the temporary home is not known when the table is built.
struct DetectionCase {
  const char* name;
  std::vector<std::string> home_programs;  // relative to the home folder, exit 0
  std::vector<std::string> home_folders;
  std::vector<std::pair<std::string, int>> path_programs;  // bare name on the search path, "--version" exit code
  std::vector<AgentCli> expected;  // "<home>/" in program stands for the home folder
};

class DetectionTable : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTable, finds_the_installed_agents_in_table_order) {
  const auto& c = GetParam();
  // Two separate folders, so a program put in one cannot be found by way of the other.
  TempFolder home, path_folder;
  for (const auto& p : c.home_programs) write_fake_program(home, p, "exit 0");
  for (const auto& f : c.home_folders) home.make_folder(f);
  // The script exits with the wanted code only when called with --version as its single argument;
  // any other call gives 9 and makes the agent look absent.
  for (const auto& [bare, code] : c.path_programs)
    write_fake_program(path_folder, bare,
                       "[ \"$#\" = 1 ] && [ \"$1\" = --version ] || exit 9\nexit " + std::to_string(code));
  ProgramSearch search;
  search.search_path = path_folder.path().string();
  // The test parameter is const, so the markers are replaced in a copy. "<home>/" is 7 characters
  // long, hence substr(7) keeps just the relative path.
  auto expected = c.expected;
  for (auto& agent : expected)
    if (agent.program.rfind("<home>/", 0) == 0) agent.program = (home.path() / agent.program.substr(7)).string();
  EXPECT_EQ(detect_agent_clis(home.path(), search), expected);
}

// The entries expected for agents found on the search path: the program stays a bare name instead
// of a full path.
const AgentCli kCodexBare{"codex", "Codex", "codex"};
const AgentCli kClaudeBare{"claude-code", "Claude Code", "claude"};
const AgentCli kHermesBare{"hermes", "Hermes", "hermes"};

// The order of the result is codex, claude-code, hermes, however the programs were listed or
// created. For one agent .local/bin comes before the npm folder, and both come before the search
// path. A folder bearing a program's name does not end the search: codex is still found on the
// search path if it is there.
INSTANTIATE_TEST_SUITE_P(
    Detection, DetectionTable,
    ::testing::Values(
        DetectionCase{"nothing_installed", {}, {}, {}, {}},
        DetectionCase{"fixed_places_in_table_order",
                      {".local/bin/hermes", ".local/bin/claude", ".local/bin/codex"}, {}, {},
                      {{"codex", "Codex", "<home>/.local/bin/codex"},
                       {"claude-code", "Claude Code", "<home>/.local/bin/claude"},
                       {"hermes", "Hermes", "<home>/.local/bin/hermes"}}},
        DetectionCase{"local_bin_before_npm",
                      {"AppData/Roaming/npm/claude.cmd", ".local/bin/claude"}, {}, {},
                      {{"claude-code", "Claude Code", "<home>/.local/bin/claude"}}},
        DetectionCase{"later_candidate", {"AppData/Roaming/npm/hermes.cmd"}, {}, {},
                      {{"hermes", "Hermes", "<home>/AppData/Roaming/npm/hermes.cmd"}}},
        DetectionCase{"a_folder_does_not_count_and_the_search_path_follows", {}, {".local/bin/codex"},
                      {{"codex", 0}}, {kCodexBare}},
        DetectionCase{"a_folder_without_a_program_elsewhere", {}, {".local/bin/codex"}, {}, {}},
        DetectionCase{"search_path_only", {}, {}, {{"hermes", 0}, {"codex", 0}, {"claude", 0}},
                      {kCodexBare, kClaudeBare, kHermesBare}},
        DetectionCase{"version_check_failing_counts_as_absent", {}, {}, {{"codex", 1}, {"claude", 0}},
                      {kClaudeBare}},
        DetectionCase{"a_file_in_place_wins_over_the_search_path", {".local/bin/codex"}, {}, {{"codex", 0}},
                      {{"codex", "Codex", "<home>/.local/bin/codex"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Detection, a_version_check_past_its_deadline_counts_as_absent) {
  TempFolder home, path_folder;
  // exec replaces the shell, so the process that was started is itself the one that sleeps.
  write_fake_program(path_folder, "codex", "exec sleep 1000");
  write_fake_program(path_folder, "claude", "exit 0");
  ProgramSearch search;
  search.search_path = path_folder.path().string();
  // The limit applies to claude's check as well, so it must leave time for an ordinary script to
  // start and exit.
  search.version_deadline = std::chrono::seconds(5);
  EXPECT_EQ(detect_agent_clis(home.path(), search), std::vector<AgentCli>{kClaudeBare});
}

TEST(Detection, a_link_to_a_program_counts) {
  TempFolder home;
  // The target lies outside the fixed places and can be found only through the link.
  const auto target = write_fake_program(home, "elsewhere/codex-1.0", "exit 0");
  home.make_folder(".local/bin");
  std::filesystem::create_symlink(target, home.path() / ".local/bin/codex");
  // A link whose target does not exist must not count, so claude is absent from the result.
  std::filesystem::create_symlink(home.path() / "missing", home.path() / ".local/bin/claude");
  ProgramSearch search;
  search.search_path = "";
  // The path reported is that of the link, not of the file it points to.
  EXPECT_EQ(detect_agent_clis(home.path(), search),
            (std::vector<AgentCli>{{"codex", "Codex", (home.path() / ".local/bin/codex").string()}}));
}

}  // namespace
}  // namespace ombrel::brain
