/*
 * Every number formatter goes through charsOf: NaN and the infinities get fixed spellings first,
 * and finite values go through std::to_chars into a buffer sized for the widest fixed output. A
 * failing to_chars falls back to "%.17g". The parsers first trim the text and drop one leading
 * '+'. They then require std::from_chars to consume all of it, and parseDouble turns to strtod
 * only when from_chars reports out of range. The text helpers take string_view and return owned
 * strings, except trim, which returns a view into the caller's text.
 */
#include "platform/core/Format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace velto::text {

namespace {
// Gives "nan", "inf" or "-inf" for non-finite values and nullopt for finite ones. A negative NaN
// also prints as plain "nan".
std::optional<std::string> special(double value) {
  if (std::isnan(value)) return std::string("nan");
  if (std::isinf(value)) return std::string(value < 0 ? "-inf" : "inf");
  return std::nullopt;
}

// An empty precision selects the shortest round-trip overload of to_chars, which is the path
// formatShortest takes.
std::string charsOf(double value, std::chars_format fmt, std::optional<int> precision) {
  if (auto s = special(value)) return *s;
  // Room for the 309 integer digits of the largest double in fixed notation,
  // sign, point and exponent, plus every requested digit.
  std::string buffer(400 + static_cast<std::size_t>(precision.value_or(0)), '\0');
  char* begin = buffer.data();
  char* end = begin + buffer.size();
  auto result = precision ? std::to_chars(begin, end, value, fmt, *precision) : std::to_chars(begin, end, value, fmt);
  // The buffer was too small for the requested form: the result is then "%.17g" text instead of
  // the requested notation.
  if (result.ec != std::errc()) return format("%.17g", value);
  // to_chars writes no terminator, so the string is cut to the written length, for example 4
  // characters for "3.14".
  buffer.resize(static_cast<std::size_t>(result.ptr - begin));
  return buffer;
}
}  // namespace

std::string formatShortest(double value) { return charsOf(value, std::chars_format::general, std::nullopt); }

std::string formatFixed(double value, int decimals) {
  // A negative digit count is clamped to 0, so formatFixed(2.5, -3) gives the same text as
  // formatFixed(2.5, 0).
  return charsOf(value, std::chars_format::fixed, decimals < 0 ? 0 : decimals);
}

std::string formatGeneral(double value, int precision) {
  // General notation needs at least one significant digit, so precision is clamped to 1 or more.
  return charsOf(value, std::chars_format::general, precision < 1 ? 1 : precision);
}

std::string formatScientific(double value, int precision) {
  return charsOf(value, std::chars_format::scientific, precision < 0 ? 0 : precision);
}

std::string formatInteger(long long value) {
  char buffer[32];
  // 32 bytes hold the 20 characters of the most negative long long, sign included, so to_chars
  // cannot fail here.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string vformat(const char* fmt, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first vsnprintf consumes a va_list, so the length is measured on a copy and args stays
  // usable for the real write.
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A negative n (encoding error) or zero (empty output) both yield an empty string.
  if (n <= 0) return {};
  // The extra byte holds vsnprintf's terminator, and resize drops it afterwards.
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = vformat(fmt, args);
  va_end(args);
  return out;
}

std::string padLeft(std::string_view text, std::size_t width, char fill) {
  if (text.size() >= width) return std::string(text);
  return std::string(width - text.size(), fill) + std::string(text);
}

std::string padRight(std::string_view text, std::size_t width, char fill) {
  std::string out(text);
  if (out.size() < width) out.append(width - out.size(), fill);
  return out;
}

// The result views the argument's characters, so it must not outlive them.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<double> parseDouble(std::string_view text) {
  text = trim(text);
  // Only one '+' is removed, so "++1" still fails, and "+" alone becomes empty and fails below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // For example "1e400" ends here with infinity and "1e-400" with 0.0, where from_chars alone
  // would have failed both.
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value unchanged on overflow or underflow; strtod
    // gives the rounded result (the C locale is never changed).
    std::string copy(text);
    char* end = nullptr;
    value = std::strtod(copy.c_str(), &end);
    // strtod must consume every character, the same whole-text rule as the from_chars path.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
  }
  // A partial parse fails: in "1.5x" from_chars stops at 'x', and in "1,5" it stops at ','.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<long long> parseInteger(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // An overflowing value such as "99999999999999999999" sets ec and fails instead of wrapping.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// n separators give n+1 parts, empty ones included: "a,,b" gives {"a", "", "b"} and "" gives {""}.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(text.substr(start));
      return parts;
    }
    parts.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool endsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The length check settles unequal sizes without building either lowered copy.
  return a.size() == b.size() && asciiLower(a) == asciiLower(b);
}

}  // namespace velto::text
