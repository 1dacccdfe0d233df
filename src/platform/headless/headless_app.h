// HeadlessApp: the platform without a display. A virtual desktop (monitors, window rectangles,
// visibility, focus, stacking, click-through) and the native menus are held in memory; pages are
// stood in by the driver, which invokes commands, clicks menu items and observes every emitted
// event. Used by tests and by `ombrel --headless`.
//
// Threads: as App. The driver methods (invoke, click_menu, start, run_until_idle) and the
// inspection methods belong to the main thread; the emit observer is called on the emitting
// thread, one emission at a time, in emission order. Window events (moves, focus, destruction)
// are queued to the loop as the desktop toolkit's would be, so a driver sees them after
// run_until_idle().
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"

namespace ombrel::platform::headless {

// The monitors of the virtual desktop; the first is the primary one.
struct Desktop {
  std::vector<Monitor> monitors;
};

// One 1920x1080 monitor at scale 1.
Desktop default_desktop();
// "X,Y,W,H,SCALE[;X,Y,W,H,SCALE...]" in physical pixels, e.g. "0,0,1920,1080,1;1920,0,2560,1440,1.5".
Result<Desktop> parse_desktop(std::string_view spec);

using EmitObserver = std::function<void(std::string_view event, const std::string& payload_json)>;

// Shell operations a test can make fail, to reach the error paths of their callers.
enum class Fault {
  visibility_query,
  monitor_list,
  primary_monitor,
  current_monitor,
  outer_size,
  move,
  build_window,
};

class HeadlessApp final : public App {
 public:
  HeadlessApp(AppConfig config, AppHooks hooks, PlatformOptions options, Desktop desktop);
  ~HeadlessApp() override;

  // --- Driver ---
  void set_emit_observer(EmitObserver observer);
  // A page of the window `window_label` invokes a command.
  void invoke(const std::string& window_label, std::string command, Payload payload, Reply reply);
  // Clicks the item with this id in a tray menu or in the menu popped up last.
  Status click_menu(const std::string& item_id);
  // Creates the configured windows and runs the setup hook (run() starts this way).
  Status start();
  // Runs queued work and due timers until none is left or an exit is requested; never blocks.
  void run_until_idle();
  std::optional<int> exit_code() const;

  // --- Inspection and test seams ---
  struct WindowState {
    WindowOptions options;
    PhysicalPosition position;
    PhysicalSize size;
    bool visible = true;
    bool focused = false;
    Stacking stacking = Stacking::normal;
    CursorEvents cursor = CursorEvents::take;
    int drags = 0;  // move drags started
  };
  std::optional<WindowState> window_state(const std::string& label) const;
  std::optional<Menu> tray_menu(const std::string& tray_id) const;
  std::optional<Menu> popup_menu() const;  // the menu popped up last, until clicked
  std::string popup_window() const;        // and the window it was popped up over
  void set_desktop_for_testing(Desktop desktop);
  void set_fault_for_testing(Fault fault, bool fails);

 protected:
  int run_impl() override;
  Status request_exit_impl(int code) override;
  Status post_impl(std::function<void()> work) override;
  TimerId start_timer_impl(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel_timer_impl(TimerId id) override;

  bool has_window_impl(const std::string& label) override;
  std::vector<std::string> window_labels_impl() override;
  Status create_window_impl(const WindowOptions& options) override;
  Result<std::vector<Monitor>> monitors_impl() override;
  Result<std::optional<Monitor>> primary_monitor_impl() override;

  Result<bool> window_visible_impl(const std::string& label) override;
  Status window_show_impl(const std::string& label) override;
  Status window_hide_impl(const std::string& label) override;
  Status window_focus_impl(const std::string& label) override;
  Status window_close_impl(const std::string& label) override;
  Status window_set_position_impl(const std::string& label, PhysicalPosition outer) override;
  Status window_set_size_impl(const std::string& label, LogicalSize inner) override;
  Status window_start_dragging_impl(const std::string& label) override;
  Result<PhysicalPosition> window_outer_position_impl(const std::string& label) override;
  Result<PhysicalSize> window_outer_size_impl(const std::string& label) override;
  Result<PhysicalSize> window_inner_size_impl(const std::string& label) override;
  Result<std::optional<Monitor>> window_current_monitor_impl(const std::string& label) override;
  Status window_set_cursor_events_impl(const std::string& label, CursorEvents mode) override;
  Status window_set_stacking_impl(const std::string& label, Stacking stacking) override;
  Status window_popup_menu_impl(const std::string& label, const Menu& menu) override;
  Status window_on_event_impl(const std::string& label, WindowEventHandler handler) override;

  // A virtual desktop has no pointer, no keyboard and no other program's windows.
  std::optional<LogicalPosition> cursor_point_impl() override { return std::nullopt; }
  bool mouse_left_down_impl() override { return false; }
  InputActivity input_activity_impl() override { return {}; }
  std::optional<ForeignWindow> frontmost_window_impl() override { return std::nullopt; }

  Status emit_impl(std::string_view event, const std::string& payload_json) override;

  Status create_tray_icon_impl(const TrayIconSpec& spec) override;
  Status set_tray_menu_impl(const std::string& tray_id, const Menu& menu) override;
  bool has_tray_icon_impl(const std::string& tray_id) override;

 private:
  struct WindowModel {
    WindowState state;
    std::vector<WindowEventHandler> handlers;
  };
  struct Timer {
    std::chrono::milliseconds deadline;
    std::function<void()> work;
  };

  WindowModel* find(const std::string& label);
  bool failing(Fault fault) const { return faults_.count(fault) != 0; }
  void queue_window_event(const WindowModel& window, WindowEvent event);
  void set_focus(const std::string& label);
  // Takes the next piece of due work (queued closures first, then timers by deadline).
  std::function<void()> next_due_work();
  std::optional<std::chrono::milliseconds> next_deadline() const;

  Desktop desktop_;
  std::map<std::string, WindowModel> windows_;
  std::map<std::string, TrayIconSpec> trays_;
  std::optional<Menu> popup_;
  std::string popup_window_;
  std::set<Fault> faults_;

  std::mutex emit_mutex_;
  EmitObserver emit_observer_;

  mutable std::mutex loop_mutex_;
  std::condition_variable loop_wake_;
  std::deque<std::function<void()>> queue_;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  std::optional<int> exit_code_;
  bool loop_gone_ = false;
};

}  // namespace ombrel::platform::headless
