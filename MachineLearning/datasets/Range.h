/*
 * Declares a position selection that parses a list text into m_RangeStrings and answers membership
 * and selection queries against an upper limit. Both the list constructor and range forward to
 * setRanges, so all three set the same state. getSelection and toString return optionals, so
 * callers must handle an empty result. The selection can be stored to and restored from a keyed
 * archive.
 */
#pragma once
// A selection of positions from 0 to an upper limit, written as a 1-based
// text such as "first-3,5,last".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// These are forward declarations only; the archive methods take them by reference, so the full
// types are needed only where those methods are defined.
class KeyedArchiver;
class KeyedUnarchiver;

class Range {
 public:
  Range() = default;
  explicit Range(std::string_view rangeList) { range(rangeList); }
  void range(std::string_view rangeList) { setRanges(rangeList); }

  void setRanges(std::string_view rangeList);
  std::string getRanges() const;
  void setUpper(std::int64_t newUpper);
  std::int64_t getUpper() const { return m_Upper; }
  void setInvert(bool invert) { m_Invert = invert; }
  bool getInvert() const { return m_Invert; }
  bool isInRange(std::int64_t index) const;
  std::optional<std::vector<std::int64_t>> getSelection() const;
  static std::string indicesToRangeList(const std::vector<std::int64_t>& indices);
  std::optional<std::string> toString() const;

  bool isValidRange(const std::string& range) const;
  std::int64_t rangeSingle(const std::string& single) const;
  std::int64_t rangeLower(const std::string& range) const;
  std::int64_t rangeUpper(const std::string& range) const;

  static std::string archiveClassName() { return "Range"; }
  void encodeWithCoder(KeyedArchiver& coder) const;
  void initWithCoder(KeyedUnarchiver& coder);

 private:
  void setFlags();

  std::vector<std::string> m_RangeStrings;
  bool m_Invert = false;
  std::vector<bool> m_SelectFlags;
  // Starts at -1 until setUpper gives a limit, and getUpper reports this raw value.
  std::int64_t m_Upper = -1;
};

}  // namespace velto
