// Native menus as plain data: the tray menu and pop-up menus are described by a Menu value and
// handed to the platform, which builds the toolkit's menu from it on the main thread. A click on
// any item of any native menu reaches the application's single menu-event handler with the item's
// id (App::set_menu_event_handler). Values are copyable and may be built on any thread.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/icon.h"

namespace ombrel::platform {

struct MenuItem;

struct PlainItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool operator==(const PlainItem&) const = default;
};

struct CheckItem {
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  bool operator==(const CheckItem&) const = default;
};

// A submenu has no id of its own that any handler uses; clicks come from its items.
struct Submenu {
  std::string text;
  bool enabled = true;
  std::vector<MenuItem> items;
  bool operator==(const Submenu&) const;  // defaulted in menu.cpp: clang 14 crashes on it here
};

struct MenuItem {
  std::variant<PlainItem, CheckItem, Submenu> kind;
  bool operator==(const MenuItem&) const;
};

struct Menu {
  std::vector<MenuItem> items;
  bool operator==(const Menu&) const = default;
};

// The item with this id anywhere in the menu (submenus searched depth first), if any. Submenus
// themselves are never found.
const MenuItem* find_menu_item(const Menu& menu, const std::string& id);

// An id that the platform cannot build: an item with an empty id. One id may serve several items
// (a list of names from elsewhere may repeat one); a click on any of them sends that id.
std::optional<std::string> menu_model_fault(const Menu& menu);

struct TrayIconSpec {
  std::string id;  // the tray icon is found again by this id
  std::string tooltip;
  std::optional<Icon> icon;
  Menu menu;
};

}  // namespace ombrel::platform
