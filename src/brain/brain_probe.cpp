/*
 * Each pass takes a snapshot under the brain lock and then works from local copies: it compares
 * the detected ids with previous_, registers newcomers and makes a first connection that is due.
 * run_brain_probe paces the passes through the Sleeper, and probe_brain_options puts it on a task
 * whose sink and probe live on that task's stack. The lock is free again before anything is
 * announced, because the refresh started there takes it from a task of its own.
 */
#include "brain/brain_probe.h"

#include <mutex>
#include <vector>

#include "base/mutex.h"
#include "base/page_events.h"
#include "brain/agent_detection.h"
#include "brain/brain_choice.h"
#include "brain/brain_state.h"
#include "brain/brain_status.h"
#include "platform/app_event_sink.h"

namespace ombrel::brain {
namespace {

void announce_options_changed(platform::App& app, EventSink& events) {
  events.emit(kBrainOptionsChangedEvent, nlohmann::json(nullptr));
  refresh_brain_status(app);
}

// The program's first connection: nobody chose a brain yet and the agents are to be asked.
bool first_connection_pending(const BrainConfig& config) {
  return config.provider == "auto" && !config.preferred_agent && !config.onboarding_done;
}

}  // namespace

BrainProbe::BrainProbe(platform::App& app, std::filesystem::path home, EventSink& events)
    : app_(app), home_(std::move(home)), events_(events) {}

bool BrainProbe::pass() {
  auto* brain = app_.try_state<SharedBrainState>();
  if (!brain) return false;
  std::vector<AgentCli> agents;
  bool first_connection_due = false;
  {
    MutexLock lock(brain->mutex);
    agents = detect_agent_clis(brain->state.home_dir, brain->state.agent_search);
    first_connection_due = first_connection_pending(brain->state.config);
  }

  std::set<std::string> current;
  for (const AgentCli& agent : agents) current.insert(agent.id);
  // A vanished agent counts as a change too: going from {a, b} to {a} registers nothing but still
  // announces, and b is registered again if it returns.
  if (current != previous_) {
    for (const AgentCli& agent : agents)
      if (!previous_.contains(agent.id)) (void)register_mcp_with_agent(app_, home_, agent.id);
    previous_ = std::move(current);
    announce_options_changed(app_, events_);
  }

  // The first agent of the detection, new or not: what the detection above saw decides.
  if (first_connection_due && !agents.empty()) {
    {
      MutexLock lock(brain->mutex);
      // This sets onboarding_done, so first_connection_pending is false from the next pass on.
      set_agent_brain(brain->state, agents.front().id);
    }
    say_remark(events_, "找到 " + agents.front().name + " 啦，已经自动接成我的大脑～", "happy");
    announce_options_changed(app_, events_);
  }
  return true;
}

void run_brain_probe(BrainProbe& probe, Sleeper& sleeper) {
  if (!sleeper.sleep_for(kProbeFirstDelay)) return;
  while (probe.pass())
    if (!sleeper.sleep_for(kProbeInterval)) return;
}

void probe_brain_options(platform::App& app, std::filesystem::path home) {
  auto* timer = app.try_state<BrainProbeTimer>();
  if (!timer) {
    (void)app.manage(std::make_unique<BrainProbeTimer>());
    timer = app.try_state<BrainProbeTimer>();
  }
  // The task keeps a bare pointer to the sleeper, so the managed timer has to outlive it.
  app.start_task("brain-probe", [&app, home = std::move(home), sleeper = timer->sleeper.get()] {
    platform::AppEventSink events(app);
    BrainProbe probe(app, home, events);
    run_brain_probe(probe, *sleeper);
  });
}

}  // namespace ombrel::brain
