// One tray icon: a StatusNotifier item through libayatana-appindicator3, with its menu. Where no
// StatusNotifier host runs (a bare X server), the icon simply shows nowhere; that is no error.
// Main thread only. The icon's picture is written as a PNG into the given folder (created when
// missing), where the indicator's host reads it; the file is rewritten at every start.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "base/result.h"
#include "platform/gtk/native_menu.h"
#include "platform/menu.h"

namespace ombrel::platform::gtk {

class TrayIcon {
 public:
  // indicator_id must be unique on the session bus among this user's programs.
  static Result<std::unique_ptr<TrayIcon>> create(const std::string& indicator_id,
                                                  const TrayIconSpec& spec, MenuClick on_click,
                                                  const std::string& icon_folder);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  void set_menu(const Menu& menu);

 private:
  TrayIcon() = default;

  GObject* indicator_ = nullptr;  // AppIndicator, owned
  GtkWidget* menu_ = nullptr;     // owned (a sunk reference)
  MenuClick on_click_;
  std::string icon_folder_;  // empty: no picture
};

}  // namespace ombrel::platform::gtk
