/*
 * Turns the menu model into GTK widgets by walking the item tree depth first. Widgets are appended
 * in model order, and a submenu's items go through the same walk into a menu of their own. Plain
 * and check items each carry a heap-held click record tied to their signal connection.
 */
#include "platform/gtk/native_menu.h"

#include <variant>

namespace ombrel::platform::gtk {

namespace {

struct ItemClick {
  std::string id;
  MenuClick on_click;
};

// The signal connection owns the ItemClick: GLib runs the deleter when the handler goes away, at
// the latest with the item, so nothing else may free it. The callback learns the id only, not a
// check item's new mark.
void connect_click(GtkWidget* item, const std::string& id, const MenuClick& on_click) {
  g_signal_connect_data(
      item, "activate",
      G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* click = static_cast<ItemClick*>(data);
        click->on_click(click->id);
      }),
      new ItemClick{id, on_click},
      [](gpointer data, GClosure*) { delete static_cast<ItemClick*>(data); }, GConnectFlags{});
}

void fill(GtkWidget* shell, const std::vector<MenuItem>& items, const MenuClick& on_click) {
  for (const auto& item : items) {
    GtkWidget* widget = nullptr;
    if (const auto* plain = std::get_if<PlainItem>(&item.kind)) {
      widget = gtk_menu_item_new_with_label(plain->text.c_str());
      gtk_widget_set_sensitive(widget, plain->enabled);
      connect_click(widget, plain->id, on_click);
    } else if (const auto* check = std::get_if<CheckItem>(&item.kind)) {
      widget = gtk_check_menu_item_new_with_label(check->text.c_str());
      // Set before the click is connected, so setting the mark is no click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), check->checked);
      gtk_widget_set_sensitive(widget, check->enabled);
      connect_click(widget, check->id, on_click);
    } else {
      // A new kind added to the variant without its own branch would make this std::get throw.
      const auto& sub = std::get<Submenu>(item.kind);
      widget = gtk_menu_item_new_with_label(sub.text.c_str());
      gtk_widget_set_sensitive(widget, sub.enabled);
      GtkWidget* submenu = gtk_menu_new();
      fill(submenu, sub.items, on_click);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
  }
}

}  // namespace

GtkWidget* build_native_menu(const Menu& menu, const MenuClick& on_click) {
  GtkWidget* shell = gtk_menu_new();
  fill(shell, menu.items, on_click);
  // GTK 3 widgets start hidden; without this the items would be missing from the opened menu.
  gtk_widget_show_all(shell);
  return shell;
}

}  // namespace ombrel::platform::gtk
