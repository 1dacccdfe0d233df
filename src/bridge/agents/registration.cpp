#include "bridge/agents/registration.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "base/atomic_file.h"
#include "base/json_sort.h"
#include "base/json_write.h"
#include "base/stderr_line.h"
#include "base/strict_json.h"
#include "bridge/agents/config_check.h"
#include "bridge/agents/config_write.h"

namespace ombrel::bridge {
namespace {

constexpr std::string_view kServerName = "pet";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

enum class FileText { missing, read, unreadable };

// A configuration file's text; a missing file (also behind a dangling link, or under a path
// whose folder is a file) is no error: its write fails, if anything.
FileText read_config(const std::filesystem::path& path, std::string& text) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? FileText::missing : FileText::unreadable;
  auto read = read_regular_file(path);
  if (!read.ok()) return FileText::unreadable;
  text = std::move(read).value();
  return FileText::read;
}

// Hermes: where the entry lines go, just after a top-level block line "mcp_servers:" (a comment
// after it allowed) whose members, if any, are indented two spaces; nothing when there is no
// such line or the mapping is written otherwise (flow style, other indentation).
std::optional<std::size_t> hermes_insert_at(std::string_view text) {
  constexpr std::string_view kKey = "mcp_servers:";
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    std::size_t end = text.find('\n', line_start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(line_start, end - line_start);
    if (line.substr(0, kKey.size()) == kKey) {
      std::string_view rest = line.substr(kKey.size());
      if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
      const std::size_t word = rest.find_first_not_of(" \t");
      const bool block = word == std::string_view::npos || (rest[word] == '#' && word > 0);
      if (!block) return std::nullopt;
      // The first member line (blank and comment lines skipped) must be indented two spaces.
      for (std::size_t at = last ? text.size() : end + 1; at < text.size();) {
        std::size_t next = text.find('\n', at);
        if (next == std::string_view::npos) next = text.size();
        std::string_view member = text.substr(at, next - at);
        const std::size_t first = member.find_first_not_of(" \t\r");
        if (first != std::string_view::npos && member[first] != '#') {
          if (first == 0) break;  // the next top-level key: the mapping is empty
          if (first != 2 || member.substr(0, 2) != "  ") return std::nullopt;
          break;
        }
        at = next + 1;
      }
      return last ? text.size() : end + 1;
    }
    if (last) break;
    line_start = end + 1;
  }
  return std::nullopt;
}

ConfigEdit untouched(std::string_view text) { return {Registration::untouched, std::string(text)}; }

// The edit, when its text holds the old values with just the intended change; else untouched.
ConfigEdit checked(ConfigEdit edit, ConfigFormat format, const ConfigValues& before, std::string_view old_text,
                   const ConfigChange& change) {
  if (!edit_is_sound(format, before, edit.text, change)) return untouched(old_text);
  return edit;
}

// The pet entry as the format's reader sees it.
ConfigValues entry_values(ConfigFormat format, std::string_view text) {
  return config_values(format, text).value_or(ConfigValues::object());
}

// The JSON configurations: the document's object at `where` (created when absent) gets the
// member "pet" = entry. Untouched when the text is not a JSON object, a member on the way is
// not an object, or a value would not come back as it was read.
ConfigEdit edit_json_config(const std::string* text, std::vector<std::string> where, const nlohmann::json& entry,
                            std::string_view client) {
  const std::string old_text = text ? *text : std::string();
  nlohmann::json document = nlohmann::json::object();
  if (text) {
    auto parsed = parse_strict_json(*text);
    if (!parsed.ok() || !parsed->is_object()) return untouched(old_text);
    document = sorted_json(*parsed);
  }
  nlohmann::json* servers = &document;
  for (const std::string& key : where) {
    auto it = servers->find(key);
    if (it == servers->end()) it = servers->emplace(key, nlohmann::json::object()).first;
    if (!it->is_object()) return untouched(old_text);
    servers = &*it;
  }
  bool already = false;
  if (auto old = servers->find(kServerName); old != servers->end())
    already = contains(old->dump(), "client=" + std::string(client));
  (*servers)[std::string(kServerName)] = entry;
  const std::optional<ConfigValues> before =
      text ? config_values(ConfigFormat::json, *text) : ConfigValues(ConfigValues::object());
  if (!before) return untouched(old_text);
  return checked({already ? Registration::already : Registration::added,
                  write_json(document, {.layout = JsonLayout::pretty})},
                 ConfigFormat::json, *before, old_text,
                 {.where = std::move(where), .name = std::string(kServerName),
                  .entry = entry_values(ConfigFormat::json, entry.dump())});
}

// The label of one agent's outcome; nothing when nothing was registered.
// Claude desktop's entry is written again all the same, so it is "refreshed", not "connected".
std::optional<std::string> label(const char* name, Registration found, const char* already = "（已接过）") {
  if (found == Registration::untouched) return std::nullopt;
  switch (found) {
    case Registration::already: return std::string(name) + already;
    case Registration::upgraded: return std::string(name) + "（已升级标识）";
    default: return std::string(name);
  }
}

bool claude_code_add(const AgentPlaces& places, std::string_view agent_id) {
  const auto deadline = places.claude.command_deadline;
  // Whatever the removal finds (nothing registered, no program), the add decides.
  (void)run_claude(places, {"mcp", "remove", "--scope", "user", std::string(kServerName)}, deadline);
  const auto added = run_claude(places,
                                {"mcp", "add", "--transport", "http", "--scope", "user", std::string(kServerName),
                                 registration_url(agent_id)},
                                deadline);
  return added.ending == platform::ProcessEnding::exited && added.exit_code == 0;
}

struct TextAgent {
  const char* id;
  const char* name;
  const char* folder;  // under the home folder
  const char* file;    // in the folder
  ConfigEdit (*edit)(std::string_view text, std::string_view url);
};

constexpr TextAgent kCodex{"codex", "Codex", ".codex", "config.toml", edit_codex_config};
constexpr TextAgent kHermes{"hermes", "Hermes", ".hermes", "config.yaml", edit_hermes_config};

// The edit of a text configuration in its folder; nothing when the file cannot be read or
// edited safely.
std::optional<ConfigEdit> edit_text_agent(const std::filesystem::path& folder, const TextAgent& agent) {
  std::string text;
  if (read_config(folder / agent.file, text) == FileText::unreadable) return std::nullopt;
  ConfigEdit edit = agent.edit(text, registration_url(agent.id));
  if (edit.found == Registration::untouched) return std::nullopt;
  return edit;
}

// Writes an agent's file; a failure goes to standard error with the file and the reason.
bool write_agent_config(const char* name, const std::filesystem::path& path, std::string_view text,
                        ConfigBackup backup) {
  const Status written = write_config_safely(path, text, backup);
  if (!written.ok())
    write_stderr_line("ombrel: cannot register with " + std::string(name) + " in " + path.string() + ": " +
                      written.message());
  return written.ok();
}

// One agent's part in the all-agents registration: its label, or that its file was found but
// left as it was, because it could not be read or edited without harm or could not be written.
struct Step {
  enum class Kept { no, unsafe_edit, failed_write };
  std::optional<std::string> label;
  Kept kept = Kept::no;
};

Step left_alone() { return {std::nullopt, Step::Kept::unsafe_edit}; }
Step write_failed() { return {std::nullopt, Step::Kept::failed_write}; }

// All-agents step of a text configuration: a registration already there is left unwritten.
Step register_text_agent(const AgentPlaces& places, const TextAgent& agent) {
  const auto folder = places.home / agent.folder;
  if (!path_exists(folder)) return {};
  const std::optional<ConfigEdit> edit = edit_text_agent(folder, agent);
  if (!edit) return left_alone();
  if (edit->found != Registration::already &&
      !write_agent_config(agent.name, folder / agent.file, edit->text, ConfigBackup::none))
    return write_failed();
  return {label(agent.name, edit->found)};
}

struct JsonAgent {
  const char* id;
  const char* name;
  ConfigEdit (*edit)(const std::string* text, std::string_view url);
  const char* already;
};

Step register_json_agent(const std::filesystem::path& folder, const char* file, const JsonAgent& agent) {
  if (!path_exists(folder)) return {};
  std::string text;
  const FileText read = read_config(folder / file, text);
  if (read == FileText::unreadable) return left_alone();
  ConfigEdit edit = agent.edit(read == FileText::read ? &text : nullptr, registration_url(agent.id));
  if (edit.found == Registration::untouched) return left_alone();
  if (!write_agent_config(agent.name, folder / file, edit.text, ConfigBackup::none)) return write_failed();
  return {label(agent.name, edit.found, agent.already)};
}

}  // namespace

std::string registration_url(std::string_view agent_id) {
  return std::string(kRegisteredEndpoint) + "?client=" + std::string(agent_id);
}

ConfigEdit edit_codex_config(std::string_view text, std::string_view url) {
  // The text's own rules decide; the parsed values only tell a comment from the document.
  const std::optional<ConfigValues> before = config_values(ConfigFormat::toml, text);
  if (!before) return untouched(text);
  if (contains(text, "client=codex") && mentions(*before, "client=codex"))
    return {Registration::already, std::string(text)};
  if (contains(text, "[mcp_servers.pet]") && member_at(*before, {"mcp_servers", std::string(kServerName)}))
    return checked({Registration::upgraded, replace_all(text, kRegisteredEndpoint, url)}, ConfigFormat::toml, *before,
                   text, {.from = kRegisteredEndpoint, .to = url});
  std::string entry = "[mcp_servers.pet]\ncommand = \"npx\"\nargs = [\"-y\", \"mcp-remote\", \"";
  entry.append(url).append("\"]\n");
  return checked({Registration::added, std::string(text) + "\n" + entry}, ConfigFormat::toml, *before, text,
                 {.where = {"mcp_servers"}, .name = std::string(kServerName),
                  .entry = entry_values(ConfigFormat::toml, entry).at("mcp_servers").at(std::string(kServerName))});
}

ConfigEdit edit_hermes_config(std::string_view text, std::string_view url) {
  const std::optional<ConfigValues> before = config_values(ConfigFormat::yaml, text);
  if (!before) return untouched(text);
  if (contains(text, "client=hermes") && mentions(*before, "client=hermes"))
    return {Registration::already, std::string(text)};
  if (contains(text, kRegisteredEndpoint) && mentions(*before, kRegisteredEndpoint))
    return checked({Registration::upgraded, replace_all(text, kRegisteredEndpoint, url)}, ConfigFormat::yaml, *before,
                   text, {.from = kRegisteredEndpoint, .to = url});
  const std::string entry = "  pet:\n    url: \"" + std::string(url) + "\"\n";
  const ConfigChange change{.where = {"mcp_servers"}, .name = std::string(kServerName),
                            .entry = entry_values(ConfigFormat::yaml, "mcp_servers:\n" + entry)
                                         .at("mcp_servers").at(std::string(kServerName))};
  if (contains(text, "mcp_servers:") && mentions(*before, "mcp_servers")) {
    const auto at = hermes_insert_at(text);
    if (!at) return untouched(text);
    std::string out(text.substr(0, *at));
    if (out.empty() || out.back() != '\n') out += '\n';  // "mcp_servers:" on the last line
    out.append(entry).append(text.substr(*at));
    return checked({Registration::added, std::move(out)}, ConfigFormat::yaml, *before, text, change);
  }
  return checked({Registration::added, std::string(text) + "\nmcp_servers:\n" + entry}, ConfigFormat::yaml, *before,
                 text, change);
}

ConfigEdit edit_claude_desktop_config(const std::string* text, std::string_view url) {
  const nlohmann::json entry = {{"command", "npx"}, {"args", {"-y", "mcp-remote", std::string(url)}}};
  return edit_json_config(text, {"mcpServers"}, entry, "claude-desktop");
}

ConfigEdit edit_openclaw_config(const std::string* text, std::string_view url) {
  const nlohmann::json entry = {{"url", std::string(url)}, {"transport", "streamable-http"}};
  return edit_json_config(text, {"mcp", "servers"}, entry, "openclaw");
}

std::vector<std::string> register_mcp_with_agents(const AgentPlaces& places, std::vector<std::string>* left_alone,
                                                  std::vector<std::string>* not_written) {
  std::vector<std::string> labels;
  auto add = [&](const char* name, Step step) {
    if (step.label) labels.push_back(std::move(*step.label));
    std::vector<std::string>* kept = step.kept == Step::Kept::unsafe_edit   ? left_alone
                                     : step.kept == Step::Kept::failed_write ? not_written
                                                                            : nullptr;
    if (kept) kept->push_back(name);
  };
  add(kClaudeDesktopName, register_json_agent(claude_desktop_folder(places), "claude_desktop_config.json",
                                              {"claude-desktop", kClaudeDesktopName, edit_claude_desktop_config, "（已刷新）"}));
  add(kCodex.name, register_text_agent(places, kCodex));
  if (claude_code_add(places, "claude-code")) labels.push_back(kClaudeCodeName);
  add("OpenClaw", register_json_agent(places.home / ".openclaw", "openclaw.json",
                                      {"openclaw", "OpenClaw", edit_openclaw_config, "（已接过）"}));
  add(kHermes.name, register_text_agent(places, kHermes));
  return labels;
}

bool register_mcp_with_agent(const AgentPlaces& places, std::string_view agent_id) {
  if (agent_id == "claude-code") return claude_code_add(places, agent_id);
  const TextAgent* agent = agent_id == kCodex.id ? &kCodex : agent_id == kHermes.id ? &kHermes : nullptr;
  if (!agent) return false;
  const auto folder = places.home / agent->folder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!path_exists(folder)) {
    write_stderr_line("ombrel: cannot register with " + std::string(agent->name) + " in " + folder.string() + ": " +
                      (ec ? ec.message() : "the folder is missing"));
    return false;
  }
  const std::optional<ConfigEdit> edit = edit_text_agent(folder, *agent);
  return edit && write_agent_config(agent->name, folder / agent->file, edit->text, ConfigBackup::keep);
}

ConnectRemark connect_remark(const std::vector<std::string>& labels, const std::vector<std::string>& left_alone,
                             const std::vector<std::string>& not_written) {
  auto joined = [](const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) {
      if (!out.empty()) out += "、";
      out += name;
    }
    return out;
  };
  if (labels.empty() && !left_alone.empty() && !not_written.empty())
    return {joined(left_alone) + " 的配置我没把握改对，" + joined(not_written) + " 的配置文件写不进去，都原样留着啦…",
            "sad"};
  if (labels.empty() && !left_alone.empty())
    return {joined(left_alone) + " 的配置我没把握改对，怕弄坏就原样留着啦…", "sad"};
  if (labels.empty() && !not_written.empty()) return {joined(not_written) + " 的配置文件写不进去，只好原样留着啦…", "sad"};
  if (labels.empty()) return {"没找到能接的客户端…装了 Claude / Codex / OpenClaw / Hermes 再试～", "sad"};
  return {"接好啦：" + joined(labels) + "！他们干活时我帮你盯着～", "excited"};
}

}  // namespace ombrel::bridge
