// Builds a GtkMenu from the platform's menu model. A click on an item calls on_click with the
// item's id; the callback is copied into every item. Main thread only; the caller owns the
// answered menu (a floating reference, as GTK hands out widgets).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/menu.h"

namespace ombrel::platform::gtk {

using MenuClick = std::function<void(const std::string& item_id)>;

GtkWidget* build_native_menu(const Menu& menu, const MenuClick& on_click);

}  // namespace ombrel::platform::gtk
