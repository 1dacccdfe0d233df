/*
 * Simulates windows, monitors, menus and an event loop in memory, so an App can run without a
 * display. Operations on windows change the stored models at once, while the events they cause are
 * posted to the queue and reach handlers only when the loop takes them out. Driver calls and
 * run_impl share that loop: next_due_work picks one closure or due timer under loop_mutex_, and
 * the caller runs it unlocked. Injected faults make chosen operations return errors before they
 * change anything.
 */
#include "platform/headless/headless_app.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/stderr_line.h"

namespace ombrel::platform::headless {

namespace {

constexpr std::uint32_t kDefaultMonitorWidth = 1920;
constexpr std::uint32_t kDefaultMonitorHeight = 1080;

// Accepts the text only if the whole of it is a number: "12" passes, while "12px", " 12" and an
// empty string fail.
template <class T>
bool parse_number(std::string_view text, T& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Keeps empty parts, so "a;" gives "a" and "", and an empty text gives one empty part. The result
// therefore has at least one element.
std::vector<std::string_view> split(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Converts a logical length to physical pixels, rounding to the nearest: 800 at scale 1.5 gives
// 1200, and 0.4 at scale 1 gives 0.
std::uint32_t scaled(double logical, double scale) {
  double physical = std::round(logical * scale);
  // Written as a negated comparison so that NaN also ends up as 0; the cap below matters because
  // casting a double outside the target's range is undefined.
  if (!(physical > 0)) return 0;
  return physical >= std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(physical);
}

// Length shared by two intervals. The clamp to 0 matters to the caller, which multiplies two of
// these: a window apart on both axes would otherwise turn two negative lengths into a positive
// area.
std::int64_t overlap(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
  return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// Squared distance from a point to a monitor's rectangle; 0 inside it.
std::int64_t distance2(const Monitor& m, std::int64_t x, std::int64_t y) {
  // The edges are added up in 64 bits so that a far-off monitor cannot wrap. For a 1920x1080
  // monitor at the origin, the point (2000, 500) has dx 80 and dy 0, giving 6400.
  std::int64_t left = m.position.x, top = m.position.y;
  std::int64_t right = left + m.size.width, bottom = top + m.size.height;
  std::int64_t dx = x < left ? left - x : (x > right ? x - right : 0);
  std::int64_t dy = y < top ? top - y : (y > bottom ? y - bottom : 0);
  return dx * dx + dy * dy;
}

}  // namespace

Desktop default_desktop() {
  return Desktop{{Monitor{"headless-0", {0, 0}, {kDefaultMonitorWidth, kDefaultMonitorHeight}, 1.0}}};
}

// One bad monitor refuses the whole text. An empty text or a trailing ';' yields an empty part
// with a single field, which is refused too, so a successful result holds at least one monitor.
Result<Desktop> parse_desktop(std::string_view spec) {
  Desktop desktop;
  for (std::string_view one : split(spec, ';')) {
    auto fields = split(one, ',');
    auto refuse = [&] {
      return make_error("a monitor is X,Y,W,H,SCALE with a positive size and scale: " +
                        std::string(one));
    };
    if (fields.size() != 5) return refuse();
    Monitor monitor;
    // Names follow the order in the text, counting from 0: the second monitor becomes
    // "headless-1".
    monitor.name = "headless-" + std::to_string(desktop.monitors.size());
    // strtod needs a terminated string, which a string_view does not promise. The copy must also
    // outlive the check of *end below, since end points into it.
    std::string scale_text(fields[4]);
    char* end = nullptr;
    monitor.scale_factor = std::strtod(scale_text.c_str(), &end);
    if (!parse_number(fields[0], monitor.position.x) || !parse_number(fields[1], monitor.position.y) ||
        !parse_number(fields[2], monitor.size.width) || !parse_number(fields[3], monitor.size.height) ||
        scale_text.empty() || *end != '\0' || !std::isfinite(monitor.scale_factor) ||
        monitor.scale_factor <= 0 || monitor.size.width == 0 || monitor.size.height == 0)
      return refuse();
    desktop.monitors.push_back(std::move(monitor));
  }
  return desktop;
}

HeadlessApp::HeadlessApp(AppConfig config, AppHooks hooks, PlatformOptions options, Desktop desktop)
    : App(std::move(config), std::move(hooks), std::move(options)), desktop_(std::move(desktop)) {}

// Windows go first: their handlers may still reach the loop while they are destroyed.
HeadlessApp::~HeadlessApp() { windows_.clear(); }

// --- Driver ---

void HeadlessApp::set_emit_observer(EmitObserver observer) {
  // Shares the mutex with emit_impl, so a swap waits for an emission in progress on another
  // thread, and the former observer is not called once this returns.
  std::lock_guard lock(emit_mutex_);
  emit_observer_ = std::move(observer);
}

void HeadlessApp::invoke(const std::string& window_label, std::string command, Payload payload,
                         Reply reply) {
  // An unknown window is answered through the reply, as this method returns nothing and the
  // invoker would otherwise wait for an answer.
  if (find(window_label) == nullptr) {
    reply.reject(no_such_window(window_label).message);
    return;
  }
  dispatch_invocation(Invocation{std::move(command), std::move(payload), window_label,
                                 std::move(reply)});
}

// Looks through the trays in order of id, then the pop-up, and takes the first match. The item
// found lies inside the stored menu, so flipping a check mark there is visible later through
// tray_menu().
Status HeadlessApp::click_menu(const std::string& item_id) {
  MenuItem* item = nullptr;
  bool from_popup = false;
  auto search = [&](Menu& menu) {
    return const_cast<MenuItem*>(find_menu_item(menu, item_id));
  };
  for (auto& [id, tray] : trays_)
    if ((item = search(tray.menu))) break;
  if (!item && popup_) {
    item = search(*popup_);
    from_popup = item != nullptr;
  }
  if (!item) return make_error("no menu item " + item_id + " is on screen");
  bool enabled = std::visit([](const auto& kind) { return kind.enabled; }, item->kind);
  if (!enabled) return make_error("the menu item " + item_id + " is disabled");
  // A check item flips its own mark when clicked, as a native one does.
  if (auto* check = std::get_if<CheckItem>(&item->kind)) check->checked = !check->checked;
  // This leaves item dangling if it came from the pop-up, so it must come after the check mark is
  // flipped. Closing before the dispatch also keeps a menu popped up in response to the click from
  // being wiped here.
  if (from_popup) popup_.reset();  // a pop-up closes on the click
  dispatch_menu_event(item_id);
  return {};
}

Status HeadlessApp::start() {
  // The windows come before the setup hook, so the hook can already look them up.
  for (const auto& options : config().windows) OMBREL_TRY(create_window_impl(options));
  return run_setup_hook();
}

// Returns an empty function when nothing is due, which ends run_until_idle. The work is handed
// back rather than run here because it may post or start timers, and those take the same
// non-recursive mutex.
std::function<void()> HeadlessApp::next_due_work() {
  std::lock_guard lock(loop_mutex_);
  // A requested exit stops the loop at once: closures still queued and timers already due stay
  // unrun.
  if (exit_code_) return nullptr;
  if (!queue_.empty()) {
    auto work = std::move(queue_.front());
    queue_.pop_front();
    return work;
  }
  auto now = tick_clock().now();
  auto due = timers_.end();
  // Finds the earliest deadline that has passed. The strict comparison leaves ties to the timer
  // met first, the one with the lower id.
  for (auto it = timers_.begin(); it != timers_.end(); ++it)
    if (it->second.deadline <= now && (due == timers_.end() || it->second.deadline < due->second.deadline))
      due = it;
  if (due == timers_.end()) return nullptr;
  auto work = std::move(due->second.work);
  // Removed before it runs, so a timer fires once and its own work may cancel it without effect.
  timers_.erase(due);
  return work;
}

// Reads timers_ without locking; the caller must hold loop_mutex_, as run_impl does.
std::optional<std::chrono::milliseconds> HeadlessApp::next_deadline() const {
  std::optional<std::chrono::milliseconds> next;
  for (const auto& [id, timer] : timers_)
    if (!next || timer.deadline < *next) next = timer.deadline;
  return next;
}

void HeadlessApp::run_until_idle() {
  while (auto work = next_due_work()) work();
}

std::optional<int> HeadlessApp::exit_code() const {
  std::lock_guard lock(loop_mutex_);
  return exit_code_;
}

int HeadlessApp::run_impl() {
  // A failed start ends the run with code 1 and marks the loop as gone, so later posts and exit
  // requests are refused instead of waiting for a loop that will not turn.
  if (Status started = start(); !started) {
    write_stderr_line("ombrel: start-up failed: " + started.message());
    std::lock_guard lock(loop_mutex_);
    loop_gone_ = true;
    return 1;
  }
  while (true) {
    run_until_idle();
    std::unique_lock lock(loop_mutex_);
    if (exit_code_) {
      loop_gone_ = true;
      return *exit_code_;
    }
    // Work may have been posted after run_until_idle found nothing and before the lock was taken.
    // Its notification has then already passed, and sleeping without this check could leave it
    // waiting.
    if (!queue_.empty()) continue;
    if (auto deadline = next_deadline()) {
      auto wait = *deadline - tick_clock().now();
      // The wait ends at the deadline, on a notification or for no reason at all; each case is
      // harmless because the loop checks everything again.
      if (wait.count() > 0) loop_wake_.wait_for(lock, wait);
    } else {
      loop_wake_.wait(lock);
    }
  }
}

Status HeadlessApp::request_exit_impl(int code) {
  std::lock_guard lock(loop_mutex_);
  if (loop_gone_) return make_error("the event loop is gone");
  // The first request wins: asking for 0 and then 3 exits with 0, and both calls succeed.
  if (!exit_code_) exit_code_ = code;
  loop_wake_.notify_all();
  return {};
}

Status HeadlessApp::post_impl(std::function<void()> work) {
  std::lock_guard lock(loop_mutex_);
  if (loop_gone_) return make_error("the event loop is gone");
  queue_.push_back(std::move(work));
  loop_wake_.notify_all();
  return {};
}

TimerId HeadlessApp::start_timer_impl(std::chrono::milliseconds delay, std::function<void()> work) {
  std::lock_guard lock(loop_mutex_);
  TimerId id = next_timer_++;
  // The deadline is fixed at the start, so a zero delay is due at the next look at the timers. The
  // notification below lets a sleeping run_impl shorten its wait for a nearer deadline.
  timers_.emplace(id, Timer{tick_clock().now() + delay, std::move(work)});
  loop_wake_.notify_all();
  return id;
}

// An id that has already fired or was never given out is ignored. The sleeping loop is not woken;
// it wakes at the old deadline and finds nothing to run.
void HeadlessApp::cancel_timer_impl(TimerId id) {
  std::lock_guard lock(loop_mutex_);
  timers_.erase(id);
}

// --- Windows and monitors ---

HeadlessApp::WindowModel* HeadlessApp::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void HeadlessApp::queue_window_event(const WindowModel& window, WindowEvent event) {
  // The handlers are copied into the closure, so the event still arrives if the window is erased
  // first, and handlers added after this point do not see it.
  auto handlers = window.handlers;
  if (handlers.empty()) return;
  (void)post_impl([handlers = std::move(handlers), event = std::move(event)] {
    for (const auto& handler : handlers) handler(event);
  });
}

// Gives focus to one window and takes it from the others, queueing events only for those that
// change. They are queued in label order, so moving focus from "b" to "a" reports the gain before
// the loss.
void HeadlessApp::set_focus(const std::string& label) {
  for (auto& [other, window] : windows_) {
    bool focused = other == label;
    if (window.state.focused == focused) continue;
    window.state.focused = focused;
    queue_window_event(window, window_event::Focused{focused});
  }
}

bool HeadlessApp::has_window_impl(const std::string& label) { return find(label) != nullptr; }

std::vector<std::string> HeadlessApp::window_labels_impl() {
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

Status HeadlessApp::create_window_impl(const WindowOptions& options) {
  if (failing(Fault::build_window)) return make_error("the window could not be built");
  if (find(options.label)) return make_error("a window labelled " + options.label + " already exists");
  if (desktop_.monitors.empty()) return make_error("there is no monitor to open a window on");
  const Monitor& primary = desktop_.monitors.front();
  WindowModel window;
  window.state.options = options;
  window.state.size = {scaled(options.inner_size.width, primary.scale_factor),
                       scaled(options.inner_size.height, primary.scale_factor)};
  if (options.position) {
    window.state.position = *options.position;
  } else if (options.centred) {
    // Signed arithmetic lets a window larger than the monitor stick out evenly: on a 1920-wide
    // monitor at x 0, a width of 800 gives x 560 and a width of 2000 gives -40.
    window.state.position = {
        primary.position.x + (static_cast<std::int32_t>(primary.size.width) -
                              static_cast<std::int32_t>(window.state.size.width)) / 2,
        primary.position.y + (static_cast<std::int32_t>(primary.size.height) -
                              static_cast<std::int32_t>(window.state.size.height)) / 2};
  } else {
    window.state.position = primary.position;
  }
  window.state.visible = options.visible;
  window.state.stacking = options.always_on_top ? Stacking::always_on_top : Stacking::normal;
  windows_.emplace(options.label, std::move(window));
  // Must follow the emplace, since set_focus only visits windows in the map. The new window has no
  // handlers yet, so only a window losing focus can get an event.
  if (options.visible && options.focus) set_focus(options.label);
  return {};
}

Result<std::vector<Monitor>> HeadlessApp::monitors_impl() {
  if (failing(Fault::monitor_list)) return make_error("the monitors cannot be listed");
  return desktop_.monitors;
}

Result<std::optional<Monitor>> HeadlessApp::primary_monitor_impl() {
  if (failing(Fault::primary_monitor)) return make_error("the primary monitor cannot be read");
  // A desktop without monitors is a successful answer with no value, unlike the injected fault
  // above, which is an error.
  if (desktop_.monitors.empty()) return std::optional<Monitor>();
  return std::optional<Monitor>(desktop_.monitors.front());
}

Result<bool> HeadlessApp::window_visible_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  if (failing(Fault::visibility_query)) return make_error("the visibility cannot be read");
  return window->state.visible;
}

Status HeadlessApp::window_show_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  window->state.visible = true;
  return {};
}

Status HeadlessApp::window_hide_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  window->state.visible = false;
  // Going through set_focus lets the window's handlers hear of the lost focus.
  if (window->state.focused) set_focus("");
  return {};
}

Status HeadlessApp::window_focus_impl(const std::string& label) {
  if (!find(label)) return no_such_window(label);
  set_focus(label);
  return {};
}

Status HeadlessApp::window_close_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  // Has to be queued before the erase, which destroys the handler list and leaves the window
  // pointer dangling.
  queue_window_event(*window, window_event::Destroyed{});
  windows_.erase(label);
  if (popup_window_ == label) popup_.reset();
  return {};
}

Status HeadlessApp::window_set_position_impl(const std::string& label, PhysicalPosition outer) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  if (failing(Fault::move)) return make_error("the window cannot be moved");
  // Moving to the same place succeeds but queues no Moved event.
  if (window->state.position == outer) return {};
  window->state.position = outer;
  queue_window_event(*window, window_event::Moved{outer});
  return {};
}

Status HeadlessApp::window_set_size_impl(const std::string& label, LogicalSize inner) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  // The logical size is scaled by the monitor the window is on before the resize: 800x600 at scale
  // 1.5 becomes 1200x900. If that monitor cannot be told, the scale is 1.
  auto monitor = window_current_monitor_impl(label);
  double scale = monitor.ok() && monitor.value() ? monitor.value()->scale_factor : 1.0;
  PhysicalSize size{scaled(inner.width, scale), scaled(inner.height, scale)};
  if (size.width == 0 || size.height == 0) return make_error("a window size must be positive");
  if (window->state.size == size) return {};
  window->state.size = size;
  queue_window_event(*window, window_event::Resized{size});
  return {};
}

Status HeadlessApp::window_start_dragging_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  ++window->state.drags;  // no pointer to follow: the drag ends at once
  return {};
}

Result<PhysicalPosition> HeadlessApp::window_outer_position_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  return window->state.position;
}

Result<PhysicalSize> HeadlessApp::window_outer_size_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  if (failing(Fault::outer_size)) return make_error("the window size cannot be read");
  return window->state.size;  // no frame: outer and inner sizes agree
}

Result<PhysicalSize> HeadlessApp::window_inner_size_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  return window->state.size;
}

Result<std::optional<Monitor>> HeadlessApp::window_current_monitor_impl(const std::string& label) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  if (failing(Fault::current_monitor)) return make_error("the current monitor cannot be read");
  // The monitor holding most of the window, else the nearest one, as desktop toolkits answer.
  const auto& s = window->state;
  std::int64_t x0 = s.position.x, y0 = s.position.y;
  std::int64_t x1 = x0 + s.size.width, y1 = y0 + s.size.height;
  const Monitor* best = nullptr;
  std::int64_t best_area = 0;
  for (const auto& m : desktop_.monitors) {
    std::int64_t area = overlap(x0, x1, m.position.x, std::int64_t{m.position.x} + m.size.width) *
                        overlap(y0, y1, m.position.y, std::int64_t{m.position.y} + m.size.height);
    // With monitors side by side meeting at x 1920, a window from 1800 to 2200 has 120 columns on
    // the first and 280 on the second, so the second wins. Equal areas stay with the earlier
    // monitor.
    if (area > best_area) best = &m, best_area = area;
  }
  if (!best) {
    // Reached when no monitor shares any area with the window, which includes a window of zero
    // width or height. Distance is measured from the window's centre, and ties again go to the
    // earlier monitor.
    std::int64_t cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    for (const auto& m : desktop_.monitors)
      if (!best || distance2(m, cx, cy) < distance2(*best, cx, cy)) best = &m;
  }
  if (!best) return std::optional<Monitor>();
  return std::optional<Monitor>(*best);
}

Status HeadlessApp::window_set_cursor_events_impl(const std::string& label, CursorEvents mode) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  window->state.cursor = mode;
  return {};
}

Status HeadlessApp::window_set_stacking_impl(const std::string& label, Stacking stacking) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  window->state.stacking = stacking;
  return {};
}

Status HeadlessApp::window_popup_menu_impl(const std::string& label, const Menu& menu) {
  if (!find(label)) return no_such_window(label);
  // Checked before anything is stored, so a refused menu leaves the previous pop-up in place. An
  // accepted one replaces it, as there is a single slot.
  if (auto fault = menu_model_fault(menu)) return make_error(*fault);
  popup_ = menu;
  popup_window_ = label;
  return {};
}

Status HeadlessApp::window_on_event_impl(const std::string& label, WindowEventHandler handler) {
  auto* window = find(label);
  if (!window) return no_such_window(label);
  window->handlers.push_back(std::move(handler));
  return {};
}

// --- Events ---

Status HeadlessApp::emit_impl(std::string_view event, const std::string& payload_json) {
  // Held during the call so that emissions reach the observer one by one. The observer must
  // therefore not emit or replace itself on the same thread, because the mutex is not recursive.
  std::lock_guard lock(emit_mutex_);
  if (emit_observer_) emit_observer_(event, payload_json);
  return {};
}

// --- Tray ---

Status HeadlessApp::create_tray_icon_impl(const TrayIconSpec& spec) {
  if (spec.id.empty()) return make_error("a tray icon needs an id");
  if (trays_.count(spec.id)) return make_error("a tray icon " + spec.id + " already exists");
  if (auto fault = menu_model_fault(spec.menu)) return make_error(*fault);
  trays_.emplace(spec.id, spec);
  return {};
}

Status HeadlessApp::set_tray_menu_impl(const std::string& tray_id, const Menu& menu) {
  auto it = trays_.find(tray_id);
  if (it == trays_.end()) return make_error("no tray icon " + tray_id);
  if (auto fault = menu_model_fault(menu)) return make_error(*fault);
  // Replaces the whole menu, so check marks flipped by earlier clicks give way to those of the new
  // one.
  it->second.menu = menu;
  return {};
}

bool HeadlessApp::has_tray_icon_impl(const std::string& tray_id) { return trays_.count(tray_id) != 0; }

// --- Inspection ---

std::optional<HeadlessApp::WindowState> HeadlessApp::window_state(const std::string& label) const {
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.state;
}

std::optional<Menu> HeadlessApp::tray_menu(const std::string& tray_id) const {
  auto it = trays_.find(tray_id);
  if (it == trays_.end()) return std::nullopt;
  return it->second.menu;
}

std::optional<Menu> HeadlessApp::popup_menu() const { return popup_; }
// The label outlasts the menu, as neither a click nor closing the window clears it; popup_menu()
// tells whether one is still open.
std::string HeadlessApp::popup_window() const { return popup_window_; }

// Windows keep their physical position and size and get no event; their current monitor is worked
// out afresh at the next query.
void HeadlessApp::set_desktop_for_testing(Desktop desktop) { desktop_ = std::move(desktop); }

// A fault stays in force for each later call until it is switched off; it is not used up by the
// first failure.
void HeadlessApp::set_fault_for_testing(Fault fault, bool fails) {
  if (fails)
    faults_.insert(fault);
  else
    faults_.erase(fault);
}

}  // namespace ombrel::platform::headless
