// The desktop backend's own declarations, shared by its files (gtk_app.cpp: the loop, timers and
// trays; page_window.cpp: the page windows; page_doorway.cpp: the pages' calls and events).
// Nothing outside src/platform/gtk includes this header.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.h"
#include "platform/gtk/gtk_options.h"
#include "platform/gtk/native_menu.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/x11_desktop.h"

namespace ombrel::platform::gtk {

// Logical pixels of the toolkit to physical ones, clamped to the range.
std::int32_t to_physical(int logical, int scale);
std::uint32_t to_physical_size(int logical, int scale);
Monitor monitor_of(GdkMonitor* monitor);

// The script that hands one event to a page; pages without the doorway ignore it.
std::string event_script(std::string_view event, const std::string& payload_json);

// How long a shown window stays veiled at most when its page does not say it has painted.
inline constexpr guint kPaintWaitMs = 20000;

// How often a shaped window (no compositor) takes the shape of what its page draws: the pet moves
// slowly, and one look costs a copy of its last frame.
inline constexpr guint kShapeWatchMs = 200;

// A page whose process dies again this soon after it was loaded anew is left as it is.
inline constexpr gint64 kReloadCalmUs = 30'000'000;

// How long a page may leave a script question unanswered before its web process is ended and the
// page loaded again, and how often it is asked. A page busy for a while on a loaded machine answers
// within this; one that never will (its web process deadlocked in the media pipeline) leaves the
// window frozen, neither moving nor taking clicks.
inline constexpr gint64 kUnansweredUs = 90 * G_USEC_PER_SEC;
inline constexpr guint kHeartbeatMs = 5000;

// The window's own move event, delivered to that window's page only.
inline constexpr const char* kMovedEvent = "window:moved";

class GtkApp;

// One window with its web view. Lives in GtkApp::windows_ until the toolkit destroys the window.
struct PageWindow {
  GtkApp* app = nullptr;
  WindowOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // a reference of our own
  std::vector<WindowEventHandler> handlers;
  std::optional<PhysicalPosition> position;  // last reported
  std::optional<PhysicalPosition> hidden_at;  // where the window was when hidden, until shown or moved
  std::optional<PhysicalSize> size;
  // The last button press on the page, from which a move drag starts.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press;
  // A window shown before its page has painted is mapped (so that the page runs and paints) but
  // veiled: fully see-through and click-through until the page's first frame, or kPaintWait.
  bool painted = false;
  bool veiled = false;
  guint veil_timeout = 0;  // the source that lifts the veil when the page never says
  // The page's heartbeat: a script question every kHeartbeatMs, the time the one unanswered was
  // asked (0: none is), and what cancels its answer when the window goes.
  guint heartbeat = 0;
  gint64 asked_at = 0;
  GCancellable* pending = nullptr;
  CursorEvents cursor = CursorEvents::take;  // the page's wish, applied once unveiled
  gint64 reloaded_at = 0;  // monotonic microseconds of the last start after its page's process died
  guint reload_source = 0;  // the source that starts it again once it has waited
  // The bounding shape in force while no compositor runs (see window_shape.h); none otherwise.
  cairo_region_t* drawn = nullptr;
  cairo_surface_t* backdrop = nullptr;  // the frame it was read from, while shaped (window_shape.h)

  int scale() const { return gtk_widget_get_scale_factor(window); }
};

// Settles one page call: holds the toolkit's reply object (and the script context the answer is
// made in) and lets go of both on the main thread, whichever thread drops the Reply.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  bool settled = false;  // main thread only
};

class GtkApp final : public App {
 public:
  GtkApp(AppConfig config, AppHooks hooks, PlatformOptions options, GtkOptions gtk_options);
  ~GtkApp() override;

 protected:
  int run_impl() override;
  Status request_exit_impl(int code) override;
  Status post_impl(std::function<void()> work) override;
  TimerId start_timer_impl(std::chrono::milliseconds delay, std::function<void()> work) override;
  void cancel_timer_impl(TimerId id) override;

  bool has_window_impl(const std::string& label) override { return find(label) != nullptr; }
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

  std::optional<LogicalPosition> cursor_point_impl() override {
    return desktop_ ? desktop_->cursor_point() : std::nullopt;
  }
  bool mouse_left_down_impl() override { return desktop_ && desktop_->mouse_left_down(); }
  InputActivity input_activity_impl() override { return desktop_ ? desktop_->input_activity() : InputActivity{}; }
  std::optional<ForeignWindow> frontmost_window_impl() override {
    return desktop_ ? desktop_->frontmost_window() : std::nullopt;
  }

  Status emit_impl(std::string_view event, const std::string& payload_json) override;

  Status create_tray_icon_impl(const TrayIconSpec& spec) override;
  Status set_tray_menu_impl(const std::string& tray_id, const Menu& menu) override;
  bool has_tray_icon_impl(const std::string& tray_id) override { return trays_.count(tray_id) != 0; }

 private:
  PageWindow* find(const std::string& label);
  GdkWindow* gdk_window_of(PageWindow& window) { return gtk_widget_get_window(window.window); }
  WebKitWebView* make_web_view(PageWindow& window);
  // The page doorway: the script message handler the pages call through, and the drag script.
  void install_doorway(PageWindow& window);
  // Shows the window, veiled when its page has not painted yet.
  void show_page_window(PageWindow& window);
  // The page has painted its first frame (or will not say so): the window shows as it is.
  void page_painted(PageWindow& window);
  void apply_cursor_events(PageWindow& window, CursorEvents mode);
  // Gives the window manager's frame the window's input shape (see window_shape.h).
  void frame_input(PageWindow& window);
  // The transparent window's form: see-through under a compositor, else shaped to what it draws.
  void apply_form(PageWindow& window);
  void compositing_changed();
  static void announce_form(bool composited);
  void watch_drawn_shapes();
  void deliver(PageWindow& window, const std::string& script);
  void drain_queue();
  // A click on a native menu item reaches the handler from the loop, after the menu has closed.
  MenuClick menu_click();

  // Toolkit callbacks.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer window);
  static void on_destroy(GtkWidget*, gpointer window);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer window);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer window);
  static gboolean on_draw(GtkWidget*, cairo_t*, gpointer window);
  static gboolean on_heartbeat(gpointer window);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer window);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer window);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                             gpointer window);
  void handle_message(PageWindow& window, JSCValue* value, WebKitScriptMessageReply* reply);

  GtkOptions gtk_options_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<PageWindow>> windows_;
  std::map<std::string, std::unique_ptr<TrayIcon>> trays_;
  GtkWidget* popup_ = nullptr;  // the menu popped up last, a reference of our own
  std::unique_ptr<X11Desktop> desktop_;  // none off X11
  bool composited_ = true;  // whether a compositing manager draws the transparent windows
  bool form_announced_ = false;
  guint shape_watch_ = 0;  // the source that follows the drawn shapes while none does

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool loop_running_ = false;
  bool loop_gone_ = false;
  std::optional<int> exit_code_;

  std::map<TimerId, guint> timers_;  // main thread only
  TimerId next_timer_ = 1;
};

}  // namespace ombrel::platform::gtk
