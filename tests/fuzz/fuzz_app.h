// FuzzApp: the whole program on the headless backend over a fresh per-user folder, as
// `ombrel --headless` assembles it (the real setup hook and command dispatcher), with a fake clock,
// no pet tick thread, no update loop, and tasks run at once on the calling thread so that every
// reply is out before the input ends. One per fuzz input: nothing an input does reaches the next.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/fake_clock.h"
#include "base/temp_folder.h"
#include "platform/fake_tick_clock.h"
#include "platform/headless/headless_app.h"

namespace ombrel::fuzz {

class FuzzApp {
 public:
  FuzzApp();
  FuzzApp(const FuzzApp&) = delete;
  FuzzApp& operator=(const FuzzApp&) = delete;

  platform::headless::HeadlessApp& app() { return *app_; }
  // Runs queued work and due timers until none is left.
  void settle() { app_->run_until_idle(); }

 private:
  testing::TempFolder home_;
  testing::FakeClock clock_;
  testing::FakeTickClock ticks_;
  std::unique_ptr<platform::headless::HeadlessApp> app_;
};

// The lines of bytes as the request-line reader cuts them: each up to a line feed, the last one
// also without it.
std::vector<std::string_view> input_lines(std::string_view bytes);

// Aborts with the reason, the text shown, when the text is not one strict JSON object in valid
// UTF-8 (what a page or a script reading the program's output needs).
void require_json_object(std::string_view text, std::string_view what);

}  // namespace ombrel::fuzz
