// Which of the supported coding-agent programs are installed for the user, and where.
//
// Looks in fixed places under the home folder first and, failing that, runs the bare program name
// from the search path with "--version" (no shell, output to the null device, standard input from
// the null device so a child cannot eat the program's own input), for at most
// kVersionCheckDeadline; a check that runs longer counts as not installed, its whole process
// group killed. Nothing is cached. Blocks while it checks; keeps no state, so any thread may
// call it (the brains call it while they hold the brain-state lock).
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::brain {

inline constexpr std::chrono::milliseconds kVersionCheckDeadline{10'000};

struct AgentCli {
  std::string id;       // "codex", "claude-code" or "hermes"
  std::string name;     // "Codex", "Claude Code" or "Hermes"
  std::string program;  // a fixed path that exists, or the bare name found on the search path
  bool operator==(const AgentCli&) const = default;
};

// Where the version check looks and how long it may take; tests give their own.
struct ProgramSearch {
  std::optional<std::string> search_path;  // a PATH value; nothing: the environment's PATH
  std::chrono::milliseconds version_deadline = kVersionCheckDeadline;
};

// The installed agents in the fixed order codex, claude-code, hermes, each at most once; never
// fails (an agent that cannot be found is absent).
std::vector<AgentCli> detect_agent_clis(const std::filesystem::path& home, const ProgramSearch& search = {});

// The first candidate that is a file (links followed), else the bare name if "--version" exits 0
// within the deadline, else nothing.
std::optional<std::string> find_agent_cli(const std::vector<std::filesystem::path>& candidates,
                                          const std::string& bare_name, const ProgramSearch& search = {});

}  // namespace ombrel::brain
