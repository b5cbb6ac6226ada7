/*
 * Localises menu titles through one process-wide table, and finds, copies or builds menu items by
 * their delegate action.
 */
#include "VeltoMarketScope/MenuModel.h"

namespace velto::shell {

LocalisationTable& LocalisationTable::mainTable() {
  static LocalisationTable table;
  return table;
}

std::string LocalisationTable::lookup(const std::string& key) const {
  auto it = table_.find(key);
  // An empty translation counts as missing, so the key itself is shown.
  return it == table_.end() || it->second.empty() ? key : it->second;
}

void localiseMenus(std::vector<MenuItem>& items) {
  for (auto& item : items) {
    if (item.separator) continue;
    item.title = LocalisationTable::mainTable().lookup(item.title);
    if (!item.submenu.empty()) {
      // The parent's already localised title is copied as the submenu title before the children
      // are localised.
      item.submenuTitle = item.title;
      localiseMenus(item.submenu);
    }
  }
}

MenuItem* findMenuItemForAction(std::vector<MenuItem>& mainMenu, const std::string& action) {
  for (auto& top : mainMenu)
    for (auto& item : top.submenu)
      if (item.targetsDelegate && item.action == action) return &item;
  return nullptr;
}

const MenuItem* findMenuItemForAction(const std::vector<MenuItem>& mainMenu, const std::string& action) {
  // The const overload reuses the mutable search, which changes nothing.
  return findMenuItemForAction(const_cast<std::vector<MenuItem>&>(mainMenu), action);
}

std::optional<MenuItem> duplicateMenuItemForAction(const std::vector<MenuItem>& mainMenu, const std::string& action) {
  const MenuItem* found = findMenuItemForAction(mainMenu, action);
  if (!found) return std::nullopt;
  return makeMenuItemWithTitle(found->title, action);
}

MenuItem makeMenuItemWithTitle(const std::string& title, const std::string& action) {
  MenuItem m;
  m.title = title;
  m.action = action;
  return m;
}

}  // namespace velto::shell
