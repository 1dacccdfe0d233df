#include "platform/gtk/gtk_app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>

#include "base/stderr_line.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/gtk/native_menu.h"
#include "platform/gtk/page_scheme.h"
#include "platform/gtk/tray_icon.h"
#include "platform/gtk/x11_desktop.h"
#include "platform/page_call.h"

namespace ombrel::platform::gtk {

namespace {

// The name of the script message handler the page doorway posts to.
constexpr const char* kDoorway = "ombrel";
// The window's own move event, delivered to that window's page only.
constexpr const char* kMovedEvent = "window:moved";

// The shell's drag script, in every page of the program: a left press on an element that itself
// carries the attribute data-drag-region drags the window (a press on a child without it does
// not count); a double press asks to toggle maximizing. Both go through the doorway, so the
// window permissions decide.
constexpr const char* kDragRegionScript = R"js((() => {
  const post = (cmd) => {
    const doorway = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrel;
    if (doorway) doorway.postMessage({ cmd, args: {} }).catch(() => {});
  };
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    post(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
})();)js";

std::int32_t to_physical(int logical, int scale) {
  long long value = static_cast<long long>(logical) * scale;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::uint32_t to_physical_size(int logical, int scale) {
  return logical <= 0 ? 0 : static_cast<std::uint32_t>(logical) * static_cast<std::uint32_t>(scale);
}

Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Monitor{model ? model : "", {to_physical(area.x, scale), to_physical(area.y, scale)},
                 {to_physical_size(area.width, scale), to_physical_size(area.height, scale)},
                 static_cast<double>(scale)};
}

// The script that hands one event to a page; pages without the doorway ignore it.
std::string event_script(std::string_view event, const std::string& payload_json) {
  return "window.__ombrel_event&&window.__ombrel_event(" + nlohmann::json(std::string(event)).dump() +
         "," + payload_json + ")";
}

// A window the user cannot resize: its smallest and largest sizes are the one it has (GTK's own
// non-resizable windows cannot be made smaller again by the program).
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry size{};
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &size,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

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
  std::optional<PhysicalSize> size;
  // The last button press on the page, from which a move drag starts.
  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> press;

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
  void deliver(PageWindow& window, const std::string& script);
  void drain_queue();
  // A click on a native menu item reaches the handler from the loop, after the menu has closed.
  MenuClick menu_click();

  // Toolkit callbacks.
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer window);
  static void on_destroy(GtkWidget*, gpointer window);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer window);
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

  std::mutex queue_mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  bool loop_running_ = false;
  bool loop_gone_ = false;
  std::optional<int> exit_code_;

  std::map<TimerId, guint> timers_;  // main thread only
  TimerId next_timer_ = 1;
};

GtkApp::GtkApp(AppConfig config, AppHooks hooks, PlatformOptions options, GtkOptions gtk_options)
    : App(std::move(config), std::move(hooks), std::move(options)), gtk_options_(gtk_options) {
  context_ = webkit_web_context_new();
  register_page_scheme(context_, this->config().assets);
  desktop_ = X11Desktop::open(gdk_display_get_default());
}

GtkApp::~GtkApp() {
  {
    std::lock_guard lock(queue_mutex_);
    loop_gone_ = true;
    queue_.clear();
  }
  trays_.clear();
  if (popup_) {
    gtk_widget_destroy(popup_);
    g_object_unref(popup_);
  }
  while (!windows_.empty()) gtk_widget_destroy(windows_.begin()->second->window);
  for (auto& [id, source] : timers_) g_source_remove(source);
  g_object_unref(context_);
}

// --- Loop ---

int GtkApp::run_impl() {
  for (const auto& options : config().windows) {
    if (Status built = create_window_impl(options); !built) {
      write_stderr_line("ombrel: cannot open the window " + options.label + ": " + built.message());
      return 1;
    }
  }
  if (Status started = run_setup_hook(); !started) {
    write_stderr_line("ombrel: start-up failed: " + started.message());
    return 1;
  }
  {
    std::lock_guard lock(queue_mutex_);
    loop_running_ = true;
    if (exit_code_) {  // quit during start-up
      loop_gone_ = true;
      return *exit_code_;
    }
  }
  gtk_main();
  std::lock_guard lock(queue_mutex_);
  loop_gone_ = true;
  queue_.clear();
  return exit_code_.value_or(0);
}

Status GtkApp::request_exit_impl(int code) {
  std::lock_guard lock(queue_mutex_);
  if (loop_gone_) return make_error("the event loop is gone");
  if (exit_code_) return {};
  exit_code_ = code;
  if (loop_running_) {
    g_idle_add_full(G_PRIORITY_HIGH, [](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr, nullptr);
  }
  return {};
}

Status GtkApp::post_impl(std::function<void()> work) {
  std::lock_guard lock(queue_mutex_);
  if (loop_gone_ || exit_code_) return make_error("the event loop is gone");
  queue_.push_back(std::move(work));
  if (!drain_scheduled_) {
    drain_scheduled_ = true;
    // One idle source drains the queue in order; g_idle_add is safe from any thread.
    g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer self) -> gboolean {
      static_cast<GtkApp*>(self)->drain_queue();
      return G_SOURCE_REMOVE;
    }, this, nullptr);
  }
  return {};
}

void GtkApp::drain_queue() {
  std::deque<std::function<void()>> work;
  {
    std::lock_guard lock(queue_mutex_);
    work.swap(queue_);
    drain_scheduled_ = false;
  }
  for (auto& one : work) one();
}

TimerId GtkApp::start_timer_impl(std::chrono::milliseconds delay, std::function<void()> work) {
  struct Fire {
    GtkApp* app;
    TimerId id;
    std::function<void()> work;
  };
  TimerId id = next_timer_++;
  auto* fire = new Fire{this, id, std::move(work)};
  guint interval = static_cast<guint>(std::max<std::int64_t>(0, delay.count()));
  timers_[id] = g_timeout_add_full(
      G_PRIORITY_DEFAULT, interval,
      [](gpointer data) -> gboolean {
        auto* f = static_cast<Fire*>(data);
        f->app->timers_.erase(f->id);
        auto run = std::move(f->work);
        run();
        return G_SOURCE_REMOVE;
      },
      fire, [](gpointer data) { delete static_cast<Fire*>(data); });
  return id;
}

void GtkApp::cancel_timer_impl(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second);
  timers_.erase(it);
}

// --- Windows ---

PageWindow* GtkApp::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<std::string> GtkApp::window_labels_impl() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

WebKitWebView* GtkApp::make_web_view(PageWindow& window) {
  window.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, kDoorway,
                                                                           nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kDoorway;
  g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_message), &window);
  WebKitUserScript* drag = webkit_user_script_new(kDragRegionScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window.content, drag);
  webkit_user_script_unref(drag);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(
      settings, gtk_options_.console == PageConsole::to_stdout);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                            "user-content-manager", window.content, "settings",
                                            settings, nullptr));
  g_object_unref(settings);
  if (window.options.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  // Files dropped on the page are not taken: nothing of the program reads them.
  gtk_drag_dest_unset(GTK_WIDGET(view));
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), &window);
  return view;
}

Status GtkApp::create_window_impl(const WindowOptions& options) {
  if (options.label.empty()) return make_error("a window needs a label");
  if (find(options.label)) return make_error("a window labelled " + options.label + " already exists");
  if (!(options.inner_size.width >= 1 && options.inner_size.height >= 1 &&
        options.inner_size.width < 100000 && options.inner_size.height < 100000))
    return make_error("a window size must be positive");

  auto owned = std::make_unique<PageWindow>();
  PageWindow& w = *owned;
  w.app = this;
  w.options = options;
  w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(w.window);
  gtk_window_set_title(window, options.title.c_str());
  if (options.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w.window)))
      gtk_widget_set_visual(w.window, rgba);
    gtk_widget_set_app_paintable(w.window, TRUE);
  }
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_accept_focus(window, TRUE);
  gtk_window_set_focus_on_map(window, options.focus);
  if (config().default_icon) {
    if (GdkPixbuf* icon = pixbuf_of(*config().default_icon)) {
      gtk_window_set_icon(window, icon);
      g_object_unref(icon);
    }
  }

  w.view = make_web_view(w);
  int width = static_cast<int>(std::lround(options.inner_size.width));
  int height = static_cast<int>(std::lround(options.inner_size.height));
  if (!options.resizable) fix_size(window, width, height);
  gtk_window_set_default_size(window, width, height);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w.view));

  if (options.position) {
    int scale = gtk_widget_get_scale_factor(w.window);
    gtk_window_move(window, options.position->x / scale, options.position->y / scale);
  } else if (options.centred) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }

  g_signal_connect(w.window, "configure-event", G_CALLBACK(on_configure), &w);
  g_signal_connect(w.window, "destroy", G_CALLBACK(on_destroy), &w);

  // The window manager learns which functions to offer from the realized window.
  gtk_widget_realize(w.window);
  int functions = GDK_FUNC_MOVE;
  if (options.resizable) functions |= GDK_FUNC_RESIZE;
  if (options.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (options.maximizable && options.resizable) functions |= GDK_FUNC_MAXIMIZE;
  if (options.closable) functions |= GDK_FUNC_CLOSE;
  gdk_window_set_functions(gtk_widget_get_window(w.window), static_cast<GdkWMFunction>(functions));
  if (!options.decorations) gdk_window_set_decorations(gtk_widget_get_window(w.window), GdkWMDecoration(0));

  windows_.emplace(options.label, std::move(owned));
  webkit_web_view_load_uri(w.view, page_uri(options.page).c_str());
  gtk_widget_show(GTK_WIDGET(w.view));
  if (options.visible) gtk_widget_show(w.window);
  return {};
}

Result<std::vector<Monitor>> GtkApp::monitors_impl() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("there is no display");
  std::vector<Monitor> list;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) list.push_back(monitor_of(monitor));
  return list;
}

Result<std::optional<Monitor>> GtkApp::primary_monitor_impl() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("there is no display");
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_of(monitor));
}

Result<bool> GtkApp::window_visible_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  return static_cast<bool>(gtk_widget_get_visible(w->window));
}

Status GtkApp::window_show_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  // Showing gives no focus; focus() does.
  GtkWindow* window = GTK_WINDOW(w->window);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_widget_show(w->window);
  gtk_window_set_focus_on_map(window, w->options.focus);
  return {};
}

Status GtkApp::window_hide_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  gtk_widget_hide(w->window);
  return {};
}

Status GtkApp::window_focus_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  // Raises the window and asks for the keyboard focus (the window manager may decline it).
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

Status GtkApp::window_close_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  gtk_widget_destroy(w->window);  // on_destroy removes the entry
  return {};
}

Status GtkApp::window_set_position_impl(const std::string& label, PhysicalPosition outer) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  int scale = w->scale();
  gtk_window_move(GTK_WINDOW(w->window), outer.x / scale, outer.y / scale);
  return {};
}

Status GtkApp::window_set_size_impl(const std::string& label, LogicalSize inner) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  if (!(inner.width >= 1 && inner.height >= 1 && inner.width < 100000 && inner.height < 100000))
    return make_error("a window size must be positive");
  int width = static_cast<int>(std::lround(inner.width));
  int height = static_cast<int>(std::lround(inner.height));
  GtkWindow* window = GTK_WINDOW(w->window);
  if (!w->options.resizable) fix_size(window, width, height);
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
  return {};
}

Status GtkApp::window_start_dragging_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  if (!w->press) return make_error("no button press to drag from");
  gtk_window_begin_move_drag(GTK_WINDOW(w->window), static_cast<gint>(w->press->button),
                             w->press->x_root, w->press->y_root, w->press->time);
  return {};
}

Result<PhysicalPosition> GtkApp::window_outer_position_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  int scale = w->scale();
  if (GdkWindow* gdk = gdk_window_of(*w)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalPosition{to_physical(frame.x, scale), to_physical(frame.y, scale)};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  return PhysicalPosition{to_physical(x, scale), to_physical(y, scale)};
}

Result<PhysicalSize> GtkApp::window_outer_size_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  int scale = w->scale();
  if (GdkWindow* gdk = gdk_window_of(*w)) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return PhysicalSize{to_physical_size(frame.width, scale), to_physical_size(frame.height, scale)};
  }
  return window_inner_size_impl(label);
}

Result<PhysicalSize> GtkApp::window_inner_size_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  int scale = w->scale();
  return PhysicalSize{to_physical_size(width, scale), to_physical_size(height, scale)};
}

Result<std::optional<Monitor>> GtkApp::window_current_monitor_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  GdkWindow* gdk = gdk_window_of(*w);
  if (!gdk) return std::optional<Monitor>();
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_of(monitor));
}

Status GtkApp::window_set_cursor_events_impl(const std::string& label, CursorEvents mode) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  if (mode == CursorEvents::pass_through) {
    // An empty input shape: every click falls through to what lies below.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(w->window, nothing);
    cairo_region_destroy(nothing);
  } else {
    gtk_widget_input_shape_combine_region(w->window, nullptr);
  }
  return {};
}

Status GtkApp::window_set_stacking_impl(const std::string& label, Stacking stacking) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), stacking == Stacking::always_on_top);
  return {};
}

MenuClick GtkApp::menu_click() {
  return [this](const std::string& id) {
    (void)post_impl([this, id] { dispatch_menu_event(id); });
  };
}

Status GtkApp::window_popup_menu_impl(const std::string& label, const Menu& menu) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  if (auto fault = menu_model_fault(menu)) return make_error(*fault);
  if (popup_) {
    gtk_widget_destroy(popup_);
    g_object_unref(popup_);
  }
  popup_ = build_native_menu(menu, menu_click());
  g_object_ref_sink(popup_);
  gtk_menu_attach_to_widget(GTK_MENU(popup_), w->window, nullptr);
  GdkWindow* gdk = gdk_window_of(*w);
  if (!gdk) return make_error("the window is not on the screen");
  // A page's call carries no toolkit event to pop up from: place the menu at the pointer itself.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkRectangle at{0, 0, 1, 1};
  if (pointer) gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
  gtk_menu_popup_at_rect(GTK_MENU(popup_), gdk, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return {};
}

Status GtkApp::window_on_event_impl(const std::string& label, WindowEventHandler handler) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  w->handlers.push_back(std::move(handler));
  return {};
}

// --- Events to the pages ---

void GtkApp::deliver(PageWindow& window, const std::string& script) {
  // Only the program's own pages hear the native side.
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !is_own_page(uri)) return;
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkApp::emit_impl(std::string_view event, const std::string& payload_json) {
  std::string script = event_script(event, payload_json);
  auto send = [this, script = std::move(script)] {
    for (auto& [label, window] : windows_) deliver(*window, script);
  };
  if (is_main_thread()) {
    send();
    return {};
  }
  return post_impl(std::move(send));
}

// --- Tray ---

Status GtkApp::create_tray_icon_impl(const TrayIconSpec& spec) {
  if (spec.id.empty()) return make_error("a tray icon needs an id");
  if (trays_.count(spec.id)) return make_error("a tray icon " + spec.id + " already exists");
  if (auto fault = menu_model_fault(spec.menu)) return make_error(*fault);
  // The picture lives in the user's cache folder, the same file at every start.
  std::string folder = std::string(g_get_user_cache_dir()) + "/" + config().identifier + "/tray";
  auto tray = OMBREL_TRY(TrayIcon::create(config().identifier + "." + spec.id, spec, menu_click(), folder));
  trays_.emplace(spec.id, std::move(tray));
  return {};
}

Status GtkApp::set_tray_menu_impl(const std::string& tray_id, const Menu& menu) {
  auto it = trays_.find(tray_id);
  if (it == trays_.end()) return make_error("no tray icon " + tray_id);
  if (auto fault = menu_model_fault(menu)) return make_error(*fault);
  it->second->set_menu(menu);
  return {};
}

// --- Toolkit callbacks ---

gboolean GtkApp::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  GtkApp& app = *w.app;
  auto position = app.window_outer_position_impl(w.options.label);
  auto size = app.window_outer_size_impl(w.options.label);
  std::vector<WindowEvent> events;
  if (position.ok() && w.position != *position) {
    w.position = *position;
    events.push_back(window_event::Moved{*position});
  }
  if (size.ok() && w.size != *size) {
    w.size = *size;
    events.push_back(window_event::Resized{*size});
  }
  auto handlers = w.handlers;  // a handler may register another
  std::optional<PhysicalPosition> moved;
  for (const auto& event : events) {
    for (const auto& handler : handlers) handler(event);
    if (auto* m = std::get_if<window_event::Moved>(&event)) moved = m->position;
  }
  if (moved && app.find(w.options.label) == &w) {
    nlohmann::json payload = {{"x", moved->x}, {"y", moved->y}};
    app.deliver(w, event_script(kMovedEvent, payload.dump()));
  }
  return FALSE;
}

void GtkApp::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<PageWindow*>(data);
  GtkApp& app = *w->app;
  auto it = app.windows_.find(w->options.label);
  if (it == app.windows_.end() || it->second.get() != w) return;
  auto owned = std::move(it->second);
  app.windows_.erase(it);
  g_signal_handlers_disconnect_by_data(owned->content, owned.get());
  g_object_unref(owned->content);
  for (const auto& handler : owned->handlers) handler(window_event::Destroyed{});
}

gboolean GtkApp::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    w.press = PageWindow::Press{event->button, static_cast<gint>(event->x_root),
                                static_cast<gint>(event->y_root), event->time};
  return FALSE;  // the page gets the press as well
}

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // The program's pages stay in their windows; nothing else is ever shown, nor a new window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkApp::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  w.app->handle_message(w, value, reply);
  return TRUE;
}

void GtkApp::handle_message(PageWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto refuse = [&](const char* text) {
    webkit_script_message_reply_return_error_message(reply, text);
  };
  // A page that is not the program's own can call nothing. Frames cannot hold anything else
  // either: every navigation elsewhere, a frame's included, is refused (on_decide_policy).
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !is_own_page(uri)) return refuse("this page may not call the program");

  char* text = jsc_value_to_json(value, 0);
  Result<PageCall> call = text ? read_page_call(text) : Result<PageCall>(make_error(kBadPageCall));
  g_free(text);
  if (!call.ok()) return refuse(kBadPageCall);

  auto pending = std::shared_ptr<PendingReply>(
      new PendingReply{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [this](PendingReply* held) {
        auto release = [held] {
          // A call the program dropped unanswered still settles the page's promise.
          if (!held->settled) webkit_script_message_reply_return_error_message(held->reply, "no answer");
          webkit_script_message_reply_unref(held->reply);
          g_object_unref(held->context);
          delete held;
        };
        if (is_main_thread()) release();
        else (void)post_impl(release);  // when the loop is gone, the process is ending anyway
      });
  Reply::Sink sink = [this, pending](ReplyMessage answer) {
    auto settle = [pending, json = page_reply_json(answer)] {
      pending->settled = true;
      JSCValue* result = jsc_value_new_from_json(pending->context, json.c_str());
      if (result) {
        webkit_script_message_reply_return_value(pending->reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, "the answer is not JSON");
      }
    };
    if (is_main_thread()) settle();
    else (void)post_impl(std::move(settle));
  };
  dispatch_invocation(Invocation{std::move(call->command), std::move(call->args), window.options.label,
                                 Reply(std::move(sink))});
}

}  // namespace

Result<std::unique_ptr<App>> make_gtk_app(AppConfig config, AppHooks hooks, PlatformOptions options,
                                          GtkOptions gtk_options) {
  // A Wayland client can neither place its window nor keep it on top: run through XWayland.
  setenv("GDK_BACKEND", "x11", 1);
  // Without a GPU the pages draw with Mesa's software rasteriser, which starts a thread per core.
  // Our frames are a few small tiles: waking and syncing eight threads for each of them costs
  // more processor time than one thread drawing them. The web processes inherit this; GPU
  // drivers ignore it, and a value the user set is kept.
  setenv("LP_NUM_THREADS", "1", 0);
  if (!gtk_init_check(nullptr, nullptr))
    return make_error("cannot open the X display (is DISPLAY set?)");
  return std::unique_ptr<App>(
      new GtkApp(std::move(config), std::move(hooks), std::move(options), gtk_options));
}

}  // namespace ombrel::platform::gtk
