/*
 * Holds a count and a weight for one text-filter word and archives them under the keys "Count" and
 * "Weight". encodeWithCoder and initWithCoder must use identical keys for a round trip to work.
 */
#pragma once
// The counter record of the text filter's sentiment and class words.
#include <string>

#include "MachineLearning/base/KeyedArchive.h"
#include "MachineLearning/base/OptionHandler.h"

namespace velto {

class Count : public WorkbenchObject {
 public:
  Count() = default;
  // Sets only the count; the weight stays 0.
  explicit Count(double count) : m_count(count) {}

  double m_count = 0;
  double m_weight = 0;

  static std::string archiveClassName() { return "Count"; }
  void encodeWithCoder(KeyedArchiver& coder) const {
    coder.encodeDouble(m_count, "Count");
    coder.encodeDouble(m_weight, "Weight");
  }
  void initWithCoder(KeyedUnarchiver& coder) {
    m_count = coder.decodeDouble("Count");
    m_weight = coder.decodeDouble("Weight");
  }
};

}  // namespace velto
