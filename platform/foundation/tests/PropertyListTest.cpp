/*
 * Tests the property list layer and the settings built on it: XML plist parsing and writing with a
 * round trip of every value type, clear messages for bad input, dates and numbers, value
 * conversions, and atomic file writes. It also tests the XDG- and HOME-based folder lookup, and
 * UserDefaults with registered fallbacks, unreadable files set aside, change notifications and
 * retried writes. The small helpers read and write whole files in binary so that bytes compare
 * exactly. Each test works in its own TempFolder and sets environment variables through ScopedEnv.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/core/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "TempFolder.h"

using namespace velto;
using velto::testing::ScopedEnv;
using velto::testing::TempFolder;
namespace fs = std::filesystem;

namespace {
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
void writeAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Holds one value of every kind plus edge cases: XML special characters, negatives, an empty
// array, nested arrays and dictionaries, non-ASCII text and the distant-past date.
// 9007199254740993 is 2^53+1, which no double holds exactly, so it must stay an integer to
// round-trip.
PropertyListValue sample() {
  PlistDictionary inner{{"flag", false}, {"pi", 3.25}};
  PlistDictionary d{
      {"name", "Velto & <Market> \"Scope\""},
      {"count", 42},
      {"negative", -7LL},
      {"big", 9007199254740993LL},
      {"real", 0.1},
      {"yes", true},
      {"when", PropertyList::parseDate("2026-12-12T02:30:31Z").value()},
      {"bytes", PlistData{0, 1, 2, 254, 255}},
      {"empty", PlistArray{}},
      {"list", PlistArray{1, "two", PlistArray{3.5}, inner}},
      {"unicode", "Zürich – 東京"},
      {"distant", PropertyListValue::distantPast()},
  };
  return d;
}
}  // namespace

TEST(PropertyList, EveryTypeRoundTripsThroughAFile) {
  TempFolder dir;
  auto value = sample();
  ASSERT_TRUE(PropertyList::writeFile(value, dir / "a.plist"));
  auto back = PropertyList::readFile(dir / "a.plist");
  ASSERT_TRUE(back) << back.error().message;
  // Equality after reading back compares every entry, both its type and its exact value.
  EXPECT_EQ(*back, value);
  // No temporary file is left next to it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(PropertyList, ReadsTheStandardLayout) {
  // Also covers a DOCTYPE whose address cannot be reached, an escaped ampersand, a comment, padded
  // integer text and base64 spread over indented lines.
  auto v = PropertyList::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//X//DTD PLIST 1.0//EN" "http://127.0.0.1:9/never-fetched.dtd">
<plist version="1.0">
<dict>
  <key>URL</key> <string>http://example.org/feed?a=1&amp;b=2</string>
  <!-- a comment -->
  <key>Size</key><integer> 12 </integer>
  <key>Ratio</key><real>-1.5e3</real>
  <key>On</key><true/>
  <key>Blob</key><data>
    AAEC
    /w==
  </data>
  <key>Spaces</key><string>  kept  </string>
</dict>
</plist>)");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(*v->find("URL")->string(), "http://example.org/feed?a=1&b=2");
  // Whitespace around integer text is allowed: " 12 " reads as 12.
  EXPECT_EQ(v->find("Size")->integerValue(), 12);
  EXPECT_EQ(v->find("Ratio")->realValue(), -1500.0);
  EXPECT_TRUE(v->find("On")->boolValue());
  // The line breaks and indentation inside the data element are skipped before decoding.
  EXPECT_EQ(*v->find("Blob")->data(), (PlistData{0, 1, 2, 255}));
  // String content keeps its leading and trailing spaces, unlike integer text.
  EXPECT_EQ(*v->find("Spaces")->string(), "  kept  ");
  // An unsigned 64-bit integer written by another program stays readable.
  auto big = PropertyList::parse("<plist><integer>18446744073709551615</integer></plist>");
  ASSERT_TRUE(big) << big.error().message;
  // The value is above the signed 64-bit range, so it is read back as a real.
  EXPECT_EQ(big->realValue(), 18446744073709551615.0);
}

TEST(PropertyList, BadInputIsAClearError) {
  struct Case {
    const char* what;
    const char* xml;
    const char* expect;  // part of the message
  };
  const Case cases[] = {
      {"not xml", "hello", "not a property list"},
      {"truncated", "<plist><dict><key>a</key>", "not a property list"},
      {"key without value", "<plist><dict><key>a</key></dict></plist>", "has no value"},
      {"value without key", "<plist><dict><string>x</string></dict></plist>", "without a <key>"},
      {"bad integer", "<plist><integer>12x</integer></plist>", "bad <integer>"},
      {"bad real", "<plist><real>one</real></plist>", "bad <real>"},
      {"bad date", "<plist><date>2026-13-01T00:00:00Z</date></plist>", "bad <date>"},
      {"bad data", "<plist><data>@@@</data></plist>", "bad <data>"},
      {"unknown element", "<plist><thing/></plist>", "unknown element"},
      {"two roots", "<plist><true/><false/></plist>", "exactly one value"},
      {"entity", "<!DOCTYPE plist [<!ENTITY e \"expanded\">]><plist><string>&e;</string></plist>", "entit"},
      {"external entity",
       "<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><plist><string>&x;</string></plist>", "entit"},
  };
  // Each case must fail with a message containing its fragment; both the internal entity and the
  // external one are refused.
  for (auto& c : cases) {
    auto v = PropertyList::parse(c.xml);
    ASSERT_FALSE(v) << c.what;
    EXPECT_NE(v.error().message.find(c.expect), std::string::npos) << c.what << ": " << v.error().message;
  }
  // A missing file is an error, not an empty value.
  EXPECT_FALSE(PropertyList::readFile("/nonexistent/x.plist"));
  TempFolder dir;
  writeAll(dir / "arr.plist", "<plist><array/></plist>");
  auto notDict = PropertyList::readDictionaryFile(dir / "arr.plist");
  ASSERT_FALSE(notDict);
  // readDictionaryFile rejects a valid plist whose root is an array.
  EXPECT_NE(notDict.error().message.find("not a dictionary"), std::string::npos);
}

TEST(PropertyList, TextThatXmlCannotHoldStillWritesAReadableFile) {
  PlistDictionary d{{"ctl", std::string("a\x01" "b\r\nc")}, {"bad utf8", std::string("x\xC3(y\xFF")}};
  // In a text round trip, a control byte and each invalid UTF-8 byte come back as U+FFFD (EF BF
  // BD), while CR and LF are kept.
  auto back = PropertyList::parse(PropertyList::serialize(d));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back->find("ctl")->string(), "a\xEF\xBF\xBD" "b\r\nc");
  EXPECT_EQ(*back->find("bad utf8")->string(), "x\xEF\xBF\xBD(y\xEF\xBF\xBD");
}

TEST(PropertyList, DatesAndNumbersKeepTheirValues) {
  auto d = PropertyList::parseDate("1999-02-28T23:59:59Z");
  ASSERT_TRUE(d);
  EXPECT_EQ(PropertyList::formatDate(*d), "1999-02-28T23:59:59Z");
  // The distant past formats as year 1 and parses back to the same value; year 4001 parses as the
  // distant future.
  EXPECT_EQ(PropertyList::formatDate(PropertyListValue::distantPast()), "0001-01-01T00:00:00Z");
  EXPECT_EQ(PropertyList::parseDate("0001-01-01T00:00:00Z"), PropertyListValue::distantPast());
  EXPECT_EQ(PropertyList::parseDate("4001-01-01T00:00:00Z"), PropertyListValue::distantFuture());
  // NaN is written in a form that parses back as NaN.
  auto nan = PropertyList::parse(PropertyList::serialize(std::nan("")));
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->realValue()));
  float f = 0.1f;
  auto fr = PropertyList::parse(PropertyList::serialize(static_cast<double>(f)));
  // A float widened to double comes back exactly once it is narrowed again.
  EXPECT_EQ(static_cast<float>(fr->realValue()), f);
}

TEST(PropertyList, ValueConversions) {
  EXPECT_EQ(PropertyListValue(true).integerValue(), 1);
  EXPECT_TRUE(PropertyListValue(2).boolValue());
  EXPECT_TRUE(PropertyListValue("YES").boolValue());
  EXPECT_EQ(PropertyListValue(" 17 ").integerValue(), 17);
  // Reals are truncated (2.9 gives 2), NaN and arrays give 0, and an empty value has no string.
  EXPECT_EQ(PropertyListValue(2.9).integerValue(), 2);
  EXPECT_EQ(PropertyListValue(std::nan("")).integerValue(), 0);
  EXPECT_EQ(PropertyListValue(PlistArray{}).integerValue(), 0);
  EXPECT_EQ(PropertyListValue().string(), nullptr);
}

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileAndNoLitter) {
  TempFolder dir;
  writeAll(dir / "s.plist", "old");
  ASSERT_TRUE(writeFileAtomically(dir / "s.plist", "new"));
  // A successful write replaces the old content.
  EXPECT_EQ(readAll(dir / "s.plist"), "new");
  // The target is a folder: the rename fails and the temporary file is removed.
  fs::create_directory(dir / "folder");
  writeAll(dir / "folder/keep", "x");
  EXPECT_FALSE(writeFileAtomically(dir / "folder", "data"));
  // A missing parent folder also makes the write fail, so the write does not create folders.
  EXPECT_FALSE(writeFileAtomically(dir / "missing/s.plist", "data"));
  int files = 0;
  for (auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  // The failures left no temporary file behind: s.plist is the only regular file, and "folder" is
  // a directory.
  EXPECT_EQ(files, 1);
}

TEST(Paths, FollowXdgAndHome) {
  TempFolder dir;
  ScopedEnv home("HOME", dir.path());
  {
    ScopedEnv c("XDG_CONFIG_HOME", dir / "conf");
    ScopedEnv d("XDG_DATA_HOME", dir / "data");
    ScopedEnv k("XDG_CACHE_HOME", dir / "cache");
    EXPECT_EQ(paths::configFolder(), dir / "conf/VeltoMarketScope");
    EXPECT_EQ(paths::applicationSupportFolder(), dir / "data/VeltoMarketScope");
    EXPECT_EQ(paths::cachesFolder(), dir / "cache/VeltoMarketScope");
  }
  // A relative XDG path and empty variables are ignored, and the folders fall back to their
  // defaults under HOME.
  ScopedEnv relative("XDG_CONFIG_HOME", "relative/ignored");
  ScopedEnv noData("XDG_DATA_HOME", "");
  ScopedEnv noDocs("XDG_DOCUMENTS_DIR", "");
  ScopedEnv noDownloads("XDG_DOWNLOAD_DIR", "");
  EXPECT_EQ(paths::configFolder(), dir / ".config/VeltoMarketScope");
  EXPECT_EQ(paths::applicationSupportFolder(), dir / ".local/share/VeltoMarketScope");
  EXPECT_EQ(paths::documentsFolder(), dir / "Documents");
  fs::create_directories(dir / ".config");
  writeAll(dir / ".config/user-dirs.dirs", "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  // The download folder is read from user-dirs.dirs, with $HOME replaced by the home folder.
  EXPECT_EQ(paths::downloadsFolder(), dir / "Fetched");
  EXPECT_EQ(paths::expandTilde("~/x"), dir / "x");
  // Only a bare ~ is expanded; ~user stays as written.
  EXPECT_EQ(paths::expandTilde("~user/x"), "~user/x");
  EXPECT_TRUE(paths::createFolder(dir / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  writeAll(dir / "file", "x");
  // createFolder fails when a file already has that name.
  EXPECT_FALSE(paths::createFolder(dir / "file"));
}

TEST(UserDefaults, RegisteredDefaultsAreFallbacksAndNeverWritten) {
  TempFolder dir;
  const std::string file = dir / "conf/UserDefaults.plist";
  {
    UserDefaults defaults(file);
    defaults.registerDefaults({{"CheckFrequencyInSeconds", 10800}, {"ActiveStyle", "Default"}, {"On", true}});
    EXPECT_EQ(defaults.integerForKey("CheckFrequencyInSeconds"), 10800);
    EXPECT_EQ(defaults.stringForKey("ActiveStyle"), "Default");
    // A registered value answers lookups but does not count as a stored value.
    EXPECT_FALSE(defaults.hasStoredValue("ActiveStyle"));
    EXPECT_EQ(defaults.integerForKey("Missing"), 0);
    EXPECT_FALSE(defaults.stringForKey("Missing"));
    defaults.setInteger(60, "CheckFrequencyInSeconds");
    defaults.setFloat(0.5f, "MarkReadInterval");
    defaults.setBool(false, "On");
    EXPECT_FALSE(defaults.boolForKey("On"));
    ASSERT_TRUE(defaults.synchronize());  // creates the folder
  }
  auto stored = PropertyList::readDictionaryFile(file);
  ASSERT_TRUE(stored);
  // The registered ActiveStyle default was not written to the file.
  EXPECT_FALSE(stored->contains("ActiveStyle"));
  UserDefaults again(file);
  again.registerDefaults({{"CheckFrequencyInSeconds", 10800}});
  // The stored 60 wins over the registered 10800; removing it brings the default back.
  EXPECT_EQ(again.integerForKey("CheckFrequencyInSeconds"), 60);
  EXPECT_EQ(again.floatForKey("MarkReadInterval"), 0.5f);
  again.removeObjectForKey("CheckFrequencyInSeconds");
  EXPECT_EQ(again.integerForKey("CheckFrequencyInSeconds"), 10800);
}

TEST(UserDefaults, AnUnreadableFileIsKeptAsideNotOverwritten) {
  TempFolder dir;
  writeAll(dir / "UserDefaults.plist", "<plist><dict><key>a</key>");
  std::string logged;
  auto previous = log::setSink([&](log::Level, std::string_view m) { logged += m; });
  UserDefaults defaults(dir / "UserDefaults.plist");
  log::setSink(previous);
  // The broken file was renamed to .unreadable, and the log names that path.
  EXPECT_NE(logged.find("kept as " + (dir / "UserDefaults.plist.unreadable")), std::string::npos) << logged;
  EXPECT_EQ(readAll(dir / "UserDefaults.plist.unreadable"), "<plist><dict><key>a</key>");
  defaults.setString("x", "k");
  ASSERT_TRUE(defaults.synchronize());
  // Saving writes a new file and leaves the copy that was set aside untouched.
  EXPECT_EQ(readAll(dir / "UserDefaults.plist.unreadable"), "<plist><dict><key>a</key>");
}

TEST(UserDefaults, ASecondUnreadableFileDoesNotReplaceTheFirstKeptAside) {
  TempFolder dir;
  auto previous = log::setSink([](log::Level, std::string_view) {});
  writeAll(dir / "UserDefaults.plist", "first broken");
  { UserDefaults defaults(dir / "UserDefaults.plist"); }
  writeAll(dir / "UserDefaults.plist", "second broken");
  { UserDefaults defaults(dir / "UserDefaults.plist"); }
  log::setSink(previous);
  EXPECT_EQ(readAll(dir / "UserDefaults.plist.unreadable"), "first broken");
  // The second broken file is kept as .unreadable.1 instead of replacing the first.
  EXPECT_EQ(readAll(dir / "UserDefaults.plist.unreadable.1"), "second broken");
}

TEST(UserDefaults, ChangesPostWithTheKeyAndFailedWritesAreRetried) {
  TempFolder dir;
  UserDefaults defaults(dir / "blocked/UserDefaults.plist");
  std::vector<std::string> keys;
  auto token = NotificationCenter::defaultCenter().addObserver(
      UserDefaults::didChangeNotification, [&](const Notification& n) { keys.push_back(*n.objectAs<std::string>()); });
  defaults.setInteger(1, "FilterMode");
  defaults.removeObjectForKey("Absent");  // nothing changes, nothing posted
  EXPECT_EQ(keys, std::vector<std::string>{"FilterMode"});
  writeAll(dir / "blocked", "a file where the folder should be");
  // A file where the folder should be makes the save fail, and the change stays pending.
  EXPECT_FALSE(defaults.synchronize());
  fs::remove(dir / "blocked");
  // Once the obstacle is gone, the retried save writes FilterMode.
  ASSERT_TRUE(defaults.synchronize());
  EXPECT_EQ(PropertyList::readDictionaryFile(dir / "blocked/UserDefaults.plist")->at("FilterMode"),
            PropertyListValue(1));
}
