#pragma once
// The main window's toolbar "MA_Toolbar" as data: which items exist, their
// labels, images, actions and tool tips, and the default and allowed sets.
// The desktop layer turns an item into a button, a pop-up or a view.
#include <optional>
#include <string>
#include <vector>

namespace velto::shell {

inline constexpr const char* MainToolbarIdentifier = "MA_Toolbar";
inline constexpr const char* ToolbarSeparatorItem = "NSToolbarSeparatorItem";
inline constexpr const char* ToolbarSpaceItem = "NSToolbarSpaceItem";
inline constexpr const char* ToolbarFlexibleSpaceItem = "NSToolbarFlexibleSpaceItem";

struct ToolbarItemInfo {
  enum class Kind { Button, Popup, SearchField, Spinner };
  std::string identifier;
  Kind kind = Kind::Button;
  std::string label;
  std::string paletteLabel;
  std::string imageBase;  // button base name; images are "<base>.svg" and "<base>Pressed.svg"
  std::string action;     // empty for pop-ups and the spinner
  std::string toolTip;
  std::string menu;       // pop-ups: "styles" or "folder"; attached only inside the toolbar
};

// Image file names of a button base name, normal first: N, NPressed, NSmall, NSmallPressed.
std::vector<std::string> buttonImageNames(const std::string& base);

// nullopt for an unknown identifier (no plug-in supplies toolbar items here).
std::optional<ToolbarItemInfo> toolbarItem(const std::string& identifier, bool willBeInsertedIntoToolbar);
std::vector<std::string> toolbarDefaultItemIdentifiers();
std::vector<std::string> toolbarAllowedItemIdentifiers();

// "Hide Toolbar" / "Show Toolbar" for the window's toolbar menu item; nullopt disables it (no toolbar).
std::optional<std::string> toggleToolbarTitle(bool hasToolbar, bool toolbarVisible);

}  // namespace velto::shell
