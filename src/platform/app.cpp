/*
 * Connects the public App and Window calls to the backend's *_impl methods. Calls that touch
 * windows, monitors, the pointer or the tray pass through on_main, which runs them on the main
 * thread and hands back the answer. Events go out through emit_valid, which cleans the text and
 * turns exceptions into a failed Status. In the other direction, the backend's loop passes page
 * calls and menu clicks to the dispatch methods, which keep a throwing handler from ending the
 * loop. The menu handler and task runner share handlers_mutex_, and are copied out before being
 * called.
 */
#include "platform/app.h"

#include <pthread.h>

#include <exception>
#include <utility>

#include "base/json_write.h"
#include "base/stderr_line.h"
#include "base/text.h"

namespace ombrel::platform {

namespace {

// Linux thread names are at most 15 bytes.
constexpr std::size_t kThreadNameMax = 15;

void start_detached_thread(std::string name, std::function<void()> body) {
  // The thread owns its name and body because nobody joins it and the caller's copies may be gone.
  // An exception that leaves the body ends the process.
  std::thread thread([name = std::move(name), body = std::move(body)] {
    // pthread_setname_np refuses a longer name outright, so without the cut the thread would keep
    // its inherited name.
    pthread_setname_np(pthread_self(), name.substr(0, kThreadNameMax).c_str());
    body();
  });
  thread.detach();
}

}  // namespace

App::App(AppConfig config, AppHooks hooks, PlatformOptions options)
    : config_(std::move(config)),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      main_thread_(std::this_thread::get_id()),
      task_runner_(start_detached_thread) {}

App::~App() = default;

int App::run() { return run_impl(); }

Status App::request_exit(int code) { return request_exit_impl(code); }

// On the main thread the work has finished when this returns, and its exceptions reach the caller.
// From another thread, success only means that it was queued.
Status App::run_on_main_thread(std::function<void()> work) {
  if (is_main_thread()) {
    work();
    return {};
  }
  return post_impl(std::move(work));
}

TimerId App::start_timer(std::chrono::milliseconds delay, std::function<void()> work) {
  return start_timer_impl(delay, std::move(work));
}

void App::cancel_timer(TimerId id) { cancel_timer_impl(id); }

void App::start_task(std::string name, std::function<void()> body) {
  TaskRunner runner;
  {
    std::lock_guard lock(handlers_mutex_);
    // Copied so that the runner is called without the lock. One that runs the body at once may
    // then start another task or replace the runner without deadlocking.
    runner = task_runner_;
  }
  runner(std::move(name), std::move(body));
}

void App::set_task_runner_for_testing(TaskRunner runner) {
  std::lock_guard lock(handlers_mutex_);
  task_runner_ = std::move(runner);
}

std::optional<Window> App::window(const std::string& label) {
  // The bool is wrapped in a Result because on_main needs a type that can also carry its "loop is
  // gone" error. That error then reads as no such window.
  if (!on_main([&] { return Result<bool>(has_window_impl(label)); }).value_or(false))
    return std::nullopt;
  return Window(*this, label);
}

std::vector<std::string> App::window_labels() {
  auto labels = on_main([&] { return Result<std::vector<std::string>>(window_labels_impl()); });
  // A loop that is gone gives an empty list, the same answer as having no windows.
  return labels.value_or(std::vector<std::string>{});
}

Result<Window> App::create_window(const WindowOptions& options) {
  OMBREL_TRY(on_main([&] { return create_window_impl(options); }));
  // The handle carries only the App and the label; each later call looks the window up by that
  // label on the main thread.
  return Window(*this, options.label);
}

Result<std::vector<Monitor>> App::monitors() {
  return on_main([&] { return monitors_impl(); });
}

Result<std::optional<Monitor>> App::primary_monitor() {
  return on_main([&] { return primary_monitor_impl(); });
}

std::optional<LogicalPosition> App::cursor_point() {
  // The fallback is spelled out as an optional because on_main_or deduces its result type from it;
  // a bare std::nullopt would deduce the wrong type.
  return on_main_or(std::optional<LogicalPosition>(), [&] { return cursor_point_impl(); });
}
bool App::mouse_left_down() {
  return on_main_or(false, [&] { return mouse_left_down_impl(); });
}
InputActivity App::input_activity() {
  return on_main_or(InputActivity{}, [&] { return input_activity_impl(); });
}
std::optional<ForeignWindow> App::frontmost_window() {
  return on_main_or(std::optional<ForeignWindow>(), [&] { return frontmost_window_impl(); });
}

namespace {

// Compact; text that is not UTF-8 goes out as U+FFFD, a non-finite number as null.
template <class Json>
std::string payload_text(const Json& payload) {
  // Doubles are written at full precision here. A record that wants short single-precision numbers
  // writes its own text and uses emit_json_text.
  return write_json(payload, JsonStyle{JsonLayout::compact, JsonFloats::f64, JsonNonFinite::null});
}

}  // namespace

Status App::emit(std::string_view event, const nlohmann::json& payload) {
  // Passed as a function so that the writing happens inside emit_valid's try block.
  return emit_valid(event, [&] { return payload_text(payload); });
}

Status App::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  return emit_valid(event, [&] { return payload_text(payload); });
}

Status App::emit_json_text(std::string_view event, const std::string& payload_json) {
  return emit_valid(event, [&] {
    // Bytes that are not UTF-8 stand only inside strings of JSON text: replacing them keeps it JSON.
    return is_valid_utf8(payload_json) ? payload_json : utf8_lossy(payload_json);
  });
}

Status App::emit_valid(std::string_view event, const std::function<std::string()>& payload_json) {
  try {
    // The payload is produced within the try, so a failure while writing it is reported just like
    // one from the backend.
    return emit_impl(is_valid_utf8(event) ? std::string(event) : utf8_lossy(event), payload_json());
  } catch (const std::exception& e) {  // the pages miss one event; the sender goes on
    return make_error(std::string("the event could not be sent: ") + e.what());
  }
}

void App::set_menu_event_handler(MenuEventHandler handler) {
  std::lock_guard lock(handlers_mutex_);
  menu_handler_ = std::move(handler);
}

Status App::create_tray_icon(const TrayIconSpec& spec) {
  // Capturing by reference works here and in the calls below because on_main returns only after
  // the operation has run or been dropped.
  return on_main([&] { return create_tray_icon_impl(spec); });
}

Status App::set_tray_menu(const std::string& tray_id, const Menu& menu) {
  return on_main([&] { return set_tray_menu_impl(tray_id, menu); });
}

bool App::has_tray_icon(const std::string& tray_id) {
  return on_main([&] { return Result<bool>(has_tray_icon_impl(tray_id)); }).value_or(false);
}

Result<std::filesystem::path> App::app_data_dir() const {
  return app_data_folder(options_.folders, config_.identifier);
}

Result<std::filesystem::path> App::home_dir() const { return home_folder(options_.folders); }

Result<std::filesystem::path> App::config_home_dir() const {
  return config_home_folder(options_.folders);
}

Result<AutostartEntry> App::autostart_entry() const {
  AutostartEntry entry;
  entry.config_home = OMBREL_TRY(config_home_dir());
  entry.identifier = config_.identifier;
  entry.name = config_.product_name;
  // current_executable is asked only when no program was configured; its failure then fails the
  // whole entry.
  entry.executable = options_.executable ? *options_.executable : OMBREL_TRY(current_executable());
  return entry;
}

Result<bool> App::autostart_enabled() const { return OMBREL_TRY(autostart_entry()).is_enabled(); }
Status App::enable_autostart() const { return OMBREL_TRY(autostart_entry()).enable(); }
Status App::disable_autostart() const { return OMBREL_TRY(autostart_entry()).disable(); }

void App::dispatch_invocation(Invocation invocation) {
  try {
    // A hook that answers true may have moved from the invocation, so nothing here touches it
    // afterwards.
    if (hooks_.invoke && hooks_.invoke(*this, invocation)) return;
  } catch (const std::exception& e) {
    // The program's dispatcher answers its own failures; this is the last guard of the loop. A
    // reply still held here settles the call, one already handed on is settled by its holder.
    invocation.reply.reject(std::string("the command failed: ") + e.what());
    return;
  }
  // Reached with no hook or an unknown name. The hook has left the invocation untouched in that
  // case, so its command and reply can still be used.
  invocation.reply.reject("Command " + invocation.command + " not found");
}

void App::dispatch_menu_event(const std::string& item_id) {
  MenuEventHandler handler;
  {
    std::lock_guard lock(handlers_mutex_);
    // Called from a copy, outside the lock, so a handler may install another one while it runs.
    handler = menu_handler_;
  }
  if (!handler) return;
  try {
    handler(*this, item_id);
  } catch (const std::exception& e) {
    // A menu click has no caller waiting for an answer, so the failure is written to stderr and
    // the loop goes on.
    write_stderr_line("ombrel: the menu item " + item_id + " failed: " + e.what());
  }
}

Status App::run_setup_hook() {
  // A program without a setup hook counts as set up successfully.
  if (!hooks_.setup) return {};
  return hooks_.setup(*this);
}

Error App::no_such_window(const std::string& label) {
  return make_error("window not found: " + label);
}

// The window handle: each operation runs its backend method on the main thread.

Result<bool> Window::is_visible() const {
  return app_->on_main([&] { return app_->window_visible_impl(label_); });
}
Status Window::show() { return app_->on_main([&] { return app_->window_show_impl(label_); }); }
Status Window::hide() { return app_->on_main([&] { return app_->window_hide_impl(label_); }); }
Status Window::focus() { return app_->on_main([&] { return app_->window_focus_impl(label_); }); }
Status Window::close() { return app_->on_main([&] { return app_->window_close_impl(label_); }); }

Status Window::set_position(PhysicalPosition outer) {
  return app_->on_main([&] { return app_->window_set_position_impl(label_, outer); });
}
// Takes logical pixels, whereas inner_size answers physical ones: divide by the monitor's scale
// before passing a measured size back.
Status Window::set_size(LogicalSize inner) {
  return app_->on_main([&] { return app_->window_set_size_impl(label_, inner); });
}
Status Window::start_dragging() {
  return app_->on_main([&] { return app_->window_start_dragging_impl(label_); });
}
Result<PhysicalPosition> Window::outer_position() const {
  return app_->on_main([&] { return app_->window_outer_position_impl(label_); });
}
Result<PhysicalSize> Window::outer_size() const {
  return app_->on_main([&] { return app_->window_outer_size_impl(label_); });
}
Result<PhysicalSize> Window::inner_size() const {
  return app_->on_main([&] { return app_->window_inner_size_impl(label_); });
}
Result<std::optional<Monitor>> Window::current_monitor() const {
  return app_->on_main([&] { return app_->window_current_monitor_impl(label_); });
}
Status Window::set_cursor_events(CursorEvents mode) {
  return app_->on_main([&] { return app_->window_set_cursor_events_impl(label_, mode); });
}
Status Window::set_stacking(Stacking stacking) {
  return app_->on_main([&] { return app_->window_set_stacking_impl(label_, stacking); });
}
Status Window::popup_menu(const Menu& menu) {
  return app_->on_main([&] { return app_->window_popup_menu_impl(label_, menu); });
}
Status Window::on_event(WindowEventHandler handler) {
  // The handler is moved out of this call's own parameter, possibly on another thread. That holds
  // because the caller waits here and the operation runs at most once.
  return app_->on_main([&] { return app_->window_on_event_impl(label_, std::move(handler)); });
}

}  // namespace ombrel::platform
