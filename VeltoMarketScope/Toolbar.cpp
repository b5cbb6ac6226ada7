/*
 * Describes each main-window toolbar item as a ToolbarItemInfo built from a fixed table keyed by
 * identifier. Labels and tool tips are looked up in the main localisation table on every call.
 * toolbarItem is the factory the desktop layer calls for each identifier. The two identifier lists
 * give what a new toolbar shows and what the user may add, and every default identifier also
 * appears in the allowed list.
 */
#include "VeltoMarketScope/Toolbar.h"

#include "VeltoMarketScope/MenuModel.h"

namespace velto::shell {

std::vector<std::string> buttonImageNames(const std::string& base) {
  return {base + ".svg", base + "Pressed.svg", base + "Small.svg", base + "SmallPressed.svg"};
}

std::optional<ToolbarItemInfo> toolbarItem(const std::string& id, bool willBeInsertedIntoToolbar) {
  auto L = [](const char* s) { return LocalisationTable::mainTable().lookup(s); };
  using K = ToolbarItemInfo::Kind;
  // Ordinary buttons use one label for both the toolbar and the palette, and an empty tip stays
  // empty instead of being looked up.
  auto button = [&](const char* label, const char* image, const char* action, const char* tip) {
    ToolbarItemInfo s{id, K::Button, L(label), L(label), image, action, tip[0] ? L(tip) : std::string(), ""};
    return s;
  };
  // The search field has an action and a tool tip but no image.
  if (id == "SearchItem") return ToolbarItemInfo{id, K::SearchField, L("Search Articles"), L("Search Articles"), "",
                                                 "searchUsingToolbarTextField:", L("Search Articles"), ""};
  if (id == "Subscribe") return button("Subscribe", "subscribeButton", "newSubscription:", "");
  if (id == "PreviousButton") return button("Back", "previousButton", "goBack:", "Back");
  if (id == "NextButton") return button("Next Unread", "nextButton", "viewNextUnread:", "Next Unread");
  if (id == "SkipFolder") return button("Skip Folder", "skipFolderButton", "skipFolder:", "Skip Folder");
  if (id == "Refresh")
    return button("Refresh", "refreshButton", "refreshAllSubscriptions:", "Refresh all your subscriptions");
  if (id == "MailLink")
    return button("Send Link", "mailLinkButton", "mailLinkToArticlePage:",
                  "Email a link to the current article or website");
  if (id == "EmptyTrash")
    return button("Empty Trash", "emptyTrashButton", "emptyTrash:", "Delete all articles in the trash");
  if (id == "GetInfo")
    return button("Get Info", "getInfoButton", "getInfo:", "See information about the selected subscription");
  // The two pop-ups share one shape and differ only in text, image and menu. The menu name stays
  // empty when the item is built for the customisation palette rather than for the toolbar.
  if (id == "Styles" || id == "Action") {
    bool styles = id == "Styles";
    ToolbarItemInfo s{id, K::Popup, L(styles ? "Style" : "Action"), L(styles ? "Style" : "Action"),
                      styles ? "stylesMenuButton" : "popupMenuButton", "",
                      L(styles ? "Display the list of available styles" : "Additional actions for the selected folder"),
                      ""};
    if (willBeInsertedIntoToolbar) s.menu = styles ? "styles" : "folder";
    return s;
  }
  // The spinner has no toolbar label, only a palette label, and no action or image.
  if (id == "Spinner") return ToolbarItemInfo{id, K::Spinner, "", L("Progress"), "", "", "", ""};
  // Any identifier not matched above, including the separator and space items, gives nothing.
  return std::nullopt;
}

std::vector<std::string> toolbarDefaultItemIdentifiers() {
  return {"Subscribe", "SkipFolder", "Action", "Refresh", ToolbarFlexibleSpaceItem, "SearchItem"};
}

std::vector<std::string> toolbarAllowedItemIdentifiers() {
  return {ToolbarSeparatorItem, ToolbarSpaceItem, ToolbarFlexibleSpaceItem, "Refresh", "Subscribe", "SkipFolder",
          "EmptyTrash", "Action", "SearchItem", "Spinner", "MailLink", "GetInfo", "Styles", "PreviousButton",
          "NextButton"};
}

std::optional<std::string> toggleToolbarTitle(bool hasToolbar, bool toolbarVisible) {
  if (!hasToolbar) return std::nullopt;
  // The title names the action the item would take, so a visible toolbar offers 'Hide Toolbar'.
  return LocalisationTable::mainTable().lookup(toolbarVisible ? "Hide Toolbar" : "Show Toolbar");
}

}  // namespace velto::shell
