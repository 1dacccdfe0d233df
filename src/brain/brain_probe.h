// The brain probe: a task for the life of the program that watches which coding-agent programs
// are installed. When the set of detected agents changes it registers the pet's MCP server with
// the newly detected ones, sends "brain-options-changed" and refreshes the menus; while no brain
// has been chosen and the configuration is still automatic, it makes the first detected agent
// the brain once and the pet announces it.
//
// The first pass comes 2 s after the start, then one pass every 10 s; passes never overlap. The
// brain lock is held only for the detection and the configuration read, and again only for the
// setter; registrations run outside it. The set of the previous pass lives in memory only, so
// every start registers the detected agents again.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "base/event_sink.h"
#include "base/sleeper.h"
#include "platform/app.h"

namespace ombrel::brain {

inline constexpr std::chrono::milliseconds kProbeFirstDelay{2'000};
inline constexpr std::chrono::milliseconds kProbeInterval{10'000};

// How the probe lets time pass; a test manages one of its own before the probe starts.
struct BrainProbeTimer {
  std::unique_ptr<Sleeper> sleeper = std::make_unique<SteadySleeper>();
};

class BrainProbe {
 public:
  BrainProbe(platform::App& app, std::filesystem::path home, EventSink& events);

  // One pass. False when there is no brain state to probe for (the probe then ends).
  bool pass();

 private:
  platform::App& app_;
  const std::filesystem::path home_;
  EventSink& events_;
  std::set<std::string> previous_;
};

// Waits the first delay, then runs a pass after every interval, until the sleeper stops.
void run_brain_probe(BrainProbe& probe, Sleeper& sleeper);

// Setup step: starts the probe as a task with the App's BrainProbeTimer (a steady one when the
// App has none) and returns at once.
void probe_brain_options(platform::App& app, std::filesystem::path home);

}  // namespace ombrel::brain
