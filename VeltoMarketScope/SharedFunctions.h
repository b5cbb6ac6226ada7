#pragma once
// Free functions shared by the shell and the news reader: URL cleaning and
// escaping, folder listing, reachability, one-button alerts, file
// installation, and the readers of web-location files.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velto::shell {

bool hasSystemScriptMenu();
// The desktop name of the default web browser ("firefox"), when one is set.
std::optional<std::string> browserDisplayName();
std::string escapeForQueryText(std::string_view text);
// A URL text (absolute or relative) or none when the text makes no URL (a blank inside, for example).
std::optional<std::string> parseURLFromText(std::string_view text);
std::optional<std::string> safeURLFromText(const std::optional<std::string>& text);
// Adds name-without-extension -> full path for the folders (or files) of a folder.
void collectFolderEntries(const std::filesystem::path& folder, std::map<std::string, std::string>& entries,
                          bool wantFolders, const std::optional<std::vector<std::string>>& extensions);
// True when the URL's host resolves to an address that is reachable now.
bool canReachURLHost(const std::string& url);
void showOKAlert(const std::string& title, const std::string& text);
void showOKAlertAsSheet(const std::string& title, const std::string& text);
// -43: the application has no help book.
int showHelpPage(const std::string& page, const std::optional<std::string>& anchor);

// Copies a file into a folder under its own name. Installing a file onto itself
// does nothing; otherwise the copy goes to a temporary name and is renamed.
std::expected<std::filesystem::path, std::string> installFile(const std::filesystem::path& source,
                                                             const std::filesystem::path& folder);

// A property-list file's top-level dictionary of strings (other values are left out).
std::map<std::string, std::string> readStringDictionary(const std::filesystem::path& path);

// Web-location files.
std::string decodeLocalFileURL(const std::string& fileURL);
std::optional<std::string> URLFromInetloc(const std::filesystem::path& path);
std::optional<std::string> URLFromIEURLFile(const std::filesystem::path& path);

}  // namespace velto::shell
