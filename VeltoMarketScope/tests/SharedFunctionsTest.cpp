/*
 * Unit tests for the shell's shared helpers: URL text escaping and parsing, folder scanning,
 * reading links out of .url and .webloc files, installing files and bundles into a folder,
 * hexadecimal colours, split-view layout strings, tag-based subview disabling, toolbar item lookup
 * and menu localisation. Each test builds its own input in a TempDir or in memory, calls the
 * helper and compares the result with a fixed expectation, so the tests share no state except the
 * main LocalisationTable that the menu test changes and then resets.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include "VeltoMarketScope/Extensions.h"
#include "VeltoMarketScope/MenuModel.h"
#include "VeltoMarketScope/SharedFunctions.h"
#include "VeltoMarketScope/Toolbar.h"
#include "ShellTestSupport.h"

using namespace velto::shell;
using namespace velto::shell::testing;
namespace fs = std::filesystem;

// Unreserved characters ('-', '.', '_', '~') pass through, while a blank becomes %20 and '/'
// becomes %2F; 'é' is two UTF-8 bytes, so it becomes two escapes, %C3%A9.
TEST(SharedFunctions, EscapeForQueryText) {
  EXPECT_EQ(escapeForQueryText("a b/c-d._~é"), "a%20b%2Fc-d._~%C3%A9");
}

TEST(SharedFunctions, ParseURLFromText) {
  struct Case { const char* text; std::optional<std::string> url; };
  for (Case c : {Case{"http://example.org/a?b=c", "http://example.org/a?b=c"}, Case{"feed:https://x.org/rss", "feed:https://x.org/rss"},
                 Case{"has space", std::nullopt}, Case{"", std::nullopt}, Case{"relative/path", "relative/path"},
                 Case{"1http://x", std::nullopt}, Case{"bad%zzescape", std::nullopt}})
    EXPECT_EQ(parseURLFromText(c.text), c.url) << c.text;
  EXPECT_EQ(safeURLFromText(std::nullopt), std::nullopt);
}

// A file and a folder share the "scpt" extension here, so the test shows that the file pass
// ignores folders and the folder pass ignores files.
TEST(SharedFunctions, CollectFolderEntries) {
  TempDir dir;
  writeFile(dir / "Tidy.scpt", "x");
  writeFile(dir / "notes.txt", "x");
  fs::create_directory(dir / "Folder.scpt");
  writeFile(dir / ".DS_Store", "x");
  std::map<std::string, std::string> files;
  // File mode with an extension filter keeps only "Tidy.scpt", keyed by its name without the
  // extension. The .txt file, the directory and the dot-file are all left out.
  collectFolderEntries(dir.path(), files, false, std::vector<std::string>{"scpt"});
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"Tidy", (dir / "Tidy.scpt").string()}}));
  std::map<std::string, std::string> folders;
  // Folder mode with no filter finds only the "Folder.scpt" directory.
  collectFolderEntries(dir.path(), folders, true, std::nullopt);
  EXPECT_EQ(folders.size(), 1u);
  // A folder that does not exist adds nothing and does not throw, so the count stays at 1.
  collectFolderEntries(dir / "missing", folders, true, std::nullopt);
  EXPECT_EQ(folders.size(), 1u);
}

TEST(SharedFunctions, WebLocationFiles) {
  TempDir dir;
  // CRLF line endings and blanks before "URL=" are still accepted inside the [InternetShortcut]
  // section.
  writeFile(dir / "a.url", "[InternetShortcut]\r\nIconIndex=0\r\n  URL=http://example.org/a\r\n");
  // Here the URL key sits under a later section, so it does not count as the shortcut's URL.
  writeFile(dir / "b.url", "[InternetShortcut]\nIconIndex=0\n[Other]\nURL=http://example.org/b\n");
  // Without an [InternetShortcut] header no URL is read.
  writeFile(dir / "c.url", "URL=http://example.org/c\n");
  writeFile(dir / "a.webloc",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>URL</key><string>https://example.org/w</string>"
            "</dict></plist>");
  // A plist whose dict has no URL key yields nothing.
  writeFile(dir / "b.webloc", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
  writeFile(dir / "doc.txt", "text");
  EXPECT_EQ(URLFromIEURLFile(dir / "a.url"), "http://example.org/a");
  EXPECT_EQ(URLFromIEURLFile(dir / "b.url"), std::nullopt);
  EXPECT_EQ(URLFromIEURLFile(dir / "c.url"), std::nullopt);
  EXPECT_EQ(URLFromIEURLFile(dir / "missing.url"), std::nullopt);
  EXPECT_EQ(URLFromInetloc(dir / "a.webloc"), "https://example.org/w");
  EXPECT_EQ(URLFromInetloc(dir / "b.webloc"), std::nullopt);
  // A file URL that points at a .webloc resolves to the link stored inside it.
  EXPECT_EQ(decodeLocalFileURL("file://" + (dir / "a.webloc").string()), "https://example.org/w");
  std::string plain = "file://" + (dir / "doc.txt").string();
  // A file URL that points at an ordinary file comes back unchanged.
  EXPECT_EQ(decodeLocalFileURL(plain), plain);
  // A file URL carries its blanks and other bytes escaped.
  fs::create_directories(dir / "My Links");
  fs::copy_file(dir / "a.webloc", dir / "My Links" / "a.webloc");
  // The folder name is written as "My%20Links" and must be unescaped to find the real "My Links"
  // folder.
  EXPECT_EQ(decodeLocalFileURL("file://" + (dir / "My%20Links").string() + "/a.webloc"), "https://example.org/w");
  // The "localhost" host form is treated the same as an empty host.
  EXPECT_EQ(decodeLocalFileURL("file://localhost" + (dir / "a.webloc").string()), "https://example.org/w");
}

TEST(SharedFunctions, InstallingAFileOntoItselfKeepsIt) {
  TempDir dir;
  fs::create_directory(dir / "Scripts");
  writeFile(dir / "Scripts" / "a.scpt", "script");
  // Source and destination are the same file, yet the call must still report success and leave the
  // content intact.
  auto same = installFile(dir / "Scripts" / "a.scpt", dir / "Scripts");
  ASSERT_TRUE(same);
  std::ifstream in(dir / "Scripts" / "a.scpt");
  std::string kept;
  std::getline(in, kept);
  EXPECT_EQ(kept, "script");
  writeFile(dir / "b.scpt", "new");
  writeFile(dir / "Scripts" / "b.scpt", "old");
  // An existing "b.scpt" in the destination is overwritten with the source's content.
  auto copied = installFile(dir / "b.scpt", dir / "Scripts");
  ASSERT_TRUE(copied);
  std::ifstream in2(*copied);
  std::getline(in2, kept);
  EXPECT_EQ(kept, "new");
  // The ".installing" name is the temporary copy's name, and no such file may be left behind after
  // a successful install.
  EXPECT_FALSE(fs::exists(dir / "Scripts" / "b.scpt.installing"));
  // A missing source yields an empty result.
  EXPECT_FALSE(installFile(dir / "missing", dir / "Scripts"));
}

TEST(SharedFunctions, InstallingABundleReplacesTheInstalledOne) {
  TempDir dir;
  fs::create_directories(dir / "Styles" / "Plain.VeltoRSSFeedReaderstyle");
  writeFile(dir / "Styles" / "Plain.VeltoRSSFeedReaderstyle" / "old.css", "old");
  fs::create_directories(dir / "Plain.VeltoRSSFeedReaderstyle");
  writeFile(dir / "Plain.VeltoRSSFeedReaderstyle" / "template.html", "new");
  // A bundle directory replaces the installed one wholesale: the old bundle's extra file must not
  // survive, and neither the ".replaced" nor the ".installing" working name may remain.
  auto installed = installFile(dir / "Plain.VeltoRSSFeedReaderstyle", dir / "Styles");
  ASSERT_TRUE(installed);
  EXPECT_TRUE(fs::exists(*installed / "template.html"));
  EXPECT_FALSE(fs::exists(*installed / "old.css"));
  EXPECT_FALSE(fs::exists(dir / "Styles" / "Plain.VeltoRSSFeedReaderstyle.replaced"));
  EXPECT_FALSE(fs::exists(dir / "Styles" / "Plain.VeltoRSSFeedReaderstyle.installing"));
}

TEST(SharedFunctions, ReachabilityHelpAndAlerts) {
  httplib::Server server;
  // bind_to_any_port binds the socket but does not start serving. The test expects canReachURLHost
  // to report true for the bound loopback port.
  int port = server.bind_to_any_port("127.0.0.1");
  EXPECT_TRUE(canReachURLHost("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_FALSE(canReachURLHost("not a url"));
  // The test expects this exact return value, and no system script menu, when run under the test
  // harness.
  EXPECT_EQ(showHelpPage("keyboard.html", std::nullopt), -43);
  EXPECT_FALSE(hasSystemScriptMenu());
}

TEST(Extensions, HexadecimalColours) {
  // "#ff0000" and "ff0000" parse alike, giving red 1.0 and green 0.0.
  auto red = colorFromHexadecimalValue(std::string("#ff0000"));
  EXPECT_EQ(red.red, 1.0);
  EXPECT_EQ(red.green, 0.0);
  EXPECT_EQ(colorFromHexadecimalValue(std::string("ff0000")).red, 1.0);
  // colorWithHexColorString differs from colorFromHexadecimalValue here: with the '#' prefix it
  // yields red 0.0.
  EXPECT_EQ(colorWithHexColorString(std::string("#ff0000")).red, 0.0);
  // Digits are case-insensitive: "2B" is 43, so green is 43/255.
  auto c = colorFromHexadecimalValue(std::string("#1a2B3c"));
  EXPECT_DOUBLE_EQ(c.green, 43 / 255.0);
  // Output is always lowercase with a leading '#'.
  EXPECT_EQ(hexadecimalValue(c), "#1a2b3c");
  // 0.5 × 255 = 127.5 is written as 7f (127), so the component is truncated rather than rounded.
  EXPECT_EQ(hexadecimalValue(RGBColor{0.5, 1.0, 0}), "#7fff00");
  // Over-long text is expected to come out as white, and a missing value as black.
  EXPECT_EQ(hexadecimalValue(colorFromHexadecimalValue(std::string("123456789abc"))), "#ffffff");
  EXPECT_EQ(hexadecimalValue(colorFromHexadecimalValue(std::nullopt)), "#000000");
}

TEST(Extensions, SplitViewLayout) {
  std::vector<SplitSubview> views = {{{0, 0, 200, 500}, false}, {{201, 0, 300, 500}, true}};
  auto layout = splitViewLayout(views);
  // A collapsed subview is stored as the all-zero rectangle, and an expanded one as origin {0, 0}
  // plus its size.
  EXPECT_EQ(layout, (std::vector<std::string>{"{{0, 0}, {200, 500}}", "{{0, 0}, {0, 0}}"}));
  std::vector<SplitSubview> restored = {{{0, 0, 100, 400}, false}, {{101, 0, 100, 400}, false}, {{9, 9, 9, 9}, false}};
  // Saved strings are applied in order to the restored subviews. A zero entry keeps the view's
  // origin and height but sets its width to 0, and views past the end of the list keep their
  // frames.
  setSplitViewLayout(restored, layout, true);
  EXPECT_EQ(restored[0].frame, (Rect{0, 0, 200, 500}));
  EXPECT_EQ(restored[1].frame, (Rect{101, 0, 0, 400}));  // stays collapsed
  EXPECT_EQ(restored[2].frame, (Rect{9, 9, 9, 9}));      // beyond the list
  // Unparsable text gives a default Rect.
  EXPECT_EQ(rectFromText("junk"), Rect{});
}

TEST(Extensions, DisableSubviewsByTag) {
  struct View {
    int tag;
    bool enabled = true;
    std::vector<View*> kids;
  };
  View a{3, true, {}}, b{4, true, {}}, c{5, true, {}}, d{6, true, {}}, root{0, true, {}};
  b.kids = {&c};
  root.kids = {&a, &b, &d};
  auto children = [](View& v) { return v.kids; };
  auto canEnable = [](View&) { return true; };
  auto set = [](View& v, bool e) { v.enabled = e; };
  // tagStartEnd(3, 5) covers tags 3 to 5 inclusive. c (tag 5) sits inside b, so it is only reached
  // through recursion; d (tag 6) and root (tag 0) stay enabled.
  auto range = tagStartEnd(3, 5);
  disableSubviews<View>(root, true, [&](View& v) { return range(v.tag); }, children, canEnable, set);
  EXPECT_FALSE(a.enabled);
  EXPECT_FALSE(b.enabled);
  EXPECT_FALSE(c.enabled);
  EXPECT_TRUE(d.enabled);
  EXPECT_TRUE(root.enabled);
  // tagRange(3, 2) means two tags starting at 3, i.e. 3 and 4, so 5 is outside.
  auto two = tagRange(3, 2);
  EXPECT_TRUE(two(4));
  EXPECT_FALSE(two(5));
}

TEST(Extensions, AnimationTagsAndLookups) {
  int first = 0, second = 0;
  // Tags are stored per pointer and can be taken in any order. Taking a tag clears it, so a second
  // take of &first returns 0.
  setAnimationTag(&first, 1);
  setAnimationTag(&second, 2);
  EXPECT_EQ(takeAnimationTag(&second), 2);
  EXPECT_EQ(takeAnimationTag(&first), 1);
  EXPECT_EQ(takeAnimationTag(&first), 0);
  EXPECT_EQ(indexOfStringInArray({}, "x"), NotFound);
  // With duplicates the first match's index is returned: 1, not 2.
  EXPECT_EQ(indexOfStringInArray({"a", "b", "b"}, "b"), 1);
  ProgressBar bar("completed", 1);
  EXPECT_EQ(bar.prog_bar, "[]");
  EXPECT_EQ(bar.width, 50);
}

TEST(Toolbar, ItemsAndSets) {
  auto defaults = toolbarDefaultItemIdentifiers();
  EXPECT_EQ(defaults, (std::vector<std::string>{"Subscribe", "SkipFolder", "Action", "Refresh",
                                                 ToolbarFlexibleSpaceItem, "SearchItem"}));
  for (const auto& id : toolbarAllowedItemIdentifiers()) {
    // rfind with position 0 tests for the "NSToolbar" prefix. Those built-in identifiers have no
    // item of their own and are skipped.
    if (id.rfind("NSToolbar", 0) == 0) continue;
    EXPECT_TRUE(toolbarItem(id, false)) << id;
  }
  EXPECT_EQ(toolbarItem("Subscribe", true)->toolTip, "");
  EXPECT_EQ(toolbarItem("Refresh", true)->toolTip, "Refresh all your subscriptions");
  // The second argument decides whether the "Styles" popup gets its menu attached.
  EXPECT_EQ(toolbarItem("Styles", true)->menu, "styles");
  EXPECT_EQ(toolbarItem("Styles", false)->menu, "");
  EXPECT_EQ(toolbarItem("Spinner", true)->paletteLabel, "Progress");
  EXPECT_FALSE(toolbarItem("NoSuchPlugin", true));
  EXPECT_EQ(buttonImageNames("nextButton")[1], "nextButtonPressed.svg");
  // The test expects "Show Toolbar" when the first flag is set and the second clear, and no title
  // when both are false.
  EXPECT_EQ(toggleToolbarTitle(true, false), "Show Toolbar");
  EXPECT_EQ(toggleToolbarTitle(false, false), std::nullopt);
}

TEST(Menus, LocaliseAndFind) {
  std::vector<MenuItem> menu(1);
  menu[0].title = "File";
  menu[0].submenu = {makeMenuItemWithTitle("Close", "miniaturize:"), MenuItem::separatorItem(),
                     makeMenuItemWithTitle("Quit", "terminate:")};
  // The translation is set only around localiseMenus and then reset to "", so other tests see the
  // untranslated table; "Quit" has no entry and stays as it is.
  LocalisationTable::mainTable().set("Close", "Schliessen");
  localiseMenus(menu);
  LocalisationTable::mainTable().set("Close", "");
  EXPECT_EQ(menu[0].submenu[0].title, "Schliessen");
  EXPECT_EQ(menu[0].submenu[2].title, "Quit");
  // localiseMenus also fills submenuTitle from the top item's title.
  EXPECT_EQ(menu[0].submenuTitle, "File");
  ASSERT_NE(findMenuItemForAction(menu, "terminate:"), nullptr);
  EXPECT_EQ(findMenuItemForAction(menu, "nothing:"), nullptr);
  // The copy carries the localised title but an empty key equivalent.
  auto copy = duplicateMenuItemForAction(menu, "miniaturize:");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->title, "Schliessen");
  EXPECT_EQ(copy->keyEquivalent, "");
}
