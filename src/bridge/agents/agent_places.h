// Where the coding agents live for one user: the home folder, Claude desktop's folder in the
// configuration home, and the Claude Code command line; and which agents are installed there.
//
// Claude Code's command line is run with an argument vector, never a shell, in a process group
// of its own that is killed at its deadline (platform::run_process). Its "--version" check gets
// kVersionDeadline and counts as not installed past it; "mcp remove" and "mcp add" get
// kClaudeCommandDeadline each and count as failed past it: the main thread can wait for them.
// Nothing is cached. Blocks while a child runs; keeps no state, so any thread may call it.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.h"
#include "system/process_runner.h"

namespace ombrel::bridge {

inline constexpr std::chrono::milliseconds kVersionDeadline{5'000};
inline constexpr std::chrono::milliseconds kClaudeCommandDeadline{30'000};

// Display names of the agents, shared by detection and the MCP callers of the same agent.
inline constexpr const char* kClaudeDesktopName = "Claude 桌面";
inline constexpr const char* kCodexName = "Codex";
inline constexpr const char* kClaudeCodeName = "Claude Code";

// How Claude Code's command line is found and run. Managed as state so that tests can hand the
// App theirs before start-up (the one start-up makes is then dropped).
struct ClaudeOptions {
  // Searched after the home folder's .local/bin, in this order.
  std::vector<std::filesystem::path> system_folders = {"/opt/homebrew/bin", "/usr/local/bin"};
  std::optional<std::string> search_path;  // PATH for the bare name; nothing: the environment's
  std::chrono::milliseconds version_deadline = kVersionDeadline;
  std::chrono::milliseconds command_deadline = kClaudeCommandDeadline;
};

struct AgentPlaces {
  std::filesystem::path home;
  std::filesystem::path config_home;  // ${XDG_CONFIG_HOME:-$HOME/.config}
  ClaudeOptions claude;
};

// The places of the App's user: its home and configuration home, and the managed ClaudeOptions
// (the defaults when none is managed). Fails when the home folder cannot be named.
Result<AgentPlaces> agent_places(const platform::App& app);
// The same places for another home folder, the configuration home following it unless XDG says.
AgentPlaces agent_places_for_home(const platform::App& app, const std::filesystem::path& home);

// Whether a file or folder is there (its metadata can be read, links followed).
bool path_exists(const std::filesystem::path& path);

// Claude desktop's configuration folder: "Claude" in the configuration home.
std::filesystem::path claude_desktop_folder(const AgentPlaces& places);

// The program to run for Claude Code: the first of home/.local/bin/claude and claude in each
// system folder that exists, else the bare name "claude" for the search path.
std::string find_claude_cli(const AgentPlaces& places);

// Runs Claude Code with args, no input, its output dropped, within the deadline.
platform::ProcessResult run_claude(const AgentPlaces& places, const std::vector<std::string>& args,
                                   std::chrono::milliseconds deadline);

// The agents installed for the user, by name in byte order: "Claude 桌面" when its folder exists,
// "Codex" when home/.codex exists, "Claude Code" when its program is a regular file or answers
// "--version" with status 0 in time.
std::vector<std::string> detect_local_agents(const AgentPlaces& places);

}  // namespace ombrel::bridge
