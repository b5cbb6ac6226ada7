#pragma once
// Number and text formatting that never depends on the user's locale.
// Numbers are written with std::to_chars and read with std::from_chars;
// NaN prints as "nan", infinities as "inf" and "-inf".
#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::text {

// Shortest text that reads back to the same double ("0.1", "1e+100", "3").
std::string formatShortest(double value);
// Fixed notation with the given digits after the point ("%.<d>f").
std::string formatFixed(double value, int decimals);
// General notation with the given significant digits ("%.<p>g").
std::string formatGeneral(double value, int precision);
// Scientific notation with the given digits after the point ("%.<p>e").
std::string formatScientific(double value, int precision);
std::string formatInteger(long long value);

// printf-style formatting in the C locale (the application never changes it).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// Pads on the left (right-aligns) or on the right to the given width.
std::string padLeft(std::string_view text, std::size_t width, char fill = ' ');
std::string padRight(std::string_view text, std::size_t width, char fill = ' ');

// Whole-text number parsing: surrounding blanks are allowed, a leading '+' is
// accepted, anything else left over makes the parse fail.
std::optional<double> parseDouble(std::string_view text);
std::optional<long long> parseInteger(std::string_view text);

std::string_view trim(std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);
// ASCII-only case mapping (identifiers, keys, extensions); use ICU for words.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace velto::text
