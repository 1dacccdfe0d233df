// BrainAppFixture: the brain state of BrainFixture handed to a headless App, with the local
// runtime's state, a fake agent bridge and a sink that keeps every brain-status result. Tasks
// are recorded, from any thread, and run only when the test says so; agents are "installed" as
// files under the home folder's .local/bin, and the search path is an empty folder.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/fake_program.h"
#include "brain/agent_bridge.h"
#include "brain/brain_fixture.h"
#include "brain/brain_status.h"
#include "brain/local_brain.h"
#include "platform/headless/headless_app.h"

namespace ombrel::brain::testing {

class FakeAgentBridge final : public AgentBridge {
 public:
  bool register_mcp_with_agent(const std::filesystem::path& home_dir, std::string_view agent_id) override {
    std::lock_guard lock(mutex);
    registered.emplace_back(home_dir, std::string(agent_id));
    return agent_id == "codex" || agent_id == "claude-code" || agent_id == "hermes";
  }
  void apply_agent_approval(std::string_view agent_name, bool approved) override {
    std::lock_guard lock(mutex);
    approvals.emplace_back(std::string(agent_name), approved);
  }
  std::vector<std::string> registered_ids() {
    std::lock_guard lock(mutex);
    std::vector<std::string> ids;
    for (const auto& [home, id] : registered) ids.push_back(id);
    return ids;
  }

  std::mutex mutex;
  std::vector<std::pair<std::filesystem::path, std::string>> registered;
  std::vector<std::pair<std::string, bool>> approvals;
};

struct StatusResult {
  std::vector<BrainOption> options;
  bool think = false;
  std::string status_line;
};

class BrainAppFixture : public BrainFixture {
 protected:
  // Builds the App over the fixture's folder; with_bridge false leaves the bridge out.
  void make_app(bool with_bridge = true) {
    platform::AppConfig config;
    config.identifier = "com.corvane.desktop";
    platform::PlatformOptions options;
    options.folders = {folder.path().string(), std::nullopt, std::nullopt};
    app = std::make_unique<platform::headless::HeadlessApp>(std::move(config), platform::AppHooks{}, options,
                                                            platform::headless::default_desktop());
    app->set_task_runner_for_testing([this](std::string name, std::function<void()> body) {
      std::lock_guard lock(tasks_mutex);
      task_names.push_back(std::move(name));
      tasks.push_back(std::move(body));
    });
    BrainState state = load();
    state.agent_search.search_path = folder.make_folder("empty-path").string();
    auto shared = std::make_unique<SharedBrainState>(std::move(state));
    brain = shared.get();
    app->manage(std::move(shared));
    auto runtime = std::make_unique<LocalBrainState>(dir() / "local-brain");
    local = runtime.get();
    app->manage(std::move(runtime));
    if (with_bridge) {
      auto fake = std::make_unique<FakeAgentBridge>();
      bridge = fake.get();
      app->manage<AgentBridge>(std::move(fake));
    }
    app->manage(std::make_unique<BrainStatusSink>(BrainStatusSink{
        [this](platform::App&, const std::vector<BrainOption>& listed, bool think, const std::string& line) {
          statuses.push_back({listed, think, line});
        }}));
  }

  void install_agent(const char* program) const {
    ombrel::testing::write_fake_program(folder, std::filesystem::path(".local/bin") / program, "exit 0");
  }
  void uninstall_agent(const char* program) const { std::filesystem::remove(folder.path() / ".local/bin" / program); }

  // Runs the recorded tasks, and what they start, then the work they posted to the main thread.
  void run_tasks() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(tasks_mutex);
        if (tasks.empty()) break;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
    app->run_until_idle();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(tasks_mutex);
    return task_names;
  }
  BrainConfig config() {
    std::lock_guard lock(brain->mutex);
    return brain->state.config;
  }

  std::unique_ptr<platform::headless::HeadlessApp> app;
  SharedBrainState* brain = nullptr;
  LocalBrainState* local = nullptr;
  FakeAgentBridge* bridge = nullptr;
  std::vector<StatusResult> statuses;

  std::mutex tasks_mutex;
  std::deque<std::function<void()>> tasks;
  std::vector<std::string> task_names;
};

}  // namespace ombrel::brain::testing
