/*
 * Gathers what the brain menu shows and turns it into options, labels and a status line.
 * collect_brain_options takes a snapshot of the settings and the detected agents under the brain
 * lock, then, with the lock released, asks the endpoint for its models and looks at the local
 * runtime. build_brain_options does no I/O: it fixes the order and the check marks from those
 * inputs. A model request that fails or brings an unreadable body shortens the list instead of
 * raising an error.
 */
#include "brain/brain_options.h"

#include <mutex>

#include "base/json_write.h"
#include "base/mutex.h"
#include "base/strict_json.h"
#include "brain/local_brain.h"
#include "system/http_get.h"

namespace ombrel::brain {
namespace {

// Holds values, not references, so the steps after the lock's release read no shared settings.
struct ConfigCopy {
  BrainConfig config;
  std::vector<AgentCli> agents;
  std::chrono::milliseconds model_list_timeout{};
};

ConfigCopy copy_of(const BrainState& state) {
  return {state.config, detect_agent_clis(state.home_dir, state.agent_search), state.model_list_timeout};
}

// The returned copy is complete before the lock's destructor runs, so the detection falls inside
// the locked time.
ConfigCopy copy_under_lock(SharedBrainState& brain) {
  MutexLock lock(brain.mutex);
  return copy_of(brain.state);
}

}  // namespace

std::string reply_json(const std::vector<BrainOption>& options) {
  // Made an array explicitly, so that no options give "[]"; a default-constructed JSON value would
  // be written as null.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const BrainOption& option : options) {
    nlohmann::ordered_json object;
    object["id"] = option.id;
    object["label"] = option.label;
    object["checked"] = option.checked;
    list.push_back(std::move(object));
  }
  return write_json(list);
}

LocalBrainLook local_brain_look(LocalBrainState& state) {
  // Installed files are tested before the installing flag, so they win while that flag is still
  // set, and the server is asked about just when they are there.
  if (local_brain_installed(state.dir))
    return local_brain_server_running(state) ? LocalBrainLook::connected : LocalBrainLook::installed;
  if (state.installing.load()) return LocalBrainLook::installing;
  return LocalBrainLook::absent;
}

std::string local_brain_label(LocalBrainLook look) {
  switch (look) {
    case LocalBrainLook::connected:
      return "🟢 本地大脑（0 token · 已连接）";
    case LocalBrainLook::installed:
      return "🧠 本地大脑（0 token · 点击启动）";
    case LocalBrainLook::installing:
      return "⏳ 本地大脑（正在下载）";
    // Leaves for the label below the switch. With no default case, a compiler that warns about
    // switches can point out a look added later.
    case LocalBrainLook::absent:
      break;
  }
  return "⬇ 本地大脑（0 token · 下载约 " + std::to_string(kLocalBrainDownloadMb) + " MB）";
}

// The order of the tests decides: the local provider beats a preferred agent, which beats the
// offline provider. Provider "offline" with preferred agent "codex" therefore shows Codex.
std::string brain_status_line(const BrainConfig& config) {
  if (config.provider == "local") return "🟢 当前大脑：本地大脑（0 token）";
  if (!config.preferred_agent) {
    if (config.provider == "offline") return "🟡 当前大脑：离线小脑";
    return "🟢 当前大脑：模型端点（自动降级）";
  }
  if (*config.preferred_agent == "codex") return "🟢 当前大脑：Codex";
  if (*config.preferred_agent == "claude-code") return "🟢 当前大脑：Claude Code";
  return "🟢 当前大脑：" + *config.preferred_agent;
}

std::optional<std::string> model_list_url(const BrainConfig& config) {
  // The local runtime's own server: asking it for models is pointless (it serves one).
  if (config.provider == "local" || is_local_brain_url(config.base_url)) return std::nullopt;
  // Shortens a view, so the configuration keeps its text: a base ending in "/v1//" gives
  // "/v1/models".
  std::string_view base = config.base_url;
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + "/models";
}

std::vector<std::string> parse_model_list(std::string_view body) {
  std::vector<std::string> models;
  auto parsed = parse_strict_json(body);
  if (!parsed.ok() || !parsed->is_object()) return models;
  auto data = parsed->find("data");
  if (data == parsed->end() || !data->is_array()) return models;
  // An element of the wrong shape costs only itself: [{"id":"a"},{"id":7},"b"] gives just "a".
  for (const JsonValue& element : *data) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id != element.end() && id->is_string()) models.push_back(id->get<std::string>());
  }
  return models;
}

std::vector<std::string> fetch_models(const std::string& url, const std::string& api_key,
                                      std::chrono::milliseconds timeout) {
  platform::HttpGetOptions options;
  options.max_body_bytes = kModelListBodyLimit;
  options.total_timeout = timeout;
  options.user_agent.clear();  // the endpoint hears only what the brain sends
  // Without a key the header is left out altogether, not sent with an empty token.
  if (!api_key.empty()) options.headers.push_back("Authorization: Bearer " + api_key);
  auto response = platform::http_get(url, options);
  // An error status does not end here: its body goes to the parser, which finds models only if it
  // holds a "data" array.
  if (!response.ok()) return {};
  return parse_model_list(response->body);
}

std::vector<BrainOption> build_brain_options(const BrainConfig& config, const std::vector<AgentCli>& agents,
                                             const std::vector<std::string>& models,
                                             std::optional<LocalBrainLook> local) {
  std::vector<BrainOption> options;
  // An empty preferred_agent equals no id, so without a preference no agent is checked.
  for (const AgentCli& agent : agents)
    options.push_back({std::string(kAgentOptionPrefix) + agent.id, "🤖 " + agent.name,
                       config.preferred_agent == agent.id});
  // A model is checked just when the endpoint is the current choice. With provider "auto", no
  // agent and model "a", the entry "a" is checked; once an agent is preferred, it is listed
  // unchecked.
  const bool endpoint_current =
      !config.preferred_agent && config.provider != "offline" && config.provider != "local";
  for (const std::string& model : models)
    options.push_back({std::string(kModelOptionPrefix) + model, model, endpoint_current && config.model == model});
  options.push_back({kOfflineOptionId, "🌙 离线小脑（无需联网）", config.provider == "offline"});
  if (local) options.push_back({kLocalOptionId, local_brain_label(*local), config.provider == "local"});
  return options;
}

std::vector<BrainOption> collect_brain_options(SharedBrainState& brain, LocalBrainState* local) {
  const ConfigCopy copy = copy_under_lock(brain);
  std::vector<std::string> models;
  // The local runtime has no list URL, so no request is made and the list has no model entries.
  if (auto url = model_list_url(copy.config)) models = fetch_models(*url, copy.config.api_key, copy.model_list_timeout);
  std::optional<LocalBrainLook> look;
  if (local) look = local_brain_look(*local);
  return build_brain_options(copy.config, copy.agents, models, look);
}

std::vector<BrainOption> collect_brain_options(platform::App& app) {
  auto* brain = app.try_state<SharedBrainState>();
  // Before the brain state is managed the list is empty, without even the offline entry.
  if (!brain) return {};
  return collect_brain_options(*brain, app.try_state<LocalBrainState>());
}

std::vector<BrainOption> list_brain_options(platform::App& app) { return collect_brain_options(app); }

}  // namespace ombrel::brain
