#pragma once
// Pieces shared by the text formats of Matrix and Matrix3D: the line and
// value scanner, the listing width of toString and the print layout.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::matrixtext {

// The leading number of a value text, 0 when it has none.
double leadingDouble(std::string_view s);
std::int64_t leadingInteger(std::string_view s);

// Values separated by runs of ";", "," blanks and tabs, on one line.
struct LineScanner {
  std::string_view line;
  std::size_t pos = 0;
  bool atEnd();
  std::optional<std::string_view> next();
};

// Calls `line` for every line that is neither empty nor a "%" comment (rows
// that begin with 0 are data); stops when it answers false.
void forEachDataLine(std::string_view text, const std::function<bool(LineScanner&)>& line);

// Width and decimals of the aligned listing over the given elements.
struct Listing {
  std::int64_t width = 0;
  int decimals = 0;
};
Listing listingFormat(const std::vector<double>& elements);
// The aligned listing of toString: `rows` lines, each a space-led value per
// element of the row's stretch of the row-major buffer.
std::string listingText(const std::vector<double>& elements, std::int64_t rows);

// The "en_US" number text with exactly `decimals` fraction digits.
std::function<std::string(double)> fixedFormatter(std::int64_t decimals);

// A value followed by its print padding.
std::string padded(const std::string& value, std::int64_t width);
// Starts a print: appends the title (after three line breaks) or replaces the view by it, then the rule.
void beginPrint(std::string& view);

// Guards against sizes read from text that would exhaust memory.
inline constexpr std::int64_t kMaxElements = 100'000'000;

}  // namespace velto::matrixtext
