/*
 * Builds a complete headless program for one fuzz input and holds the text helpers that the fuzz
 * targets share. The constructor fills in the configuration and hooks, hands over timers that are
 * already stopped, and only then starts the app and runs it until idle. A target cuts its input
 * with input_lines, feeds the app, and gives what came out to require_json_object. That check
 * aborts the process, which is how a fuzzer learns that an input failed.
 */
#include "fuzz_app.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>

#include "base/strict_json.h"
#include "base/text.h"
#include "brain/brain_probe.h"
#include "shell/commands.h"
#include "shell/setup.h"
#include "shell/updates.h"
#include "shell/usage_scan_start.h"

namespace ombrel::fuzz {

FuzzApp::FuzzApp() {
  platform::AppConfig config;
  config.identifier = "com.corvane.desktop";
  platform::WindowOptions pet;
  pet.label = "pet";
  pet.page = "index.html";
  pet.inner_size = {360, 250};
  pet.always_on_top = true;
  config.windows.push_back(pet);

  // Both hooks capture this and use clock_, so a FuzzApp must stay at one address. app_ is the
  // last member and so is destroyed before the clocks and the folder.
  platform::AppHooks hooks;
  hooks.setup = [this](platform::App& a) { return shell::app_setup(a, clock_, shell::PetTick::none); };
  hooks.invoke = [this](platform::App& a, platform::Invocation& i) { return shell::invoke_handler(a, clock_, i); };
  platform::PlatformOptions options;
  options.folders = {home_.path().string(), std::nullopt, std::nullopt};
  options.tick_clock = &ticks_;
  app_ = std::make_unique<platform::headless::HeadlessApp>(std::move(config), std::move(hooks), options,
                                                           platform::headless::default_desktop());
  app_->set_task_runner_for_testing([](std::string, std::function<void()> body) { body(); });
  // The update loop ends at once: its sleeper is stopped before the setup hook starts it.
  auto updates = std::make_unique<shell::BackgroundUpdates>();
  updates->sleeper->stop();
  app_->manage(std::move(updates));
  // So does the usage scan.
  auto usage = std::make_unique<shell::UsageScanSleeper>();
  usage->sleeper->stop();
  app_->manage(std::move(usage));
  // So does the brain probe, before its first pass.
  auto probe = std::make_unique<brain::BrainProbeTimer>();
  probe->sleeper->stop();
  app_->manage(std::move(probe));
  if (Status started = app_->start(); !started.ok()) {
    std::fprintf(stderr, "fuzz: the program did not start: %s\n", started.message().c_str());
    std::abort();
  }
  settle();
}

// The views point into bytes, which must outlive them. "a\n\nb" gives "a", "" and "b"; "a\n" gives
// "a" alone, and empty input gives no lines.
std::vector<std::string_view> input_lines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    lines.push_back(bytes.substr(0, end));
    bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
  }
  return lines;
}

void require_json_object(std::string_view text, std::string_view what) {
  const char* fault = nullptr;
  Result<JsonValue> parsed = parse_strict_json(text);
  // Bad UTF-8 is named first, even when the parser also refuses the text; the parser's own reason
  // is still printed in the parentheses.
  if (!is_valid_utf8(text)) fault = "is not valid UTF-8";
  else if (!parsed.ok()) fault = "is not JSON";
  else if (!parsed->is_object()) fault = "is not a JSON object";
  if (!fault) return;
  std::fprintf(stderr, "fuzz: %.*s %s (%s): %.*s\n", static_cast<int>(what.size()), what.data(), fault,
               parsed.ok() ? "" : parsed.message().c_str(), static_cast<int>(std::min<std::size_t>(text.size(), 2000)),
               text.data());
  std::abort();
}

}  // namespace ombrel::fuzz
