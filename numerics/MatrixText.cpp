/*
 * Parses numbers and separator-split values from matrix text, and lays out the listing and print
 * forms. forEachDataLine cuts the text into lines, skips blank and "%" lines, and hands each
 * remaining line to the caller as a LineScanner; next then yields the values one by one.
 * listingFormat picks the width and decimals that listingText uses to print a row-major buffer.
 * fixedFormatter, padded and beginPrint build the parts of a print.
 */
#include "numerics/MatrixText.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cctype>

#include "MachineLearning/base/Utilities.h"
#include "platform/core/Format.h"

namespace velto::matrixtext {

namespace {
bool isSeparator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

double leadingDouble(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    // The sign is consumed here because std::from_chars does not accept a leading '+'.
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // After the sign there must be a digit or '.', so text such as "inf" or "e5" yields 0.
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) return 0.0;
  double v = 0.0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  // An out-of-range magnitude becomes HUGE_VAL, and the sign is then applied to it.
  if (res.ec == std::errc::result_out_of_range) v = HUGE_VAL;
  else if (res.ec != std::errc()) return 0.0;
  return negative ? -v : v;
}

std::int64_t leadingInteger(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Only '+' is stripped; from_chars parses '-' itself and stops at the first non-digit, so
  // "12abc" gives 12.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  long long v = 0;
  auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  return res.ec == std::errc() ? v : 0;
}

bool LineScanner::atEnd() {
  while (pos < line.size() && isSeparator(line[pos])) ++pos;
  return pos >= line.size();
}

std::optional<std::string_view> LineScanner::next() {
  if (atEnd()) return std::nullopt;
  const std::size_t start = pos;
  while (pos < line.size() && !isSeparator(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

void forEachDataLine(std::string_view text, const std::function<bool(LineScanner&)>& line) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || isLineEnd(text[pos]))) ++pos;
    if (pos >= text.size()) break;
    std::size_t end = pos;
    while (end < text.size() && !isLineEnd(text[end])) ++end;
    const std::string_view current = text.substr(pos, end - pos);
    pos = end;
    if (current.empty() || current.front() == '%') continue;
    LineScanner scan{current};
    // A false answer from the callback ends the whole scan, not just the line.
    if (!line(scan)) return;
  }
}

Listing listingFormat(const std::vector<double>& elements) {
  double largest = 0;
  bool fractional = false;
  for (double x : elements) {
    // A negative value counts eleven times its magnitude, e.g. -3 counts as 33.
    const double c = x >= 0 ? x : -11 * x;
    if (c > largest) largest = c;
    if (!fractional) {
      const double f = std::fabs(c - std::rint(c));
      // Dividing by ln 10 gives log10, so a value is fractional when its distance from the nearest
      // integer is at least 0.01: 2.5 qualifies, 2.001 does not.
      if (f != 0 && std::log(f) / 2.302585092994046 >= -2) fractional = true;
    }
  }
  Listing out;
  out.decimals = fractional ? 2 : 0;
  if (largest > 0 && std::isfinite(largest))
    out.width = static_cast<std::int64_t>(std::log(largest) / 2.302585092994046 + (fractional ? 4 : 1));
  return out;
}

std::string listingText(const std::vector<double>& elements, std::int64_t rows) {
  const Listing listing = listingFormat(elements);
  std::string out;
  if (rows <= 0) return out;
  // The integer quotient, e.g. 6 elements over 2 rows give 3 per row.
  const std::size_t perRow = elements.size() / static_cast<std::size_t>(rows);
  for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
    for (std::size_t e = r * perRow; e < (r + 1) * perRow; ++e) {
      out.push_back(' ');
      out.append(Utilities::doubleToString(elements[e], listing.width, listing.decimals));
    }
    out += "\n";
  }
  return out;
}

std::function<std::string(double)> fixedFormatter(std::int64_t decimals) {
  // Precision is clamped to 0..300 fraction digits.
  const int d = static_cast<int>(std::clamp<std::int64_t>(decimals, 0, 300));
  return [d](double v) { return text::formatFixed(v, d); };
}

std::string padded(const std::string& value, std::int64_t width) {
  const std::int64_t d = width - static_cast<std::int64_t>(value.size());
  // Pads to exactly `width`: "3.5" at width 8 gets 5 spaces, at width 4 one space, at width 2
  // none.
  if (d >= 2) return value + std::string(static_cast<std::size_t>(d), ' ');
  if (d >= 0) return value + " ";
  return value;
}

void beginPrint(std::string& view) {
  // Three line breaks separate this print from earlier text in the same view.
  if (!view.empty()) view += "\n\n\nMatrix: \n";
  else view = "Matrix: \n";
  view += "=================================================\n";
}

}  // namespace velto::matrixtext
