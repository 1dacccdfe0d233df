// Registration of the pet's MCP endpoint in the coding agents' own configurations, under the
// server name "pet", with an address that names the agent ("?client=<id>"): Claude desktop's and
// OpenClaw's JSON files, Codex's TOML and Hermes's YAML texts, and Claude Code's command line.
//
// The text edits are plain substring tests on the whole text, except that Hermes's entry goes in
// only under a top-level block line "mcp_servers:" and that a match standing only in a comment
// does not count. Every edit is checked before it is written (config_check.h): the new text must
// parse and hold every value of the old one, unchanged, with the pet entry exactly as written.
// A file that exists but cannot be read, does not parse, or whose edit fails that check is left
// untouched and gets no label: the agent's own configuration is never clobbered.
//
// Blocks on disk I/O and on Claude Code's command line (within its deadlines, agent_places.h);
// keeps no state and takes no lock, so any thread may call it. Never hold a lock across it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bridge/agents/agent_places.h"

namespace ombrel::bridge {

// The fixed address every registration names; older registrations hold it without "?client=".
inline constexpr std::string_view kRegisteredEndpoint = "http://127.0.0.1:9420/mcp";

std::string registration_url(std::string_view agent_id);

// What an edit found in an agent's configuration.
enum class Registration {
  already,     // it names this agent already
  upgraded,    // an older registration now names the agent
  added,       // the entry was newly written
  untouched,   // the file cannot be edited safely; leave it as it is
};

struct ConfigEdit {
  Registration found = Registration::untouched;
  std::string text;  // the new text (the old one for already and untouched)
};

// Codex's config.toml and Hermes's config.yaml (an empty text for a missing file).
ConfigEdit edit_codex_config(std::string_view text, std::string_view url);
ConfigEdit edit_hermes_config(std::string_view text, std::string_view url);
// Claude desktop's claude_desktop_config.json and OpenClaw's openclaw.json; nothing for a missing
// file. The whole document is written again, indented, members in byte order of their keys.
ConfigEdit edit_claude_desktop_config(const std::string* text, std::string_view url);
ConfigEdit edit_openclaw_config(const std::string* text, std::string_view url);

// Every agent found under the home folder, in the order Claude desktop, Codex, Claude Code,
// OpenClaw, Hermes; one label per agent registered ("Codex", "Codex（已接过）", ...). The agents
// whose file was found but left untouched go by name into left_alone (it could not be read or
// edited safely) or not_written (writing it failed; one standard-error line says why), when given.
std::vector<std::string> register_mcp_with_agents(const AgentPlaces& places,
                                                  std::vector<std::string>* left_alone = nullptr,
                                                  std::vector<std::string>* not_written = nullptr);

// One agent by id ("codex", "hermes", "claude-code"; any other id answers false and touches
// nothing); creates the agent's folder when missing and writes through write_config_safely. A
// folder or file that cannot be written answers false with one standard-error line.
bool register_mcp_with_agent(const AgentPlaces& places, std::string_view agent_id);

// The pet's remark after connecting the agents, with the labels found; with none, the agents
// left untouched are named, if any, apart by why.
struct ConnectRemark {
  std::string text;
  std::string emotion;
  bool operator==(const ConnectRemark&) const = default;
};
ConnectRemark connect_remark(const std::vector<std::string>& labels, const std::vector<std::string>& left_alone = {},
                             const std::vector<std::string>& not_written = {});

}  // namespace ombrel::bridge
