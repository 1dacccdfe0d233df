/*
 * Walks menu trees recursively, in item order, both to find an item by id and to check the ids;
 * each walk stops at its first hit. Submenus are only descended into, as they have no id.
 */
#include "platform/menu.h"

namespace ombrel::platform {

namespace {

const std::string* item_id(const MenuItem& item) {
  if (auto* plain = std::get_if<PlainItem>(&item.kind)) return &plain->id;
  if (auto* check = std::get_if<CheckItem>(&item.kind)) return &check->id;
  return nullptr;
}

const MenuItem* find_in(const std::vector<MenuItem>& items, const std::string& id) {
  for (const auto& item : items) {
    // item_id gives null for a submenu, so the pointer is tested before the comparison.
    if (const auto* own = item_id(item); own && *own == id) return &item;
    if (auto* sub = std::get_if<Submenu>(&item.kind))
      if (const auto* found = find_in(sub->items, id)) return found;
  }
  return nullptr;
}

std::optional<std::string> fault_in(const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    if (auto* sub = std::get_if<Submenu>(&item.kind)) {
      if (auto fault = fault_in(sub->items)) return fault;
      continue;
    }
    // Submenus have already left through continue, so item_id cannot be null here.
    if (item_id(item)->empty()) return std::string("a menu item has an empty id");
  }
  return std::nullopt;
}

}  // namespace

bool Submenu::operator==(const Submenu&) const = default;
bool MenuItem::operator==(const MenuItem&) const = default;

const MenuItem* find_menu_item(const Menu& menu, const std::string& id) {
  return find_in(menu.items, id);
}

std::optional<std::string> menu_model_fault(const Menu& menu) { return fault_in(menu.items); }

}  // namespace ombrel::platform
