/*
 * Resolves the user's folders: home comes from HOME, then the password database, then "/"; base
 * folders take an absolute XDG variable or a fallback under home; documents and downloads also
 * consult the user-dirs.dirs file. createFolder makes a folder tree and reports a clash with an
 * existing file.
 */
#include "platform/foundation/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/Format.h"

namespace velto::paths {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// An XDG variable counts only when it holds an absolute path.
std::string xdgBase(const char* variable, const char* fallbackUnderHome) {
  auto v = env(variable);
  // An empty or relative value is ignored: XDG_CACHE_HOME=cache gives home + "/.cache".
  if (!v.empty() && v.front() == '/') return v;
  return home() + "/" + fallbackUnderHome;
}

// XDG_<NAME>_DIR from the environment, then from user-dirs.dirs, then the fallback.
std::string userDir(const char* variable, const char* fallbackUnderHome) {
  auto v = env(variable);
  if (!v.empty() && v.front() == '/') return v;
  // When the file is missing the stream is failed, the loop never runs and the fallback is
  // returned.
  std::ifstream in(xdgBase("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs");
  std::string line;
  const std::string prefix = std::string(variable) + "=";
  while (std::getline(in, line)) {
    auto t = std::string(text::trim(line));
    if (!text::startsWith(t, prefix)) continue;
    auto value = t.substr(prefix.size());
    // Example: XDG_DOWNLOAD_DIR="$HOME/Downloads" loses its quotes, then the five characters of
    // "$HOME" are replaced, giving home + "/Downloads".
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    if (text::startsWith(value, "$HOME")) value = home() + value.substr(5);
    // A value still relative after expansion is skipped and scanning goes on, so a later matching
    // line can supply the folder.
    if (!value.empty() && value.front() == '/') return value;
  }
  return home() + "/" + fallbackUnderHome;
}

}  // namespace

std::string home() {
  auto h = env("HOME");
  if (!h.empty()) return h;
  // The password entry is copied into the returned string at once.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string expandTilde(const std::string& path) {
  if (path == "~") return home();
  // substr(1) keeps the slash: "~/a" becomes home + "/a".
  if (text::startsWith(path, "~/")) return home() + path.substr(1);
  return path;
}

std::string configFolder() { return xdgBase("XDG_CONFIG_HOME", ".config") + "/" + kApplicationFolderName; }
std::string applicationSupportFolder() {
  return xdgBase("XDG_DATA_HOME", ".local/share") + "/" + kApplicationFolderName;
}
std::string cachesFolder() { return xdgBase("XDG_CACHE_HOME", ".cache") + "/" + kApplicationFolderName; }
std::string documentsFolder() { return userDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string downloadsFolder() { return userDir("XDG_DOWNLOAD_DIR", "Downloads"); }

std::expected<void, IoError> createFolder(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Errors from these checks are read as "not there", leaving create_directories to report them.
  if (fs::is_directory(path, ec)) return {};
  if (fs::exists(path, ec)) return std::unexpected(IoError{"a file that is not a folder exists at " + path});
  fs::create_directories(path, ec);
  // An error counts only if the folder is still absent, so one created concurrently by someone
  // else is success.
  if (ec && !fs::is_directory(path)) return std::unexpected(IoError{ec.message()});
  return {};
}

}  // namespace velto::paths
