// The brain choice of the pages and the menus: choose_brain makes the brain of one option id
// current (an agent, the local runtime, the offline brain or an endpoint model), and
// resolve_brain_provider answers the pet window's question whether an agent that offered itself
// becomes the brain.
//
// Both change the configuration only through the setters of brain_state.h, under the brain lock
// and for that alone: registration with an agent, the local runtime's installation and start and
// the pet's remarks all happen after it is released. Both end with a brain-status refresh, except
// when the local runtime fails. Option ids and agent ids from the pages only ever become
// configuration values, labels and the agent id the bridge is asked about, never a path or a
// program to run. Run as tasks; block for as long as the local runtime's download when asked for it.
#pragma once

#include <functional>
#include <string>

#include "base/event_sink.h"
#include "base/result.h"
#include "brain/brain_state.h"
#include "brain/local_brain.h"
#include "platform/app.h"

namespace ombrel::brain {

// What choose_brain asks of the local runtime for "brain-local": its installation (when it is not
// installed) and the start of its server (at once when one already answers). An error's text is
// the command's error, unchanged.
struct LocalBrainSteps {
  std::function<Status(platform::App&, LocalBrainState&)> install;
  std::function<Status(LocalBrainState&)> start;
};

// The steps the program uses.
LocalBrainSteps local_brain_steps();

// Command body (`id`): null, or the local runtime's error. An id that matches no option is no
// error: nothing changes, the menus are refreshed.
Status choose_brain(const std::string& id, platform::App& app, EventSink& events, SharedBrainState& brain);
Status choose_brain_with(const std::string& id, platform::App& app, EventSink& events, SharedBrainState& brain,
                         const LocalBrainSteps& local);

// Command body (`agentId`, `agentName`, `approved`): false when declined, else whether the agent's
// configuration now holds the pet's MCP server. Fails with "unknown path" when the home folder
// cannot be named; the configuration change stays then.
Result<bool> resolve_brain_provider(const std::string& agent_id, const std::string& agent_name, bool approved,
                                    platform::App& app, SharedBrainState& brain);

// Asks the agent bridge, when one is managed, to register the pet's MCP server with the agent;
// false without a bridge. Never call it holding the brain lock.
bool register_mcp_with_agent(platform::App& app, const std::filesystem::path& home, const std::string& agent_id);

// The pet's own remark: a "say" with `local` true.
void say_remark(EventSink& events, std::string text, std::string emotion);

}  // namespace ombrel::brain
