/*
 * Applies a picked brain to the shared configuration and tells the user about it. choose_brain
 * passes the real local-runtime steps to choose_brain_with, which branches on the form of the
 * option id: the agent, local and offline branches end in a spoken remark, the model branch in a
 * model-changed event. resolve_brain_provider stores the answer first, then registers the agent
 * through the bridge and forwards the approval. Locks sit in inner scopes, so that the slow or
 * outward steps after them run unlocked.
 */
#include "brain/brain_choice.h"

#include <mutex>
#include <string_view>

#include "base/mutex.h"
#include "base/pbp_command.h"
#include "brain/agent_bridge.h"
#include "brain/agent_detection.h"
#include "brain/brain_options.h"
#include "brain/brain_status.h"
#include "brain/local_brain.h"

namespace ombrel::brain {
namespace {

Status missing_local_brain() { return make_error(kLocalBrainMissing); }

// The detected agent's display name, or the id itself when it is not installed.
std::string agent_display_name(const BrainState& state, const std::string& agent_id) {
  // Detects afresh, which may start processes while the caller holds the brain lock; a chat reply
  // waits for that long.
  for (const AgentCli& agent : detect_agent_clis(state.home_dir, state.agent_search))
    if (agent.id == agent_id) return agent.name;
  return agent_id;
}

// The name is looked up in the locked scope and kept in a local, so the remark can use it after
// the release.
void choose_agent(const std::string& agent_id, platform::App& app, EventSink& events, SharedBrainState& brain) {
  std::string name;
  {
    MutexLock lock(brain.mutex);
    name = agent_display_name(brain.state, agent_id);
    set_agent_brain(brain.state, agent_id);
  }
  // The choice stands even when the home folder is unknown or the registration answers false: the
  // result is dropped and the remark follows anyway.
  if (auto home = app.home_dir(); home.ok()) (void)register_mcp_with_agent(app, *home, agent_id);
  say_remark(events, "好嘞！以后由「" + name + "」当我的大脑～", "happy");
}

// The configuration switches last: a failed installation or start returns early, and the former
// brain stays current.
Status choose_local(platform::App& app, EventSink& events, SharedBrainState& brain, const LocalBrainSteps& steps) {
  auto* local = app.try_state<LocalBrainState>();
  if (!local) return missing_local_brain();
  // An empty step is reported as a missing runtime; calling an empty std::function would throw.
  if (!local_brain_installed(local->dir)) OMBREL_TRY(steps.install ? steps.install(app, *local) : missing_local_brain());
  OMBREL_TRY(steps.start ? steps.start(*local) : missing_local_brain());
  {
    MutexLock lock(brain.mutex);
    use_local_brain(brain.state);
  }
  say_remark(events, "本地大脑连接好啦！断网也能认真回答，而且不消耗云端 token～", "excited");
  return {};
}

}  // namespace

LocalBrainSteps local_brain_steps() {
  return {[](platform::App& app, LocalBrainState& local) { return install_local_brain(app, local); },
          [](LocalBrainState& local) { return start_local_brain(local); }};
}

void say_remark(EventSink& events, std::string text, std::string emotion) {
  emit_pbp_command(events, PbpCommand::say(std::move(text), std::move(emotion), Origin::own_remark));
}

bool register_mcp_with_agent(platform::App& app, const std::filesystem::path& home, const std::string& agent_id) {
  auto* bridge = app.try_state<AgentBridge>();
  return bridge && bridge->register_mcp_with_agent(home, agent_id);
}

Status choose_brain(const std::string& id, platform::App& app, EventSink& events, SharedBrainState& brain) {
  return choose_brain_with(id, app, events, brain, local_brain_steps());
}

Status choose_brain_with(const std::string& id, platform::App& app, EventSink& events, SharedBrainState& brain,
                         const LocalBrainSteps& local) {
  const std::string_view view = id;
  if (view.starts_with(kAgentOptionPrefix)) {
    // "brain-agent:codex" passes on "codex". The rest is not checked against the detected agents,
    // so an unknown id is passed on too and the remark then names it by the id itself.
    choose_agent(id.substr(kAgentOptionPrefix.size()), app, events, brain);
  } else if (id == kLocalOptionId) {
    OMBREL_TRY(choose_local(app, events, brain, local));
  } else if (id == kOfflineOptionId) {
    {
      MutexLock lock(brain.mutex);
      set_offline_brain(brain.state);
    }
    say_remark(events, "切到离线小脑啦，断网也能陪你聊天～", "happy");
  } else if (view.starts_with(kModelOptionPrefix)) {
    // Cuts the prefix alone, so a model name may hold colons itself: "model:a:7b" gives "a:7b".
    const std::string model = id.substr(kModelOptionPrefix.size());
    {
      MutexLock lock(brain.mutex);
      set_brain_model(brain.state, model);
    }
    emit_model_changed(events, model);
  }
  refresh_brain_status(app);
  return {};
}

Result<bool> resolve_brain_provider(const std::string& agent_id, const std::string& agent_name, bool approved,
                                    platform::App& app, SharedBrainState& brain) {
  {
    MutexLock lock(brain.mutex);
    set_agent_brain(brain.state, approved ? std::optional<std::string>(agent_id) : std::nullopt);
  }
  if (!approved) {
    refresh_brain_status(app);
    return false;
  }
  auto home = app.home_dir();
  if (!home.ok()) return make_error("unknown path");
  const bool registered = register_mcp_with_agent(app, *home, agent_id);
  // Goes by the agent's name, where the registration went by its id, and happens even when the
  // registration answered false; the returned value tells of the registration alone.
  if (auto* bridge = app.try_state<AgentBridge>()) bridge->apply_agent_approval(agent_name, true);
  refresh_brain_status(app);
  return registered;
}

}  // namespace ombrel::brain
