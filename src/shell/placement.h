// The pet window's place and visibility: winpos.json, the start-up restore, the move handler,
// toggling, bringing the pet back, click-through, and the four questions about the desktop that
// the pet window polls.
//
// All coordinates are physical pixels of the desktop. Everything here runs on the main thread
// (commands inside the dispatcher, the restore inside the setup hook, the move handler and its
// timer in the event loop).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/app.h"

namespace ombrel::shell {

inline constexpr const char* kPetWindow = "pet";
inline constexpr const char* kWinposFile = "winpos.json";

// Least time between two writes of winpos.json; also the longest a final position waits.
inline constexpr std::chrono::milliseconds kWinposWriteInterval{250};

// The middle band of the window that must overlap a monitor for a saved position to be used.
inline constexpr std::int32_t kUsableLeft = 120;
inline constexpr std::int32_t kUsableRight = 240;
inline constexpr std::int32_t kUsableTop = 45;
inline constexpr std::int32_t kUsableBottom = 170;
// Default corner at start-up, and the corner bring_pet_back uses.
inline constexpr std::int32_t kDefaultRightMargin = 48;
inline constexpr std::int32_t kDefaultBottomMargin = 96;
inline constexpr std::int32_t kBringBackRightMargin = 48;
inline constexpr std::int32_t kBringBackBottomMargin = 72;

// "[x,y]": a JSON array of exactly two signed 32-bit integers, nothing else around it.
std::optional<platform::PhysicalPosition> parse_winpos(std::string_view text);
std::string winpos_text(platform::PhysicalPosition position);

bool position_on_a_monitor(const std::vector<platform::Monitor>& monitors, std::int32_t x,
                           std::int32_t y);

// Writes the pet window's moves to winpos.json, at most once per interval. A move that comes
// sooner is kept and written when the interval has passed (a timer of the event loop), so the
// place where the user left the pet is always the one stored.
// Owned through shared_ptr by the window's event handler; a timer that fires after the saver is
// gone does nothing.
class WindowPositionSaver : public std::enable_shared_from_this<WindowPositionSaver> {
 public:
  WindowPositionSaver(platform::App& app, std::filesystem::path file);
  WindowPositionSaver(const WindowPositionSaver&) = delete;
  WindowPositionSaver& operator=(const WindowPositionSaver&) = delete;

  void on_window_event(const platform::WindowEvent& event);

 private:
  void write(platform::PhysicalPosition position);

  platform::App& app_;
  std::filesystem::path file_;
  std::mutex mutex_;  // taken only on the main thread; guards the fields below
  std::chrono::milliseconds last_write_;
  std::optional<platform::PhysicalPosition> pending_;
  std::optional<platform::TimerId> timer_;
};

// Places the pet window from winpos.json or at its default corner, and registers the saver on its
// events. The corner is measured with the window's configured size (its outer size once that is
// larger: a frame), whether or not the window has been shown and sized yet. A winpos.json that
// exists but is rejected is kept aside first (now names the copy). Without a pet window it does
// nothing.
void restore_pet_position(platform::App& app, const std::filesystem::path& app_dir, std::uint64_t now);

// Command bodies.
void toggle_pet(platform::App& app);
Status bring_pet_back(platform::App& app);
Status set_ignore_cursor_events(platform::Window window, bool ignore);
// [x, y] in logical desktop pixels; [-1.0, -1.0] when no position is known.
nlohmann::json cursor_point(platform::App& app);
bool mouse_left_down(platform::App& app);
// [keyboard, pointer], counters that only grow.
nlohmann::json input_activity(platform::App& app);
// {x, y, w, h, owner} in logical pixels, or null.
nlohmann::json frontmost_window(platform::App& app);

}  // namespace ombrel::shell
