// Window: a handle to one window of the application, found by its label. It holds no toolkit
// object: every operation looks the label up again, so a handle outliving its window just answers
// an error. Cheap to copy; usable from any thread (App carries off-thread calls to the main
// thread and waits for them).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/result.h"
#include "platform/geometry.h"
#include "platform/menu.h"

namespace ombrel::platform {

class App;

enum class CursorEvents { take, pass_through };
enum class Stacking { normal, always_on_top };

namespace window_event {
struct Moved { PhysicalPosition position; };  // the new outer position
struct Resized { PhysicalSize size; };        // the new outer size
struct Focused { bool focused = false; };
struct Destroyed {};
}  // namespace window_event

using WindowEvent = std::variant<window_event::Moved, window_event::Resized,
                                 window_event::Focused, window_event::Destroyed>;

// Called on the main thread, in the order the events happened.
using WindowEventHandler = std::function<void(const WindowEvent&)>;

class Window {
 public:
  Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}

  const std::string& label() const { return label_; }

  Result<bool> is_visible() const;
  Status show();
  Status hide();
  Status focus();  // raises the window and gives it the keyboard focus
  Status close();  // destroys the window; handlers see Destroyed
  Status set_position(PhysicalPosition outer);
  // Sets the inner size in logical pixels; the backend scales it by the window's monitor.
  Status set_size(LogicalSize inner);
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalSize> inner_size() const;
  // The monitor the window is mostly on; none when it lies on no monitor.
  Result<std::optional<Monitor>> current_monitor() const;
  Status set_cursor_events(CursorEvents mode);  // pass_through: clicks reach what lies below
  Status set_stacking(Stacking stacking);
  // Starts a move drag of the window from the last button press on its page.
  Status start_dragging();
  // Pops the menu up over this window at the mouse pointer; clicks reach the menu-event handler.
  Status popup_menu(const Menu& menu);
  // Registers a handler for this window's events for as long as the window lives.
  Status on_event(WindowEventHandler handler);

 private:
  App* app_;
  std::string label_;
};

}  // namespace ombrel::platform
