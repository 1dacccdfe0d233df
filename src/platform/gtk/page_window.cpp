// The page windows: a GTK window holding one web view each, their geometry and their events.
#include <cmath>
#include <limits>

#include "base/stderr_line.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/icon_pixbuf.h"
#include "platform/gtk/page_scheme.h"
#include "platform/gtk/window_shape.h"

namespace ombrel::platform::gtk {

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

namespace {

// A window the user cannot resize: its smallest and largest sizes are the one it has (GTK's own
// non-resizable windows cannot be made smaller again by the program).
void fix_size(GtkWindow* window, int width, int height) {
  GdkGeometry size{};
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &size,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

// The window's corner pixel: what stays of an input or a bounding shape that is to hold nothing, since
// a shape that is quite empty trips up mutter (input) and WebKit (bounding); see their uses.
cairo_region_t* corner_pixel() {
  cairo_rectangle_int_t corner{0, 0, 1, 1};
  return cairo_region_create_rectangle(&corner);
}

// Runs before the window draws its web view: the frame is blended over a cleared window.
gboolean clear_window(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

}  // namespace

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
  install_doorway(window);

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
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &window);
  window.heartbeat = g_timeout_add(kHeartbeatMs, on_heartbeat, &window);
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
    // GTK would paint each frame into a new server-side pixmap of the window's size, clear it and
    // copy it over: the X server then allocates, clears and frees that much memory 30 times a
    // second. The window is cleared and the web view's frame drawn over it in place instead.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(w.window, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_signal_connect(w.window, "draw", G_CALLBACK(clear_window), nullptr);
  }
  gtk_window_set_decorated(window, options.decorations);
  gtk_window_set_keep_above(window, options.always_on_top);
  // A window kept out of the task bar is no window of the user's work: out of the pagers too.
  gtk_window_set_skip_taskbar_hint(window, options.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, options.skip_taskbar);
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
  g_signal_connect(w.window, "map-event", G_CALLBACK(on_map), &w);
  if (options.transparent) g_signal_connect_after(w.window, "draw", G_CALLBACK(on_draw), &w);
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

  if (options.transparent && !form_announced_) {
    form_announced_ = true;
    announce_form(composited_);
  }
  windows_.emplace(options.label, std::move(owned));
  webkit_web_view_load_uri(w.view, page_uri(options.page).c_str());
  gtk_widget_show(GTK_WIDGET(w.view));
  if (options.visible) show_page_window(w);
  return {};
}

void GtkApp::show_page_window(PageWindow& w) {
  if (!w.painted && !w.veiled) {
    // The compositor draws the window not at all and every click falls through, so a window
    // whose page is still starting neither shows an empty frame nor takes the clicks.
    // (The window's own opacity: GTK paints a widget's opacity into an RGBA window instead,
    // which the web view's frames do not heed.)
    w.veiled = true;
    gdk_window_set_opacity(gtk_widget_get_window(w.window), 0.0);
    apply_cursor_events(w, CursorEvents::pass_through);
    apply_form(w);  // without a compositor the opacity does nothing: the shape hides it
    w.veil_timeout = g_timeout_add(kPaintWaitMs, [](gpointer data) -> gboolean {
      auto& window = *static_cast<PageWindow*>(data);
      window.veil_timeout = 0;
      window.app->page_painted(window);
      return G_SOURCE_REMOVE;
    }, &w);
  }
  gtk_widget_show(w.window);
}

void GtkApp::page_painted(PageWindow& w) {
  w.painted = true;
  if (w.veil_timeout) g_source_remove(w.veil_timeout);
  w.veil_timeout = 0;
  if (!w.veiled) return;
  w.veiled = false;
  gdk_window_set_opacity(gtk_widget_get_window(w.window), 1.0);
  apply_cursor_events(w, w.cursor);
  apply_form(w);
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
  // A window manager places a window anew each time it is mapped: back where it was hidden.
  if (w->hidden_at && !gtk_widget_get_visible(w->window)) {
    int scale = w->scale();
    gtk_window_move(window, w->hidden_at->x / scale, w->hidden_at->y / scale);
  }
  w->hidden_at.reset();
  gtk_window_set_focus_on_map(window, FALSE);
  show_page_window(*w);
  gtk_window_set_focus_on_map(window, w->options.focus);
  return {};
}

Status GtkApp::window_hide_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  if (gtk_widget_get_visible(w->window)) {
    if (auto at = window_outer_position_impl(label); at.ok()) w->hidden_at = *at;
  }
  gtk_widget_hide(w->window);
  return {};
}

Status GtkApp::window_focus_impl(const std::string& label) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  // Raises the window and asks for the keyboard focus (the window manager may decline it). The
  // request carries the server's time: the user asked for the window, though the click that did
  // may have gone to another program (the tray); a request without a time is taken by mutter
  // as the program's own, and the window only marked as wanting attention.
  gtk_window_present_with_time(GTK_WINDOW(w->window), server_time(gdk_window_of(*w)));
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
  w->hidden_at.reset();  // a hidden window shows where it was put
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
  w->cursor = mode;
  if (!w->veiled) apply_cursor_events(*w, mode);
  return {};
}

void GtkApp::apply_cursor_events(PageWindow& w, CursorEvents mode) {
  if (mode == CursorEvents::pass_through) {
    // Every click falls through to what lies below, but for the window's corner pixel: mutter
    // keeps a window whose input shape was ever empty out of its click-to-focus, and from then on
    // eats every press on it while another program has the focus.
    cairo_region_t* nearly_nothing = corner_pixel();
    gtk_widget_input_shape_combine_region(w.window, nearly_nothing);
    cairo_region_destroy(nearly_nothing);
  } else {
    gtk_widget_input_shape_combine_region(w.window, nullptr);
  }
  frame_input(w);
}

void GtkApp::frame_input(PageWindow& w) {
  // The window's input shape as the server has it: the one set above, within the bounding one.
  if (!w.veiled && w.cursor != CursorEvents::pass_through) {
    copy_input_shape_to_frame(gdk_window_of(w), w.drawn);
    return;
  }
  cairo_region_t* input = corner_pixel();
  if (w.drawn) cairo_region_intersect(input, w.drawn);
  copy_input_shape_to_frame(gdk_window_of(w), input);
  cairo_region_destroy(input);
}

namespace {

void drop_backdrop(PageWindow& w) {
  if (w.backdrop) cairo_surface_destroy(w.backdrop);
  w.backdrop = nullptr;
}

}  // namespace

void GtkApp::apply_form(PageWindow& w) {
  if (!w.options.transparent) return;
  GdkWindow* gdk = gdk_window_of(w);
  if (composited_) {
    if (!w.drawn) return;
    // The whole window first: fluxbox keeps the last shape it copied to its frame when the window
    // drops its own.
    cairo_rectangle_int_t whole{0, 0, gtk_widget_get_allocated_width(w.window),
                                gtk_widget_get_allocated_height(w.window)};
    cairo_region_t* all = cairo_region_create_rectangle(&whole);
    gtk_widget_shape_combine_region(w.window, all);
    cairo_region_destroy(all);
    gtk_widget_shape_combine_region(w.window, nullptr);
    cairo_region_destroy(w.drawn);
    w.drawn = nullptr;
    drop_backdrop(w);
    // What the shape clipped away was never drawn into the window.
    cairo_surface_t* frame = frame_of(GTK_WIDGET(w.view));
    put_frame(gdk, frame);
    cairo_surface_destroy(frame);
    frame_input(w);
    return;
  }
  if (w.drawn && !w.veiled && !gtk_widget_get_visible(w.window)) return;  // hidden: kept as it was
  // A veiled window shows nothing; the input shape follows the bounding one by itself.
  cairo_surface_t* frame = w.veiled ? nullptr : frame_of(GTK_WIDGET(w.view));
  cairo_region_t* drawn = frame ? drawn_region(frame) : nullptr;
  if (!drawn || cairo_region_is_empty(drawn)) {
    // One pixel stays: the web view stops drawing altogether in a window that cannot be seen.
    if (drawn) cairo_region_destroy(drawn);
    drawn = corner_pixel();
  }
  drop_backdrop(w);
  if (frame) w.backdrop = backdrop_of(gdk, frame);
  if (!w.drawn || !cairo_region_equal(w.drawn, drawn)) {
    // The toolkit repaints what the shape adds, and the backdrop fills it.
    gtk_widget_shape_combine_region(w.window, drawn);
    if (w.drawn) cairo_region_destroy(w.drawn);
    w.drawn = drawn;
    frame_input(w);
  } else {
    cairo_region_destroy(drawn);
  }
  if (frame) cairo_surface_destroy(frame);
}

void GtkApp::compositing_changed() {
  bool composited = gdk_screen_is_composited(gdk_screen_get_default());
  if (composited == composited_) return;
  composited_ = composited;
  announce_form(composited_);
  for (auto& [label, window] : windows_) apply_form(*window);
  watch_drawn_shapes();
}

void GtkApp::watch_drawn_shapes() {
  if (composited_ || shape_watch_) return;
  shape_watch_ = g_timeout_add(kShapeWatchMs, [](gpointer data) -> gboolean {
    auto& app = *static_cast<GtkApp*>(data);
    if (app.composited_) {
      app.shape_watch_ = 0;
      return G_SOURCE_REMOVE;
    }
    for (auto& [label, window] : app.windows_) app.apply_form(*window);
    return G_SOURCE_CONTINUE;
  }, this);
}

Status GtkApp::window_set_stacking_impl(const std::string& label, Stacking stacking) {
  auto* w = find(label);
  if (!w) return no_such_window(label);
  gtk_window_set_keep_above(GTK_WINDOW(w->window), stacking == Stacking::always_on_top);
  return {};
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

// --- Toolkit callbacks ---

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
  if (owned->veil_timeout) g_source_remove(owned->veil_timeout);
  if (owned->drawn) cairo_region_destroy(owned->drawn);
  drop_backdrop(*owned);
  if (owned->reload_source) g_source_remove(owned->reload_source);
  if (owned->heartbeat) g_source_remove(owned->heartbeat);
  if (owned->pending) {
    g_cancellable_cancel(owned->pending);
    g_object_unref(owned->pending);
  }
  g_signal_handlers_disconnect_by_data(owned->content, owned.get());
  g_object_unref(owned->content);
  for (const auto& handler : owned->handlers) handler(window_event::Destroyed{});
}

gboolean GtkApp::on_heartbeat(gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  const gint64 now = g_get_monotonic_time();
  if (w.asked_at != 0) {
    if (now - w.asked_at > kUnansweredUs) {
      w.asked_at = 0;
      webkit_web_view_terminate_web_process(w.view);  // on_web_process_terminated loads it again
    }
    return G_SOURCE_CONTINUE;
  }
  if (w.pending) g_object_unref(w.pending);
  w.pending = g_cancellable_new();
  w.asked_at = now;
  webkit_web_view_evaluate_javascript(
      w.view, "0", -1, nullptr, nullptr, w.pending,
      [](GObject* view, GAsyncResult* result, gpointer window) {
        GError* error = nullptr;
        auto* web_view = WEBKIT_WEB_VIEW(view);
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(web_view, result, &error))
          g_object_unref(value);
        const bool gone = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (!gone) static_cast<PageWindow*>(window)->asked_at = 0;  // any answer, an error too
      },
      &w);
  return G_SOURCE_CONTINUE;
}

void GtkApp::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED                      ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                                                                              : "stopped answering";
  w.asked_at = 0;
  // Ended or crashed, the page starts afresh, rather than leave an empty window that takes clicks;
  // one that dies again soon waits a while first. Its window takes the pointer until the new page
  // says otherwise, as a new window does.
  gint64 now = g_get_monotonic_time();
  gint64 wait = w.reloaded_at ? w.reloaded_at + kReloadCalmUs - now : 0;
  write_stderr_line("ombrel: the page of the window " + w.options.label + " " + how +
                    (wait > 0 ? "; loading it anew in " + std::to_string(wait / G_USEC_PER_SEC + 1) + " s"
                              : "; loading it anew"));
  w.cursor = CursorEvents::take;
  if (!w.veiled) w.app->apply_cursor_events(w, CursorEvents::take);
  if (w.reload_source) g_source_remove(w.reload_source);
  w.reload_source = 0;
  auto load = [](gpointer page_window) -> gboolean {
    auto& window = *static_cast<PageWindow*>(page_window);
    window.reload_source = 0;
    window.reloaded_at = g_get_monotonic_time();
    webkit_web_view_load_uri(window.view, page_uri(window.options.page).c_str());
    return G_SOURCE_REMOVE;
  };
  if (wait > 0)
    w.reload_source = g_timeout_add(static_cast<guint>(wait / 1000), load, &w);
  else
    load(&w);
}

gboolean GtkApp::on_draw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  if (w.backdrop) paint_beneath(cr, w.backdrop);
  return FALSE;
}

gboolean GtkApp::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  // The window manager has framed the window by now.
  w.app->frame_input(w);
  return FALSE;
}

gboolean GtkApp::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    w.press = PageWindow::Press{event->button, static_cast<gint>(event->x_root),
                                static_cast<gint>(event->y_root), event->time};
    // A clicked window takes the keyboard, as the chat bar's typing needs: fluxbox gives the focus
    // on the left button only.
    if (!gtk_window_is_active(GTK_WINDOW(w.window)))
      gtk_window_present_with_time(GTK_WINDOW(w.window), event->time);
  }
  return FALSE;  // the page gets the press as well
}

}  // namespace ombrel::platform::gtk
