#pragma once
// Text helpers of the news reader: plain text from HTML, entities both ways,
// trimming, URL pieces, Base64, and posting store notifications on the main
// queue. Strings are UTF-8; "characters" below are Unicode code points.
#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::news {

inline constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

// A parsed URL reference (RFC 3986). Made by Url::parse; absent parts are nullopt.
struct Url {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;  // user info, host and port
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // Nothing when the text holds characters a URL cannot hold (blanks, controls, <>"{}|\^`).
  static std::optional<Url> parse(std::string_view text);
  // The reference resolved against this (absolute) base URL.
  Url resolve(const Url& reference) const;
  std::string absoluteString() const;
  // Host without user info and port, lower-cased; empty when there is none.
  std::string host() const;
};

// urlFromString / cleanedUpUrlFromString of the shell: the URL a text denotes.
std::optional<Url> urlFromString(std::string_view text);

struct NSString {
  // Instance operations take the receiver first.
  static std::int64_t hexValue(std::string_view s);
  static std::string summaryTextFromHTML(std::string_view s);
  static std::string titleTextFromHTML(std::string_view s);
  static std::string firstWord(std::string_view s);
  static std::string normalised(std::string_view s);
  static std::string firstNonBlankLine(std::string_view s);
  static std::string stringByAppendingURLComponent(std::string_view s, std::string_view component);
  static std::string stringByEscapingExtendedCharacters(std::string_view s);
  static std::string stringByUnescapingExtendedCharacters(std::string_view s);
  // Byte positions; the character is ASCII.
  static std::size_t indexOfCharacterInString(std::string_view s, char c, std::size_t start);
  static bool hasCharacter(std::string_view s, char c);
  static std::string trim(std::string_view s);
  static bool isBlank(std::string_view s);
  static std::string convertStringToValidPath(std::string_view s);
  static std::string baseURL(std::string_view s);
  static std::string host(std::string_view s);
  // -1, 0 or 1; case-insensitive, digit runs compare by value.
  static int numericCompare(std::string_view s, std::string_view other);

  // Class operations.
  static std::string stringByRemovingHTML(std::string_view text);
  static std::string mapEntityToString(std::string_view entity);
  static std::string stringByConvertingHTMLEntities(std::string_view text);
  static std::string stringByCleaningURLString(const std::optional<std::string>& text);
  static std::string toBase64String(std::string_view text);
  static std::optional<std::string> fromBase64String(std::string_view base64);
  // Percent escapes decoded; invalid escapes are kept as they are.
  static std::string stringByRemovingPercentEncoding(std::string_view s);
};

struct NSMutableString {
  static void replaceString(std::string& s, std::string_view target, std::string_view replacement);
  static void fixupRelativeImgTags(std::string& s, std::string_view baseURL);
  static void fixupRelativeAnchorTags(std::string& s, std::string_view baseURL);
  static void fixupRelativeIframeTags(std::string& s, std::string_view baseURL);
};

struct NSNotificationCenter {
  // Always queued on the main queue, also when called there.
  static void postNotificationOnMainThreadWithName(std::string name, std::any object = {});
};

// UTF-8 helpers shared by the store.
std::u32string toUtf32(std::string_view s);
std::string toUtf8(std::u32string_view s);
void appendUtf8(std::string& out, char32_t c);

}  // namespace velto::news
