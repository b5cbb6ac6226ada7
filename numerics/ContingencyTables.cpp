/*
 * Computes entropy, information-gain and chi-squared measures from a table of counts. Most
 * measures first call margins() for the row, column and grand totals, or terms() for the sums of x
 * ln x over cells and margins. Entropies are then differences of those sums divided by N ln 2. In
 * margins() and cell(), row 0 sets the column count: columns past it are ignored and a missing
 * cell in a short row counts as zero.
 */
#include "numerics/ContingencyTables.h"

#include <algorithm>
#include <cmath>

#include "MachineLearning/base/Utilities.h"
#include "numerics/SpecialFunctions.h"

namespace velto {

namespace {

// Row totals, column totals (over row 0's columns) and the grand total.
struct Margins {
  std::vector<double> rows, cols;
  double total = 0;
};

Margins margins(const ContingencyTables::Table& t) {
  Margins g;
  // An empty table gives no columns, no rows and a total of 0.
  const std::size_t C = t.empty() ? 0 : t[0].size();
  g.cols.assign(C, 0.0);
  for (const auto& row : t) {
    double r = 0;
    for (std::size_t j = 0; j < C && j < row.size(); ++j) {
      r += row[j];
      g.cols[j] += row[j];
    }
    g.rows.push_back(r);
  }
  for (double r : g.rows) g.total += r;
  return g;
}

std::size_t columns(const ContingencyTables::Table& t) { return t.empty() ? 0 : t[0].size(); }

double cell(const ContingencyTables::Table& t, std::size_t i, std::size_t j) {
  // A short row reads as zero past its end.
  return j < t[i].size() ? t[i][j] : 0.0;
}

}  // namespace

// Zero, and anything below 1e-6 including negatives, counts as 0, the limit of x ln x at zero.
double ContingencyTables::lnFunc(double x) const { return x < 1e-6 ? 0.0 : x * std::log(x); }

namespace {

// The x ln x sums of a table: cells, row totals, column totals and the grand total.
struct Terms {
  double cell = 0, row = 0, col = 0, all = 0, total = 0;
};

Terms terms(const ContingencyTables& ct, const ContingencyTables::Table& t) {
  const Margins g = margins(t);
  Terms s;
  for (std::size_t i = 0; i < t.size(); ++i)
    for (std::size_t j = 0; j < g.cols.size(); ++j) s.cell += ct.lnFunc(cell(t, i, j));
  for (double r : g.rows) s.row += ct.lnFunc(r);
  for (double c : g.cols) s.col += ct.lnFunc(c);
  s.all = ct.lnFunc(g.total);
  s.total = g.total;
  return s;
}

// (a - b) / (N ln 2), 0 for a zero total.
double bits(double a, double b, double total) {
  if (Utilities::eq(total, 0)) return 0;
  return (a - b) / (total * LN2);
}

}  // namespace

// Uses the identity H = (N ln N - Σ c ln c) / (N ln 2).
double ContingencyTables::entropy(const std::vector<double>& counts) const {
  double total = 0, sum = 0;
  for (double c : counts) {
    sum += lnFunc(c);
    total += c;
  }
  return bits(lnFunc(total), sum, total);
}

// Entropy of the row totals: all minus row.
double ContingencyTables::entropyOverRows(const Table& matrix) const {
  const Terms s = terms(*this, matrix);
  return bits(s.all, s.row, s.total);
}

double ContingencyTables::entropyOverColumns(const Table& matrix) const {
  const Terms s = terms(*this, matrix);
  return bits(s.all, s.col, s.total);
}

// Entropy of the column variable given the row: row minus cell.
double ContingencyTables::entropyConditionedOnRows(const Table& matrix) const {
  const Terms s = terms(*this, matrix);
  return bits(s.row, s.cell, s.total);
}

double ContingencyTables::entropyConditionedOnColumns(const Table& matrix) const {
  const Terms s = terms(*this, matrix);
  return bits(s.col, s.cell, s.total);
}

// For each row, T ln(R + k) - Σ t ln(n + 1) equals the sum over cells of -t ln((n + 1)/(R + k)).
// The train counts n, smoothed by one per cell with k = numClasses, give the probabilities, and
// the test counts t weight them. The result is bits per test count. Only rows present in both
// tables count, with the column count taken from test.
double ContingencyTables::entropyConditionedOnRows(const Table& train, const Table& test, double numClasses) const {
  double sum = 0, total = 0;
  const std::size_t C = columns(test);
  for (std::size_t i = 0; i < test.size() && i < train.size(); ++i) {
    double T = 0, R = 0, inner = 0;
    for (std::size_t j = 0; j < C; ++j) {
      T += cell(test, i, j);
      R += cell(train, i, j);
      inner += cell(test, i, j) * std::log(cell(train, i, j) + 1);
    }
    sum += T * std::log(R + numClasses) - inner;
    total += T;
  }
  return sum / (total * LN2);
}

double ContingencyTables::gainRatio(const Table& matrix) const {
  const Terms s = terms(*this, matrix);
  // All these sums are -N ln 2 times an entropy, so the factor cancels in the ratio: the numerator
  // is -N ln 2 times the information gain and split is -N ln 2 times H(rows).
  const double split = s.row - s.all;
  if (Utilities::eq(split, 0)) return 0;
  return ((s.col - s.all) - (s.cell - s.row)) / split;
}

double ContingencyTables::symmetricalUncertainty(const Table& matrix) const {
  const Terms s = terms(*this, matrix);
  const double colEnt = s.col - s.all, rowEnt = s.row - s.all;
  if (Utilities::eq(colEnt, 0) || Utilities::eq(rowEnt, 0)) return 0;
  // Twice the information gain over H(columns) + H(rows), with the N ln 2 factors cancelling as in
  // gainRatio.
  return 2.0 * (colEnt - (s.cell - s.row)) / (colEnt + rowEnt);
}

double ContingencyTables::chiVal(const Table& matrix, bool yates) const {
  const Margins g = margins(matrix);
  const double df = (static_cast<double>(matrix.size()) - 1) * (static_cast<double>(columns(matrix)) - 1);
  // When yates is asked for, the correction is kept only for one degree of freedom, as in a 2x2
  // table. Larger tables drop it, and a single row or column scores 0.
  bool useYates = yates;
  if (yates) {
    if (df > 1) useYates = false;
    else if (df <= 0) return 0;
  }
  double chi = 0;
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    // Rows and columns with zero total have expected count 0 and are skipped.
    if (!Utilities::gr(g.rows[i], 0)) continue;
    for (std::size_t j = 0; j < g.cols.size(); ++j) {
      if (!Utilities::gr(g.cols[j], 0)) continue;
      chi += chiCell(cell(matrix, i, j), g.cols[j] * g.rows[i] / g.total, useYates);
    }
  }
  return chi;
}

double ContingencyTables::chiSquared(const Table& matrix, bool yates) const {
  const double df = (static_cast<double>(matrix.size()) - 1) * (static_cast<double>(columns(matrix)) - 1);
  return statistics.chiSquaredProbability(chiVal(matrix, yates), df);
}

double ContingencyTables::chiCell(double observed, double expected, bool yates) const {
  if (Utilities::smOrEq(expected, 0)) return 0;
  double d = std::fabs(observed - expected);
  // For example, observed 3 and expected 2 gives (1 - 0.5)² / 2 = 0.125; the clamp keeps a gap
  // under 0.5 from turning into a positive term.
  if (yates) {
    d -= 0.5;
    if (d < 0) d = 0;
  }
  return d * d / expected;
}

// Passes when every expected count over nonzero rows and columns is at least 1 and at most a fifth
// of them are below 5. In a 2x2 table the limit is 0.8, so a single expected count below 5 fails.
bool ContingencyTables::cochransCriterion(const Table& matrix) const {
  const Margins g = margins(matrix);
  double nzRows = 0, nzCols = 0;
  for (double r : g.rows)
    if (Utilities::gr(r, 0)) ++nzRows;
  for (double c : g.cols)
    if (Utilities::gr(c, 0)) ++nzCols;
  int small = 0;
  for (std::size_t i = 0; i < g.rows.size(); ++i) {
    if (!Utilities::gr(g.rows[i], 0)) continue;
    for (std::size_t j = 0; j < g.cols.size(); ++j) {
      if (!Utilities::gr(g.cols[j], 0)) continue;
      const double e = g.cols[j] * g.rows[i] / g.total;
      if (Utilities::sm(e, 5)) {
        if (Utilities::sm(e, 1)) return false;
        ++small;
        if (small > nzRows * nzCols / 5) return false;
      }
    }
  }
  return true;
}

double ContingencyTables::CramersV(const Table& matrix) const {
  // The smaller dimension minus one uses the raw sizes, zero rows included.
  const double m = static_cast<double>(std::min(matrix.size(), columns(matrix))) - 1;
  if (m <= 0) return 0;
  const Margins g = margins(matrix);
  if (Utilities::eq(g.total, 0)) return 0;
  return std::sqrt(chiVal(matrix, false) / (g.total * m));
}

// Sums the largest cell of each row, subtracts the largest column total, and divides by N minus
// that total. For [[3,1],[1,3]] this gives (6 - 4)/(8 - 4) = 0.5.
double ContingencyTables::tauVal(const Table& matrix) const {
  const Margins g = margins(matrix);
  double M = 0;
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    double rowMax = 0;
    for (std::size_t j = 0; j < g.cols.size(); ++j)
      if (Utilities::gr(cell(matrix, i, j), rowMax)) rowMax = cell(matrix, i, j);
    M += rowMax;
  }
  if (Utilities::eq(g.total, 0)) return 0;
  const double mc = g.cols.empty() ? 0 : g.cols[Utilities::maxIndex(g.cols)];
  return (M - mc) / (g.total - mc);
}

// Sum of ln r! plus Σ ln c! minus Σ ln cell! and ln N! is the log of the table's hypergeometric
// probability; the result is minus that in bits.
double ContingencyTables::log2MultipleHypergeometric(const Table& matrix) const {
  SpecialFunctions sf;
  const std::size_t C = columns(matrix);
  std::vector<double> cols(C, 0.0);
  double sum = 0, total = 0;
  for (const auto& row : matrix) {
    double r = 0;
    for (std::size_t j = 0; j < row.size(); ++j) {
      r += row[j];
      if (j < C) cols[j] += row[j];
      sum -= sf.lnFactorial(row[j]);
    }
    sum += sf.lnFactorial(r);
    total += r;
  }
  for (double c : cols) sum += sf.lnFactorial(c);
  sum -= sf.lnFactorial(total);
  return -sum / LN2;
}

// Keeps only the rows and columns whose totals are greater than 0, so the shape can shrink in both
// directions.
ContingencyTables::Table ContingencyTables::reduceMatrix(const Table& matrix) const {
  const Margins g = margins(matrix);
  Table out;
  for (std::size_t i = 0; i < matrix.size(); ++i) {
    if (!Utilities::gr(g.rows[i], 0)) continue;
    std::vector<double> row;
    for (std::size_t j = 0; j < g.cols.size(); ++j)
      if (Utilities::gr(g.cols[j], 0)) row.push_back(cell(matrix, i, j));
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace velto
