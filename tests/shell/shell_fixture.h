// ShellFixture: a headless application over a temporary per-user folder, with a fake clock and a
// fake tick clock, that records every emitted event and runs tasks only when a test says so.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/fake_clock.h"
#include "base/atomic_file.h"
#include "base/temp_folder.h"
#include "brain/brain_probe.h"
#include "platform/fake_tick_clock.h"
#include "platform/headless/headless_app.h"
#include "shell/commands.h"
#include "shell/updates.h"
#include "shell/usage_scan_start.h"

namespace ombrel::testing {

struct Answer {
  bool ok = false;
  std::string json;  // the value, or the error value
  bool operator==(const Answer&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Answer& a) {
  return out << (a.ok ? "ok " : "error ") << a.json;
}
inline Answer ok(std::string json) { return {true, std::move(json)}; }
inline Answer error(const std::string& text) { return {false, nlohmann::json(text).dump()}; }

inline platform::WindowOptions pet_window_options() {
  platform::WindowOptions options;
  options.label = "pet";
  options.page = "index.html";
  options.inner_size = {360, 250};
  options.always_on_top = true;
  return options;
}

class ShellFixture : public ::testing::Test {
 protected:
  TempFolder home;
  FakeClock clock;
  FakeTickClock ticks;
  std::vector<std::pair<std::string, std::string>> events;  // name, payload text
  std::deque<std::function<void()>> tasks;                   // started, not yet run
  std::vector<std::string> task_names;                       // every task started, in order
  std::unique_ptr<platform::headless::HeadlessApp> app;
  // Changes the configuration make_app builds the app from (plug-in settings, version).
  std::function<void(platform::AppConfig&)> configure;

  std::filesystem::path app_dir() const { return home.path() / ".local/share/com.corvane.desktop"; }

  // Builds the app; with_pet_window false leaves the configuration without windows.
  void make_app(platform::AppHooks hooks = {},
                platform::headless::Desktop desktop = platform::headless::default_desktop(),
                bool with_pet_window = true) {
    platform::AppConfig config;
    config.identifier = "com.corvane.desktop";
    if (with_pet_window) config.windows.push_back(pet_window_options());
    if (configure) configure(config);
    if (!hooks.invoke)
      hooks.invoke = [this](platform::App& a, platform::Invocation& i) {
        return shell::invoke_handler(a, clock, i);
      };
    platform::PlatformOptions options;
    options.folders = {home.path().string(), std::nullopt, std::nullopt};
    options.tick_clock = &ticks;
    app = std::make_unique<platform::headless::HeadlessApp>(std::move(config), std::move(hooks),
                                                            options, std::move(desktop));
    app->set_task_runner_for_testing(
        [this](std::string name, std::function<void()> body) {
          task_names.push_back(std::move(name));
          tasks.push_back(std::move(body));
        });
    // The update loop the setup hook starts ends at once when its task runs: it is stopped.
    auto updates = std::make_unique<shell::BackgroundUpdates>();
    updates->sleeper->stop();
    app->manage(std::move(updates));
    // So does the usage scan, before it reads or writes anything.
    auto usage = std::make_unique<shell::UsageScanSleeper>();
    usage->sleeper->stop();
    app->manage(std::move(usage));
    // So does the brain probe, before its first pass.
    auto probe = std::make_unique<brain::BrainProbeTimer>();
    probe->sleeper->stop();
    app->manage(std::move(probe));
    app->set_emit_observer([this](std::string_view event, const std::string& payload) {
      events.emplace_back(std::string(event), payload);
    });
  }

  void run_tasks() {
    while (!tasks.empty()) {
      auto task = std::move(tasks.front());
      tasks.pop_front();
      task();
    }
    app->run_until_idle();
  }

  // Invokes a command from a page and answers the reply, running started tasks first.
  Answer call(const std::string& command, platform::Payload payload = nlohmann::json::object(),
              const std::string& window = "pet") {
    std::optional<Answer> answer;
    app->invoke(window, command, std::move(payload), platform::Reply([&](platform::ReplyMessage m) {
      answer = Answer{m.outcome == platform::ReplyMessage::Outcome::resolved, m.json};
    }));
    run_tasks();
    EXPECT_TRUE(answer.has_value()) << command << " sent no reply";
    return answer.value_or(Answer{false, "no reply"});
  }

  std::string file(const std::filesystem::path& name) const {
    auto text = read_regular_file(app_dir() / name);
    return text.ok() ? *text : std::string("<missing>");
  }
};

}  // namespace ombrel::testing
