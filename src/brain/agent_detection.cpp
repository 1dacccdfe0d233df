/*
 * Turns a fixed table of three agents into the list of those present on this machine. For a row,
 * detect_agent_clis joins the home folder to the relative candidates and hands them with the bare
 * name to find_agent_cli, which looks at the files first and starts a process just when none of
 * them exists. A row without a result is dropped, so the output keeps the table's order.
 */
#include "brain/agent_detection.h"

#include <sys/stat.h>

#include <array>

#include "system/process_runner.h"

namespace ombrel::brain {
namespace {

struct AgentRow {
  const char* id;
  const char* name;
  std::vector<const char*> candidates;  // relative to the home folder
  const char* bare_name;
};

// Detection order. The Windows places never exist here but cost only a failed status query, and
// keep the table the same as on the other platform.
const std::array<AgentRow, 3>& agent_table() {
  static const std::array<AgentRow, 3> table = {{
      {"codex", "Codex", {".local/bin/codex", "AppData/Local/Programs/codex/codex.exe"}, "codex"},
      {"claude-code", "Claude Code", {".local/bin/claude", "AppData/Roaming/npm/claude.cmd"}, "claude"},
      {"hermes", "Hermes",
       {".local/bin/hermes", "AppData/Local/Programs/Hermes/hermes.exe", "AppData/Roaming/npm/hermes.cmd"},
       "hermes"},
  }};
  return table;
}

// A folder or a dangling link does not count, and permission bits are not looked at.
bool is_file(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> find_agent_cli(const std::vector<std::filesystem::path>& candidates,
                                          const std::string& bare_name, const ProgramSearch& search) {
  // A hit here returns the full path without starting a process; a miss can block for up to
  // version_deadline below.
  for (const auto& candidate : candidates)
    if (is_file(candidate)) return candidate.string();
  platform::ProcessRequest request;
  request.program = bare_name;
  request.args = {"--version"};
  request.output = platform::ChildOutput::null_device;
  request.error = platform::ChildOutput::null_device;
  request.deadline = search.version_deadline;
  request.search_path = search.search_path;
  const auto result = platform::run_process(request);
  // The ending is tested first, so the exit code counts just for a child that ended by exiting.
  if (result.ending == platform::ProcessEnding::exited && result.exit_code == 0) return bare_name;
  return std::nullopt;
}

std::vector<AgentCli> detect_agent_clis(const std::filesystem::path& home, const ProgramSearch& search) {
  std::vector<AgentCli> found;
  for (const auto& row : agent_table()) {
    std::vector<std::filesystem::path> candidates;
    for (const char* relative : row.candidates) candidates.push_back(home / relative);
    if (auto program = find_agent_cli(candidates, row.bare_name, search))
      found.push_back({row.id, row.name, std::move(*program)});
  }
  return found;
}

}  // namespace ombrel::brain
