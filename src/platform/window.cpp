/*
 * Carries each window operation to the main thread: the method wraps the matching App call in a
 * lambda, App::on_main runs it, and its result is returned unchanged. The lambdas capture the
 * handle and the arguments by reference, which holds only because on_main waits for them to
 * finish; making it return earlier would leave them dangling. The App is not owned and must
 * outlive its Window handles.
 */
#include "platform/window.h"

#include "platform/app.h"

namespace ombrel::platform {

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
// The caller's menu is read through the reference while the call waits, so it must not be changed
// from another thread meanwhile.
Status Window::popup_menu(const Menu& menu) {
  return app_->on_main([&] { return app_->window_popup_menu_impl(label_, menu); });
}
Status Window::on_event(WindowEventHandler handler) {
  // The handler is moved out when the lambda runs, so the lambda can serve for one run only.
  return app_->on_main([&] { return app_->window_on_event_impl(label_, std::move(handler)); });
}

}  // namespace ombrel::platform
