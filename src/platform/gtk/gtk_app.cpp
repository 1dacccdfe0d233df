#include "platform/gtk/gtk_app.h"

#include <cstdlib>

#include "base/stderr_line.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/page_scheme.h"

namespace ombrel::platform::gtk {

GtkApp::GtkApp(AppConfig config, AppHooks hooks, PlatformOptions options, GtkOptions gtk_options)
    : App(std::move(config), std::move(hooks), std::move(options)), gtk_options_(gtk_options) {
  context_ = webkit_web_context_new();
  register_page_scheme(context_, this->config().assets);
  desktop_ = X11Desktop::open(gdk_display_get_default());
  GdkScreen* screen = gdk_screen_get_default();
  composited_ = gdk_screen_is_composited(screen);
  g_signal_connect_swapped(screen, "composited-changed",
                           G_CALLBACK(+[](GtkApp* app) { app->compositing_changed(); }), this);
  watch_drawn_shapes();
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
  if (shape_watch_) g_source_remove(shape_watch_);
  g_signal_handlers_disconnect_by_data(gdk_screen_get_default(), this);
  g_object_unref(context_);
}

// --- Loop ---

int GtkApp::run_impl() {
  // The windows are shown once the setup hook has placed them: a window manager places a window
  // when it is mapped, and one mapped first and moved after shows in the wrong place meanwhile.
  for (const auto& options : config().windows) {
    WindowOptions hidden = options;
    hidden.visible = false;
    if (Status built = create_window_impl(hidden); !built) {
      write_stderr_line("ombrel: cannot open the window " + options.label + ": " + built.message());
      return 1;
    }
    if (PageWindow* w = find(options.label)) w->options.visible = options.visible;
  }
  if (Status started = run_setup_hook(); !started) {
    write_stderr_line("ombrel: start-up failed: " + started.message());
    return 1;
  }
  for (const auto& options : config().windows) {
    PageWindow* w = find(options.label);
    if (w && options.visible && !gtk_widget_get_visible(w->window)) show_page_window(*w);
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

void GtkApp::announce_form(bool composited) {
  write_stderr_line(composited
      ? "ombrel: a compositing manager draws the pet's windows transparent, with soft edges"
      : "ombrel: no compositing manager runs on this display, so the pet's windows are shaped to what "
        "they draw, with hard edges (start xcompmgr or picom for soft ones)");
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

MenuClick GtkApp::menu_click() {
  return [this](const std::string& id) {
    (void)post_impl([this, id] { dispatch_menu_event(id); });
  };
}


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
