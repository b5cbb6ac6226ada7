#pragma once
// Menus as data: the shell builds and localises them, the desktop layer
// draws them and sends an item's action back to the application delegate.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::shell {

struct MenuItem {
  std::string title;
  std::string action;         // operation of the delegate; empty for submenu parents and separators
  std::string keyEquivalent;  // e.g. "Ctrl+Q"
  bool separator = false;
  bool enabled = true;
  bool targetsDelegate = true;
  std::vector<MenuItem> submenu;
  std::string submenuTitle;

  static MenuItem separatorItem() {
    MenuItem m;
    m.separator = true;
    return m;
  }
};

// Display texts keyed by the text itself; a missing key shows the key.
class LocalisationTable {
 public:
  static LocalisationTable& mainTable();
  std::string lookup(const std::string& key) const;
  void set(const std::string& key, std::string value) { table_[key] = std::move(value); }

 private:
  std::map<std::string, std::string> table_;
};

// Replaces every title (not separators) by its localised text, submenus depth first.
void localiseMenus(std::vector<MenuItem>& items);

// The first item of the main menu's second level whose action is the given one.
const MenuItem* findMenuItemForAction(const std::vector<MenuItem>& mainMenu, const std::string& action);
MenuItem* findMenuItemForAction(std::vector<MenuItem>& mainMenu, const std::string& action);
// A new item with that item's title, the action and no key equivalent.
std::optional<MenuItem> duplicateMenuItemForAction(const std::vector<MenuItem>& mainMenu, const std::string& action);
MenuItem makeMenuItemWithTitle(const std::string& title, const std::string& action);

}  // namespace velto::shell
