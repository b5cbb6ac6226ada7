/*
 * Each measure is a const method that reads only its arguments. chiSquared also uses the held
 * Statistics to turn a chi-squared value and its degrees of freedom into a probability. lnFunc is
 * public because file-local helpers call it as well as members.
 */
#pragma once
// Association and information measures over a two-way table of counts
// (rows: the splitting variable, columns: the predicted one).
#include <vector>

#include "numerics/Statistics.h"

namespace velto {

class ContingencyTables {
 public:
  using Table = std::vector<std::vector<double>>;

  double lnFunc(double x) const;
  double entropy(const std::vector<double>& counts) const;
  double entropyOverRows(const Table& matrix) const;
  double entropyOverColumns(const Table& matrix) const;
  double entropyConditionedOnRows(const Table& matrix) const;
  double entropyConditionedOnColumns(const Table& matrix) const;
  // Scores test counts against probabilities smoothed from train counts, not the counts of a
  // single table.
  double entropyConditionedOnRows(const Table& train, const Table& test, double numClasses) const;
  double gainRatio(const Table& matrix) const;
  double symmetricalUncertainty(const Table& matrix) const;
  double chiVal(const Table& matrix, bool yates) const;
  double chiSquared(const Table& matrix, bool yates) const;
  double chiCell(double observed, double expected, bool yates) const;
  bool cochransCriterion(const Table& matrix) const;
  double CramersV(const Table& matrix) const;
  double tauVal(const Table& matrix) const;
  double log2MultipleHypergeometric(const Table& matrix) const;
  Table reduceMatrix(const Table& matrix) const;

 private:
  // Used only by chiSquared.
  Statistics statistics;
};

}  // namespace velto
