/*
 * Groups helpers used outside any class: browser detection from the environment and the XDG mime
 * list, percent-escaping, light URL checks, sorted folder listings, a route-based reachability
 * test, alerts, copy-then-rename installation, and readers that pull a URL out of .url, .webloc
 * and .ftploc files. The location readers form a chain. decodeLocalFileURL turns a file: URL into
 * a path and picks a reader by extension, and each reader passes what it finds through
 * parseURLFromText.
 */
#include "VeltoMarketScope/SharedFunctions.h"

#include <curl/curl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "marketdata/UpdateStockData.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/foundation/PropertyList.h"

namespace velto::shell {

namespace fs = std::filesystem;

bool hasSystemScriptMenu() { return false; }

std::optional<std::string> browserDisplayName() {
  // Turns a desktop entry id into a bare name: the id is trimmed, cut at the first ';', and loses
  // its directory and last extension, so 'firefox.desktop;' gives 'firefox'.
  auto fromDesktopId = [](std::string id) -> std::optional<std::string> {
    id = std::string(text::trim(id));
    if (auto semi = id.find(';'); semi != std::string::npos) id = id.substr(0, semi);
    if (id.empty()) return std::nullopt;
    return fs::path(id).stem().string();
  };
  // BROWSER wins when it is set and non-empty. Only its first ':'-separated entry counts, and only
  // that entry's file name is kept, so '/usr/bin/firefox:chromium' gives 'firefox'.
  if (const char* b = std::getenv("BROWSER"); b && *b) return fs::path(std::string(b).substr(0, std::string(b).find(':'))).filename().string();
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Uses XDG_CONFIG_HOME, else $HOME/.config, else /.config. Only this one mimeapps.list is read,
  // and a missing file simply yields no lines.
  fs::path list = (config && *config ? fs::path(config) : fs::path(home ? home : "/") / ".config") / "mimeapps.list";
  std::ifstream in(list);
  std::string line;
  // The first http handler line anywhere in the file decides, whatever section it sits in; 22 is
  // the length of the prefix.
  while (std::getline(in, line))
    if (line.starts_with("x-scheme-handler/http=")) return fromDesktopId(line.substr(22));
  return std::nullopt;
}

// Every byte outside the unreserved set becomes %XY in upper-case hex, including '/' and the bytes
// of UTF-8 text. For example, 'a b' gives 'a%20b' because a space is 0x20.
std::string escapeForQueryText(std::string_view text) {
  static const std::string_view unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
    }
  }
  return out;
}

std::optional<std::string> parseURLFromText(std::string_view text) {
  std::string s(text);
  if (s.empty()) return std::nullopt;
  // Blanks, controls and characters that URLs never hold unescaped make no URL.
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
        c == '{' || c == '|' || c == '}')
      return std::nullopt;
  // Each '%' must be followed by two hex digits, so 'a%2' and '%zz' are refused and logged.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && (i + 2 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i + 1])) ||
                        !std::isxdigit(static_cast<unsigned char>(s[i + 2])))) {
      log::info("Failed to convert URL for string " + s);
      return std::nullopt;
    }
  // A scheme, when there is one, is a letter followed by letters, digits, "+", "-" or ".".
  std::size_t colon = s.find(':');
  // Only a colon before any '/', '?' or '#' marks a scheme. So 'a/b:c' passes as a relative URL,
  // while '1x:y' and ':x' are refused because a scheme must start with a letter.
  if (colon != std::string::npos && colon < s.find_first_of("/?#")) {
    bool scheme = colon > 0 && std::isalpha(static_cast<unsigned char>(s[0]));
    for (std::size_t i = 1; i < colon && scheme; ++i)
      scheme = std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.';
    if (!scheme) {
      log::info("Failed to convert URL for string " + s);
      return std::nullopt;
    }
  }
  // Accepted text comes back unchanged; nothing is normalised or escaped.
  return s;
}

std::optional<std::string> safeURLFromText(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return parseURLFromText(*text);
}

void collectFolderEntries(const fs::path& folder, std::map<std::string, std::string>& entries, bool wantFolders,
                          const std::optional<std::vector<std::string>>& extensions) {
  std::error_code ec;
  // An unreadable folder, or an error at any step of the iteration, returns before anything is
  // added to entries.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  std::vector<fs::path> listed;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    listed.push_back(it->path());
  }
  // Sorted so that when two entries share a stem, the later path in sorted order keeps the map
  // slot. With no extension filter, 'a.css' and 'a.txt' both map to 'a', and 'a.txt' stays.
  std::sort(listed.begin(), listed.end());
  for (const auto& p : listed) {
    std::string name = p.filename().string();
    if (name == ".DS_Store") continue;
    if (extensions) {
      std::string ext = p.extension().string();
      // Extensions are compared without the dot and with their case, so a name with no extension
      // matches only an empty string in the list.
      if (!ext.empty()) ext = ext.substr(1);
      if (std::find(extensions->begin(), extensions->end(), ext) == extensions->end()) continue;
    }
    // exists and is_directory follow symlinks, so a dangling link is skipped and a link to a
    // folder counts as a folder.
    if (!fs::exists(p, ec)) continue;
    if (fs::is_directory(p, ec) != wantFolders) continue;
    // A key already present in entries is overwritten.
    entries[p.stem().string()] = p.string();
  }
}

bool canReachURLHost(const std::string& text) {
  CURLU* url = curl_url();
  if (!url) return false;
  char* host = nullptr;
  // CURLU_NON_SUPPORT_SCHEME lets any scheme through, so only a host is required; a URL without a
  // host fails.
  bool ok = curl_url_set(url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
            curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host;
  std::string name = ok ? host : "";
  curl_free(host);
  curl_url_cleanup(url);
  if (!ok) return false;
  // An IPv6 literal arrives bracketed, so '[::1]' becomes '::1' for getaddrinfo.
  if (name.size() > 2 && name.front() == '[') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // AI_ADDRCONFIG limits the results to address families the machine has configured.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
  // Reachable without setting up a connection: a local route to the address exists.
  bool reachable = false;
  for (addrinfo* a = found; a && !reachable; a = a->ai_next) {
    // Calling connect on a datagram socket sends nothing; it only fixes a destination, and it
    // fails when there is no local route to that address. A port is written in because connect
    // needs one.
    int fd = socket(a->ai_family, SOCK_DGRAM, 0);
    if (fd < 0) continue;
    reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_port = htons(9);
    reachable = connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    ::close(fd);
  }
  freeaddrinfo(found);
  // True as soon as one resolved address has a route. No traffic reaches the host, so true does
  // not show that the host answers.
  return reachable;
}

void showOKAlert(const std::string& title, const std::string& text) {
  runAlert(title, text, {}, AlertStyle::Informational);
}

// Shown exactly as showOKAlert shows it, as an ordinary alert.
void showOKAlertAsSheet(const std::string& title, const std::string& text) { showOKAlert(title, text); }

int showHelpPage(const std::string&, const std::optional<std::string>&) { return -43; }

std::expected<fs::path, std::string> installFile(const fs::path& source, const fs::path& folder) {
  std::error_code ec;
  fs::path target = folder / source.filename();
  if (!fs::exists(source, ec)) return std::unexpected("No file at " + source.string());
  // Installing a file onto itself returns the target untouched.
  if (fs::exists(target, ec) && fs::equivalent(source, target, ec)) return target;
  fs::create_directories(folder, ec);
  fs::path partial = target;
  partial += ".installing";
  // Clears any leftover .installing copy from an earlier attempt, so the copy never lands on an
  // existing file.
  fs::remove_all(partial, ec);
  if (fs::is_directory(source, ec))
    fs::copy(source, partial, fs::copy_options::recursive, ec);
  else
    fs::copy_file(source, partial, ec);
  std::error_code ignored;
  // A failed copy leaves no partial file behind and leaves the existing target as it was.
  if (ec) {
    const std::string reason = ec.message();
    fs::remove_all(partial, ignored);
    return std::unexpected("Cannot copy " + source.string() + ": " + reason);
  }
  // A folder cannot be renamed over another: the installed one steps aside
  // and comes back if the new one cannot take its place.
  fs::path previous;
  if (fs::is_directory(target, ec)) {
    previous = target;
    previous += ".replaced";
    fs::remove_all(previous, ignored);
    fs::rename(target, previous, ec);
    if (ec) {
      const std::string reason = ec.message();
      fs::remove_all(partial, ignored);
      return std::unexpected("Cannot install " + target.string() + ": " + reason);
    }
  }
  // A file target is replaced by this rename itself; a folder target has already been moved aside
  // above.
  fs::rename(partial, target, ec);
  if (ec) {
    const std::string reason = ec.message();
    fs::remove_all(partial, ignored);
    // On failure the folder that was set aside is renamed back, so the old installation survives.
    if (!previous.empty()) fs::rename(previous, target, ignored);
    return std::unexpected("Cannot install " + target.string() + ": " + reason);
  }
  // The old folder is removed only after the new copy is in place.
  if (!previous.empty()) fs::remove_all(previous, ignored);
  return target;
}

std::map<std::string, std::string> readStringDictionary(const fs::path& path) {
  std::map<std::string, std::string> out;
  auto dict = PropertyList::readDictionaryFile(path.string());
  // When the file yields no dictionary, the result is an empty map.
  if (!dict) return out;
  for (const auto& [key, value] : *dict)
    if (const std::string* text = value.string()) out[key] = *text;
  return out;
}

namespace {

// The file-system path of a "file:" URL: its escapes ("%20" for a blank) decoded.
std::string filePathOfURL(const std::string& fileURL) {
  if (!fileURL.starts_with("file://")) return fileURL;
  std::string encoded = fileURL.substr(7);
  if (encoded.starts_with("localhost/")) encoded = encoded.substr(9);
  std::string path;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    // Only a '%' followed by two hex digits is decoded; any other '%' is copied literally.
    if (encoded[i] == '%' && i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(encoded[i + 2]))) {
      path += static_cast<char>(std::stoi(encoded.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      path += encoded[i];
    }
  }
  return path;
}

}  // namespace

std::string decodeLocalFileURL(const std::string& fileURL) {
  std::string path = filePathOfURL(fileURL);
  // The extension is matched case-insensitively, so '.URL' and '.WebLoc' count.
  std::string ext = text::asciiLower(fs::path(path).extension().string());
  std::optional<std::string> found;
  if (ext == ".url") found = URLFromIEURLFile(path);
  else if (ext == ".webloc" || ext == ".ftploc") found = URLFromInetloc(path);
  else return fileURL;
  return found.value_or(std::string());
}

std::optional<std::string> URLFromInetloc(const fs::path& path) {
  auto dict = readStringDictionary(path);
  auto it = dict.find("URL");
  // Only the top-level 'URL' string is read. A missing key, or text that parseURLFromText refuses,
  // gives nothing.
  if (it == dict.end()) return std::nullopt;
  return parseURLFromText(it->second);
}

std::optional<std::string> URLFromIEURLFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // Shortcut files are Windows-1252 text.
  std::string text = marketdata::UpdateStockData::eightBitTextToUtf8(buffer.str());
  auto header = text.find("[InternetShortcut]");
  if (header == std::string::npos) return std::nullopt;
  // 18 is the length of '[InternetShortcut]', so scanning starts right after the header.
  std::size_t pos = header + 18;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    // Lines end at CR or LF, so a CRLF pair yields an empty line between them, which is skipped.
    std::string_view line(text.data() + pos, (end == std::string::npos ? text.size() : end) - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    line = text::trim(line);
    if (line.empty()) continue;
    // The next section ends the search, so a URL= line counts only inside [InternetShortcut], and
    // the first one wins.
    if (line.starts_with("[")) return std::nullopt;
    if (line.starts_with("URL=")) return parseURLFromText(line.substr(4));
  }
  return std::nullopt;
}

}  // namespace velto::shell
