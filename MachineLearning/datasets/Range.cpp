/*
 * Range turns a text list of 1-based ranges such as "first-3,5,last" into selection flags over
 * 0-based indices 0..upper. setRanges stores the trimmed pieces and drops the flags, and setUpper
 * then rebuilds them through setFlags, so the upper limit must be set after the ranges for the
 * flags to be valid. isInRange, getSelection and toString treat an upper of -1 as unset and alert.
 * The invert flag flips every answer, and archiving writes the pieces, the flags as doubles, the
 * invert flag and the upper limit.
 */
#include "MachineLearning/datasets/Range.h"

#include <algorithm>
#include <charconv>

#include "MachineLearning/base/KeyedArchive.h"
#include "platform/core/Alert.h"
#include "platform/core/Format.h"

namespace velto {

namespace {

void noUpperAlert() { runAlert("Range Error", "No upper limit has been specified for range"); }

// The leading whole number of a text; 0 without one, nullopt for a negative one.
std::optional<std::int64_t> leadingWhole(std::string_view text) {
  // from_chars reads only the leading digits, so "12abc" gives 12. No digits give 0, and a value
  // too large for int64 is clamped to its maximum.
  if (!text.empty() && text.front() == '-') return std::nullopt;
  std::int64_t n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::int64_t>::max();
  return ec == std::errc() ? n : 0;
}

}  // namespace

void Range::setRanges(std::string_view rangeList) {
  m_RangeStrings.clear();
  // Empty pieces are dropped, so "1,,3 " keeps only "1" and "3".
  for (const auto& part : text::split(rangeList, ',')) {
    const std::string_view piece = text::trim(part);
    if (!piece.empty()) m_RangeStrings.emplace_back(piece);
  }
  // The flags stay empty until setUpper runs, and until then isInRange reports every index as
  // unselected (or, inverted, as selected).
  m_SelectFlags.clear();
}

std::string Range::getRanges() const { return text::join(m_RangeStrings, ","); }

void Range::setUpper(std::int64_t newUpper) {
  // A negative value is ignored, and the earlier limit and flags stay.
  if (newUpper < 0) return;
  m_Upper = newUpper;
  setFlags();
}

// Maps a 1-based number to a 0-based index clamped to the upper limit. With upper 4, "3" gives 2
// and "7" gives 4; 0, negatives and non-numbers give 0.
std::int64_t Range::rangeSingle(const std::string& single) const {
  const std::string lower = text::asciiLower(single);
  if (lower == "first") return 0;
  if (lower == "last") return m_Upper;
  const auto n = leadingWhole(single).value_or(0);
  if (n <= 0) return 0;
  return std::min(n - 1, m_Upper);
}

std::int64_t Range::rangeLower(const std::string& range) const {
  const auto dash = range.find('-');
  // A dash in front is not treated as a range, so "-2" is read as a single value and gives 0.
  if (dash == std::string::npos || dash == 0) return rangeSingle(range);
  // Both ends go through rangeSingle, so "5-2" covers the same indices as "2-5".
  return std::min(rangeSingle(range.substr(0, dash)), rangeSingle(range.substr(dash + 1)));
}

std::int64_t Range::rangeUpper(const std::string& range) const {
  const auto dash = range.find('-');
  if (dash == std::string::npos || dash == 0) return rangeSingle(range);
  return std::max(rangeSingle(range.substr(0, dash)), rangeSingle(range.substr(dash + 1)));
}

bool Range::isValidRange(const std::string& range) const {
  if (range.empty()) return false;
  const std::string lower = text::asciiLower(text::trim(range));
  if (lower == "first" || lower == "last") return true;
  if (range.front() == '-') return false;
  const auto dash = range.find('-');
  if (dash != std::string::npos)
    return isValidRange(std::string(text::trim(range.substr(0, dash)))) &&
           isValidRange(std::string(text::trim(range.substr(dash + 1))));
  const auto n = leadingWhole(range);
  // A number is valid from 1 to upper+1; with upper 4, "5" is valid and "6" is not.
  return n && *n >= 1 && *n <= m_Upper + 1;
}

void Range::setFlags() {
  // Starts with upper+1 false flags. At the first invalid piece the alert is raised and the loop
  // stops, so earlier pieces stay selected and later ones are ignored.
  m_SelectFlags.assign(static_cast<std::size_t>(m_Upper + 1), false);
  for (const auto& piece : m_RangeStrings) {
    if (!isValidRange(piece)) {
      runAlert("Range Error", "Invalid range list at: " + piece);
      return;
    }
    for (std::int64_t i = rangeLower(piece); i <= rangeUpper(piece); ++i)
      m_SelectFlags[static_cast<std::size_t>(i)] = true;
  }
}

bool Range::isInRange(std::int64_t index) const {
  if (m_Upper == -1) {
    noUpperAlert();
    return false;
  }
  // An index outside the flags counts as unselected before inversion, so with invert set, an index
  // past the upper limit is reported as selected.
  const bool flag = index >= 0 && static_cast<std::size_t>(index) < m_SelectFlags.size() &&
                    m_SelectFlags[static_cast<std::size_t>(index)];
  return m_Invert ? !flag : flag;
}

std::optional<std::vector<std::int64_t>> Range::getSelection() const {
  if (m_Upper == -1) {
    noUpperAlert();
    return std::nullopt;
  }
  std::vector<std::int64_t> out;
  auto flag = [&](std::int64_t i) {
    return static_cast<std::size_t>(i) < m_SelectFlags.size() && m_SelectFlags[static_cast<std::size_t>(i)];
  };
  // Inverted, the result is the unselected indices in ascending order.
  if (m_Invert) {
    for (std::int64_t i = 0; i <= m_Upper; ++i)
      if (!flag(i)) out.push_back(i);
    return out;
  }
  // Otherwise the order follows the pieces, and overlaps repeat indices: "1-3,2" gives 0, 1, 2, 1.
  for (const auto& piece : m_RangeStrings)
    for (std::int64_t i = rangeLower(piece); i <= rangeUpper(piece); ++i)
      if (flag(i)) out.push_back(i);
  return out;
}

// Writes consecutive runs of 0-based indices as 1-based ranges: {0,1,2,5} gives "1-3,6". Unsorted
// or repeated indices are not merged.
std::string Range::indicesToRangeList(const std::vector<std::int64_t>& indices) {
  if (indices.empty()) return "";
  std::string out = std::to_string(indices[0] + 1);
  bool inRun = false;
  for (std::size_t k = 1; k < indices.size(); ++k) {
    if (indices[k] == indices[k - 1] + 1) {
      inRun = true;
      continue;
    }
    if (inRun) out += "-" + std::to_string(indices[k - 1] + 1);
    inRun = false;
    out += "," + std::to_string(indices[k] + 1);
  }
  if (inRun) out += "-" + std::to_string(indices.back() + 1);
  return out;
}

std::optional<std::string> Range::toString() const {
  // Returned even when no upper limit is set; only a non-empty list needs one.
  if (m_RangeStrings.empty()) return std::string("Empty");
  std::string out = "Strings: ";
  for (const auto& p : m_RangeStrings) out += p + " ";
  out += "\nInvert: " + std::string(m_Invert ? "1" : "0") + "\n";
  if (m_Upper == -1) {
    runAlert("Range Error", "Upper limit has not been specified");
    return std::nullopt;
  }
  std::string cols;
  for (std::int64_t i = 0; i <= m_Upper; ++i)
    if (isInRange(i)) cols += (cols.empty() ? "" : ",") + std::to_string(i + 1);
  if (!cols.empty()) out += "Cols: " + cols + "\n";
  return out;
}

void Range::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeStringArray(m_RangeStrings, "RangeStrings");
  // Each flag is written as 1.0 or 0.0.
  std::vector<double> flags(m_SelectFlags.begin(), m_SelectFlags.end());
  coder.encodeDoubleArray(flags, "SelectFlags");
  coder.encodeBool(m_Invert, "Invert");
  coder.encodeInt(m_Upper, "Upper");
}

void Range::initWithCoder(KeyedUnarchiver& coder) {
  m_RangeStrings = coder.decodeStringArray("RangeStrings");
  m_SelectFlags.clear();
  for (double f : coder.decodeDoubleArray("SelectFlags")) m_SelectFlags.push_back(f != 0);
  m_Invert = coder.decodeBool("Invert");
  m_Upper = coder.decodeInt("Upper", -1);
  if (m_Upper < -1) m_Upper = -1;
  // Decoded flags are kept when their count fits the upper limit, and rebuilt from the range
  // strings otherwise; with upper -1 they are kept as decoded.
  if (m_Upper >= 0 && m_SelectFlags.size() != static_cast<std::size_t>(m_Upper + 1)) setFlags();
}

}  // namespace velto
