// App: our web-view application shell, one interface over two backends (gtk: the desktop;
// headless: a virtual desktop in memory, for tests and `ombrel --headless`).
//
// Public methods are non-virtual and call the protected *_impl virtuals that a backend overrides;
// nothing outside src/platform sees a toolkit type. Threads: the thread that constructs the App is
// the main thread and must call run(). emit, run_on_main_thread, request_exit, start_task, the
// managed-state registry and the folders may be used from any thread. Window, monitor, tray and
// menu operations may be called from any thread too: off the main thread they are carried to it
// and the caller waits for the answer, so the *_impl of those always run on the main thread.
// Timers are main-thread only. A backend lives in its own folder (headless/, gtk/) and overrides
// every *_impl; it calls dispatch_invocation, dispatch_menu_event and run_setup_hook from its
// loop. The App owns its windows, menus and managed states; managed states
// are never removed and live as long as the App.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/app_config.h"
#include "system/autostart_entry.h"
#include "platform/geometry.h"
#include "platform/invocation.h"
#include "platform/menu.h"
#include "platform/tick_clock.h"
#include "system/user_folders.h"
#include "platform/window.h"

namespace ombrel::platform {

class App;

// Counters of the user's input anywhere on the desktop; they only grow.
struct InputActivity {
  std::uint64_t keyboard = 0;
  std::uint64_t pointer = 0;
  bool operator==(const InputActivity&) const = default;
};

// The foreground window of another program: its outer rectangle, frame included, in logical
// pixels, and an owner that is equal for the windows of one application.
struct ForeignWindow {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::string owner;
  bool operator==(const ForeignWindow&) const = default;
};

// What the program installs before the application is built.
struct AppHooks {
  // Called once on the main thread when the loop starts, after the configured windows exist.
  // A failure ends the program with a fatal message.
  std::function<Status(App&)> setup;
  // Every page invocation, on the main thread, in arrival order. A known name takes the
  // invocation (moves from it) and answers true; an unknown one leaves it and answers false, and
  // the shell rejects the call with "Command {} not found".
  std::function<bool(App&, Invocation&)> invoke;
};

// Settings of the platform itself that tests replace.
struct PlatformOptions {
  FolderEnvironment folders = FolderEnvironment::from_process();
  const TickClock* tick_clock = &SteadyTickClock::instance();  // not owned
  // The program that start at log-in starts; none: this process's own program file.
  std::optional<std::filesystem::path> executable;
};

// Builds the application on one backend from the configuration; chosen at start-up
// (`--headless` picks the headless backend, otherwise the desktop one).
using AppFactory = std::function<Result<std::unique_ptr<App>>(AppConfig, AppHooks)>;

using TimerId = std::uint64_t;
using MenuEventHandler = std::function<void(App&, const std::string& item_id)>;
// Runs a task's body; the default starts a named detached thread.
using TaskRunner = std::function<void(std::string name, std::function<void()> body)>;

class App {
 public:
  App(AppConfig config, AppHooks hooks, PlatformOptions options);
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppConfig& config() const { return config_; }

  // --- Event loop ---
  // Creates the configured windows, calls the setup hook, then serves events, invocations and
  // posted work until an exit is requested. Answers the exit code.
  int run();
  // Ends the loop with this code once the work in hand is done. Fails when the loop is gone.
  Status request_exit(int code);
  bool is_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // Runs work at once on the main thread, else queues it to the event loop (after the setup
  // hook has returned, when called during start-up). Fails when the loop is gone.
  Status run_on_main_thread(std::function<void()> work);
  // One-shot timer on the main thread, measured on the tick clock.
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> work);
  void cancel_timer(TimerId id);
  const TickClock& tick_clock() const { return *options_.tick_clock; }

  // --- Tasks ---
  // Starts work off the main thread as a named, detached task: nobody waits for it.
  void start_task(std::string name, std::function<void()> body);
  void set_task_runner_for_testing(TaskRunner runner);

  // --- Managed state, looked up by type ---
  // Hands a state to the App; false (and the state dropped) when one of that type exists.
  template <class T>
  bool manage(std::unique_ptr<T> state) {
    std::lock_guard lock(states_mutex_);
    auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), nullptr);
    if (!inserted) return false;
    it->second = std::shared_ptr<void>(std::move(state));
    return true;
  }
  // The managed state of type T, or nullptr when none was handed over.
  template <class T>
  T* try_state() const {
    std::lock_guard lock(states_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // --- Windows and monitors ---
  std::optional<Window> window(const std::string& label);
  std::vector<std::string> window_labels();
  // Builds a window; fails when the label is taken or the toolkit refuses.
  Result<Window> create_window(const WindowOptions& options);
  Result<std::vector<Monitor>> monitors();
  Result<std::optional<Monitor>> primary_monitor();

  // --- The desktop around the program's windows (any thread, like the window operations) ---
  // The pointer in logical desktop pixels (physical divided by its monitor's scale); none when it
  // cannot be read.
  std::optional<LogicalPosition> cursor_point();
  // Whether the left button is held now.
  bool mouse_left_down();
  // Zero counters where the desktop does not tell.
  InputActivity input_activity();
  // The active window when it belongs to another program and is neither minimised nor
  // fullscreen; none otherwise, and where the desktop does not tell.
  std::optional<ForeignWindow> frontmost_window();

  // --- Events to the pages ---
  // Delivers the event with the payload's JSON text to every listener of that name in the pages
  // of all open windows. Name and payload go out as valid UTF-8 (other bytes as U+FFFD); no
  // exception leaves an emit.
  Status emit(std::string_view event, const nlohmann::json& payload);  // keys in byte order
  Status emit(std::string_view event, const nlohmann::ordered_json& payload);  // keys as built
  // The payload already written as JSON text (a record with its own number forms).
  Status emit_json_text(std::string_view event, const std::string& payload_json);

  // --- Native menus and the tray ---
  // The one handler of every native menu's clicks; runs on the main thread.
  void set_menu_event_handler(MenuEventHandler handler);
  Status create_tray_icon(const TrayIconSpec& spec);
  Status set_tray_menu(const std::string& tray_id, const Menu& menu);
  bool has_tray_icon(const std::string& tray_id);

  // --- Per-user folders ---
  Result<std::filesystem::path> app_data_dir() const;  // created with mode 0700 when missing
  Result<std::filesystem::path> home_dir() const;
  Result<std::filesystem::path> config_home_dir() const;

  // --- Start at log-in (an XDG autostart entry; any thread) ---
  Result<bool> autostart_enabled() const;
  Status enable_autostart() const;
  Status disable_autostart() const;

 protected:
  virtual int run_impl() = 0;
  virtual Status request_exit_impl(int code) = 0;
  virtual Status post_impl(std::function<void()> work) = 0;  // queue to the loop, any thread
  virtual TimerId start_timer_impl(std::chrono::milliseconds delay, std::function<void()> work) = 0;
  virtual void cancel_timer_impl(TimerId id) = 0;

  virtual bool has_window_impl(const std::string& label) = 0;
  virtual std::vector<std::string> window_labels_impl() = 0;
  virtual Status create_window_impl(const WindowOptions& options) = 0;
  virtual Result<std::vector<Monitor>> monitors_impl() = 0;
  virtual Result<std::optional<Monitor>> primary_monitor_impl() = 0;

  virtual Result<bool> window_visible_impl(const std::string& label) = 0;
  virtual Status window_show_impl(const std::string& label) = 0;
  virtual Status window_hide_impl(const std::string& label) = 0;
  virtual Status window_focus_impl(const std::string& label) = 0;
  virtual Status window_close_impl(const std::string& label) = 0;
  virtual Status window_set_position_impl(const std::string& label, PhysicalPosition outer) = 0;
  virtual Status window_set_size_impl(const std::string& label, LogicalSize inner) = 0;
  virtual Status window_start_dragging_impl(const std::string& label) = 0;
  virtual Result<PhysicalPosition> window_outer_position_impl(const std::string& label) = 0;
  virtual Result<PhysicalSize> window_outer_size_impl(const std::string& label) = 0;
  virtual Result<PhysicalSize> window_inner_size_impl(const std::string& label) = 0;
  virtual Result<std::optional<Monitor>> window_current_monitor_impl(const std::string& label) = 0;
  virtual Status window_set_cursor_events_impl(const std::string& label, CursorEvents mode) = 0;
  virtual Status window_set_stacking_impl(const std::string& label, Stacking stacking) = 0;
  virtual Status window_popup_menu_impl(const std::string& label, const Menu& menu) = 0;
  virtual Status window_on_event_impl(const std::string& label, WindowEventHandler handler) = 0;

  virtual std::optional<LogicalPosition> cursor_point_impl() = 0;
  virtual bool mouse_left_down_impl() = 0;
  virtual InputActivity input_activity_impl() = 0;
  virtual std::optional<ForeignWindow> frontmost_window_impl() = 0;

  virtual Status emit_impl(std::string_view event, const std::string& payload_json) = 0;

  virtual Status create_tray_icon_impl(const TrayIconSpec& spec) = 0;
  virtual Status set_tray_menu_impl(const std::string& tray_id, const Menu& menu) = 0;
  virtual bool has_tray_icon_impl(const std::string& tray_id) = 0;

  // For backends: hand a page's invocation to the program (main thread). An unknown name is
  // rejected with "Command {} not found".
  void dispatch_invocation(Invocation invocation);
  // For backends: a click on a native menu item (main thread).
  void dispatch_menu_event(const std::string& item_id);
  // For backends: the setup hook, once, after the configured windows exist.
  Status run_setup_hook();
  // The error of an operation on a window that does not exist.
  static Error no_such_window(const std::string& label);

 private:
  Result<AutostartEntry> autostart_entry() const;
  // Hands valid UTF-8 to emit_impl; an exception, of the payload's writer or the backend, is a failure.
  Status emit_valid(std::string_view event, const std::function<std::string()>& payload_json);

  friend class Window;

  // Runs op on the main thread and answers its result; off the main thread it waits.
  template <class F>
  auto on_main(F&& op) -> decltype(op()) {
    if (is_main_thread()) return op();
    using R = decltype(op());
    auto done = std::make_shared<std::promise<R>>();
    auto answer = done->get_future();
    Status posted = run_on_main_thread([done, &op] { done->set_value(op()); });
    if (!posted) return R(posted.error());
    try {
      return answer.get();
    } catch (const std::future_error&) {  // the loop dropped the work unrun
      return R(make_error("the event loop is gone"));
    }
  }

  // As on_main, for questions that always answer: the fallback when the loop is gone.
  template <class R, class F>
  R on_main_or(R fallback, F&& op) {
    Result<R> answer = on_main([&]() -> Result<R> { return op(); });
    return answer.ok() ? std::move(answer).value() : std::move(fallback);
  }

  AppConfig config_;
  AppHooks hooks_;
  PlatformOptions options_;
  std::thread::id main_thread_;

  mutable std::mutex states_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;

  std::mutex handlers_mutex_;
  MenuEventHandler menu_handler_;
  TaskRunner task_runner_;
};

}  // namespace ombrel::platform
