/*
 * Puts an icon with a menu into the desktop's tray through an AppIndicator. The indicator takes
 * its picture by folder and name, so create writes the PNG first, then builds the indicator,
 * points it at the folder, attaches the menu and turns it active last. set_menu serves both that
 * first menu and later replacements, with the click handler stored at creation.
 */
#include "platform/gtk/tray_icon.h"

#include <glib/gstdio.h>

#include <memory>

#include "platform/gtk/icon_pixbuf.h"

// libayatana-appindicator3 marks its GTK 3 interface deprecated in favour of a GLib-only one
// that Debian 12 does not ship.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libayatana-appindicator/app-indicator.h>

namespace ombrel::platform::gtk {

namespace {

constexpr const char* kIconName = "ombrel-tray";

// Writes the picture as <folder>/ombrel-tray.png, replacing an older one.
Status write_icon(const Icon& icon, const std::string& folder) {
  GdkPixbuf* pixbuf = pixbuf_of(icon);
  if (!pixbuf) return make_error("the tray icon's picture has the wrong size");
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    g_object_unref(pixbuf);
    return make_error("cannot write the tray icon: cannot create " + folder);
  }
  // The base name must stay kIconName: create hands the indicator that name without folder or
  // extension.
  std::string file = folder + "/" + kIconName + ".png";
  GError* error = nullptr;
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string message = error->message;
    g_error_free(error);
    return make_error("cannot write the tray icon: " + message);
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(const std::string& indicator_id,
                                                   const TrayIconSpec& spec, MenuClick on_click,
                                                   const std::string& icon_folder) {
  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  // Must be stored before set_menu runs below, which builds the menu with it.
  tray->on_click_ = std::move(on_click);
  if (spec.icon) {
    OMBREL_TRY(write_icon(*spec.icon, icon_folder));
    tray->icon_folder_ = icon_folder;
  }
  AppIndicator* indicator = app_indicator_new(indicator_id.c_str(), spec.icon ? kIconName : "",
                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // An early return destroys the half-built tray; its destructor skips whichever of indicator and
  // menu is still null.
  if (indicator == nullptr) return make_error("the tray icon could not be built");
  tray->indicator_ = G_OBJECT(indicator);
  if (!tray->icon_folder_.empty()) {
    app_indicator_set_icon_theme_path(indicator, tray->icon_folder_.c_str());
    app_indicator_set_icon_full(indicator, kIconName, spec.tooltip.c_str());
  }
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  tray->set_menu(spec.menu);
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

void TrayIcon::set_menu(const Menu& menu) {
  GtkWidget* built = build_native_menu(menu, on_click_);
  // A new widget's reference is floating; sinking it makes it ours, to be dropped in the next
  // set_menu or the destructor.
  g_object_ref_sink(built);
  app_indicator_set_menu(APP_INDICATOR(indicator_), GTK_MENU(built));
  // The old menu goes only after the indicator holds the new one, so the indicator is not left
  // with a destroyed menu.
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  menu_ = built;
}

TrayIcon::~TrayIcon() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(APP_INDICATOR(indicator_), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

}  // namespace ombrel::platform::gtk

#pragma GCC diagnostic pop
