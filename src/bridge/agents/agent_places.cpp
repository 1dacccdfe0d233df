/*
 * Works out one user's folders and finds agents in them by looking at the file system, starting a
 * program only when looking does not settle it. The places are built first and handed to every
 * later step, so the lookups and the child process use the same home, configuration home and
 * Claude options. Each call looks again, so an agent installed in between is found by the next
 * one.
 */
#include "bridge/agents/agent_places.h"

#include <sys/stat.h>

#include <algorithm>

#include "system/user_folders.h"

namespace ombrel::bridge {
namespace {

// A regular file itself, not a folder and not a link to one.
bool is_plain_file(const std::filesystem::path& path) {
  struct stat st;
  // lstat describes a link itself, so a linked claude is not accepted here and has to prove itself
  // by running.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

ClaudeOptions claude_options(const platform::App& app) {
  if (const auto* options = app.try_state<ClaudeOptions>()) return *options;
  return {};
}

}  // namespace

bool path_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

Result<AgentPlaces> agent_places(const platform::App& app) {
  const auto home = OMBREL_TRY(app.home_dir());
  return agent_places_for_home(app, home);
}

AgentPlaces agent_places_for_home(const platform::App& app, const std::filesystem::path& home) {
  AgentPlaces places;
  places.home = home;
  auto config_home = app.config_home_dir();
  // The App names it from its own home; a different home keeps the default layout under it.
  const auto app_home = app.home_dir();
  // With an App home of /home/a and XDG_CONFIG_HOME set to /data/cfg, home /home/a gets /data/cfg,
  // while home /tmp/b gets /tmp/b/.config and so never reaches into the App user's configuration.
  if (config_home.ok() && app_home.ok() && *app_home == home)
    places.config_home = *config_home;
  else
    places.config_home = home / ".config";
  places.claude = claude_options(app);
  return places;
}

std::filesystem::path claude_desktop_folder(const AgentPlaces& places) { return places.config_home / "Claude"; }

std::string find_claude_cli(const AgentPlaces& places) {
  std::vector<std::filesystem::path> candidates = {places.home / ".local/bin/claude"};
  for (const auto& folder : places.claude.system_folders) candidates.push_back(folder / "claude");
  for (const auto& candidate : candidates)
    if (path_exists(candidate)) return candidate.string();
  return "claude";
}

platform::ProcessResult run_claude(const AgentPlaces& places, const std::vector<std::string>& args,
                                   std::chrono::milliseconds deadline) {
  platform::ProcessRequest request;
  request.program = find_claude_cli(places);
  request.args = args;
  request.output = platform::ChildOutput::null_device;
  request.error = platform::ChildOutput::null_device;
  request.deadline = deadline;
  request.search_path = places.claude.search_path;
  return platform::run_process(request);
}

std::vector<std::string> detect_local_agents(const AgentPlaces& places) {
  std::vector<std::string> names;
  if (path_exists(claude_desktop_folder(places))) names.push_back(kClaudeDesktopName);
  if (path_exists(places.home / ".codex")) names.push_back(kCodexName);
  const std::string claude = find_claude_cli(places);
  // A slash means a candidate path was found; the bare fallback name has none and must not be
  // tested as a file in the current folder. A link, a folder or the bare name goes on to the
  // "--version" run.
  bool claude_code = claude.find('/') != std::string::npos && is_plain_file(claude);
  if (!claude_code) {
    const auto run = run_claude(places, {"--version"}, places.claude.version_deadline);
    claude_code = run.ending == platform::ProcessEnding::exited && run.exit_code == 0;
  }
  if (claude_code) names.push_back(kClaudeCodeName);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace ombrel::bridge
