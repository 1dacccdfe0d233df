#include "shell/placement.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/page_events.h"
#include "base/state_file.h"
#include "base/strict_json.h"

namespace ombrel::shell {

namespace {

using platform::Monitor;
using platform::PhysicalPosition;

// Coordinates wrap at 32 bits as the stored form does; sums are formed wide so none overflows.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(v); }

// The bring-back corner of a monitor for a window of this size; a window larger than the
// monitor contributes 0 on that axis.
PhysicalPosition corner(PhysicalPosition origin, const Monitor& monitor, platform::PhysicalSize size,
                        std::int32_t right, std::int32_t bottom) {
  auto room = [](std::uint32_t outer, std::uint32_t inner) -> std::int64_t {
    return outer > inner ? wrap32(std::int64_t{outer} - inner) : 0;
  };
  return {wrap32(origin.x + room(monitor.size.width, size.width) - right),
          wrap32(origin.y + room(monitor.size.height, size.height) - bottom)};
}

// The size the window is given at its start, in physical pixels of the monitor; zero when the
// configuration has no such window.
platform::PhysicalSize configured_size(const platform::App& app, const std::string& label,
                                       const Monitor& monitor) {
  for (const auto& options : app.config().windows) {
    if (options.label != label) continue;
    auto physical = [&](double logical) {
      const long pixels = std::lround(logical * monitor.scale_factor);
      return static_cast<std::uint32_t>(std::clamp(pixels, 0L, long{INT32_MAX}));
    };
    return {physical(options.inner_size.width), physical(options.inner_size.height)};
  }
  return {0, 0};
}

void place_at_default_corner(platform::App& app, platform::Window& pet) {
  auto monitor = pet.current_monitor();
  auto reported = pet.outer_size();
  if (!monitor.ok() || !monitor->has_value() || !reported.ok()) return;
  // A window not yet shown, or shown but not yet sized by the window manager, reports the size it
  // was realized at, which may be a pixel: the corner is then the configured size's. A frame the
  // window manager has put around the window makes it larger than that.
  const platform::PhysicalSize wanted = configured_size(app, pet.label(), **monitor);
  const platform::PhysicalSize size{std::max(reported->width, wanted.width),
                                    std::max(reported->height, wanted.height)};
  // Measured from the primary monitor's top-left corner, which on X11 need not be the desktop's
  // origin; without a primary monitor, from the origin. A window larger than the monitor goes past
  // the left or top edge.
  auto primary = app.primary_monitor();
  const PhysicalPosition origin =
      primary.ok() && primary->has_value() ? (*primary)->position : PhysicalPosition{0, 0};
  const Monitor& m = **monitor;
  (void)pet.set_position(
      {wrap32(std::int64_t{origin.x} + m.size.width - size.width - kDefaultRightMargin),
       wrap32(std::int64_t{origin.y} + m.size.height - size.height - kDefaultBottomMargin)});
}

}  // namespace

std::optional<PhysicalPosition> parse_winpos(std::string_view text) {
  auto values = read_json_text<std::vector<std::int32_t>>(text);
  if (!values.ok() || values->size() != 2) return std::nullopt;
  return PhysicalPosition{(*values)[0], (*values)[1]};
}

std::string winpos_text(PhysicalPosition position) {
  return "[" + std::to_string(position.x) + "," + std::to_string(position.y) + "]";
}

bool position_on_a_monitor(const std::vector<Monitor>& monitors, std::int32_t x, std::int32_t y) {
  // Signed 32-bit arithmetic as stored; widened so that no sum can overflow.
  std::int64_t px = x, py = y;
  for (const auto& m : monitors) {
    std::int64_t mx = m.position.x, my = m.position.y;
    if (px + kUsableRight >= mx && px + kUsableLeft < mx + m.size.width &&
        py + kUsableBottom >= my && py + kUsableTop < my + m.size.height)
      return true;
  }
  return false;
}

WindowPositionSaver::WindowPositionSaver(platform::App& app, std::filesystem::path file)
    : app_(app), file_(std::move(file)), last_write_(app.tick_clock().now()) {}

void WindowPositionSaver::write(PhysicalPosition position) {
  last_write_ = app_.tick_clock().now();
  pending_.reset();
  (void)save_state_file(file_, winpos_text(position));
}

void WindowPositionSaver::on_window_event(const platform::WindowEvent& event) {
  auto* moved = std::get_if<platform::window_event::Moved>(&event);
  if (!moved) return;
  std::lock_guard lock(mutex_);
  auto since = app_.tick_clock().now() - last_write_;
  if (since >= kWinposWriteInterval) {
    if (timer_) app_.cancel_timer(*std::exchange(timer_, std::nullopt));
    write(moved->position);
    return;
  }
  // Too soon: keep the newest position and write it once the interval is over.
  pending_ = moved->position;
  if (timer_) return;
  timer_ = app_.start_timer(kWinposWriteInterval - since, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard timer_lock(self->mutex_);
    self->timer_.reset();
    if (self->pending_) self->write(*self->pending_);
  });
}

void restore_pet_position(platform::App& app, const std::filesystem::path& app_dir, std::uint64_t now) {
  auto pet = app.window(kPetWindow);
  if (!pet) return;
  std::filesystem::path file = app_dir / kWinposFile;

  auto parse = [](const std::string& text) -> Result<PhysicalPosition> {
    if (auto position = parse_winpos(text)) return *position;
    return make_error("not an array of two 32-bit integers");
  };
  const std::optional<PhysicalPosition> saved =
      read_state_file(file, now, parse, "the pet starts at its default place");
  auto monitors = saved ? app.monitors() : Result<std::vector<Monitor>>(make_error("unused"));
  if (saved && monitors.ok() && position_on_a_monitor(*monitors, saved->x, saved->y))
    (void)pet->set_position(*saved);  // a failed move is dropped, with no default placement
  else
    place_at_default_corner(app, *pet);

  // The saver lives as long as the window's handlers, which the window's lifetime bounds.
  auto saver = std::make_shared<WindowPositionSaver>(app, file);
  (void)pet->on_event([saver](const platform::WindowEvent& event) { saver->on_window_event(event); });
}

void toggle_pet(platform::App& app) {
  auto pet = app.window(kPetWindow);
  if (!pet) return;
  auto visible = pet->is_visible();
  if (visible.ok() && !*visible)
    (void)pet->show();
  else
    (void)pet->hide();  // visible, or the question failed
}

Status bring_pet_back(platform::App& app) {
  auto pet = app.window(kPetWindow);
  if (!pet) return make_error("找不到宠物窗口");
  auto primary = OMBREL_TRY(app.primary_monitor());
  if (!primary) {
    auto current = pet->current_monitor();
    if (!current.ok() || !current->has_value()) return make_error("没有可用显示器");
    primary = **current;
  }
  auto size = OMBREL_TRY(pet->outer_size());
  OMBREL_TRY(pet->set_position(
      corner(primary->position, *primary, size, kBringBackRightMargin, kBringBackBottomMargin)));
  (void)pet->show();
  (void)pet->focus();
  (void)app.emit(kBringPetBackEvent, nlohmann::json(nullptr));
  return {};
}

Status set_ignore_cursor_events(platform::Window window, bool ignore) {
  return window.set_cursor_events(ignore ? platform::CursorEvents::pass_through
                                         : platform::CursorEvents::take);
}

nlohmann::json cursor_point(platform::App& app) {
  auto point = app.cursor_point();
  if (!point) return nlohmann::json::array({-1.0, -1.0});
  return nlohmann::json::array({point->x, point->y});
}

bool mouse_left_down(platform::App& app) { return app.mouse_left_down(); }

nlohmann::json input_activity(platform::App& app) {
  auto counts = app.input_activity();
  return nlohmann::json::array({counts.keyboard, counts.pointer});
}

nlohmann::json frontmost_window(platform::App& app) {
  auto front = app.frontmost_window();
  if (!front) return nullptr;
  return {{"x", front->x}, {"y", front->y}, {"w", front->width}, {"h", front->height}, {"owner", front->owner}};
}

}  // namespace ombrel::shell
