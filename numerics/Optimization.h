#pragma once
// Bound-constrained quasi-Newton minimiser. The approximate Hessian is held as
// a factor L D L' and updated twice per iteration; each iteration takes one
// line search that may fix variables on their bounds, and on convergence the
// multipliers of the fixed variables decide which are released again.
// A subclass supplies the objective and its gradient.
//
// Failures throw NamedException "Optimization Error"; the routines never end
// the process.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "numerics/Matrix.h"
#include "numerics/MatrixCore.h"

namespace velto {

class Optimization {
 public:
  using Vector = std::vector<double>;
  using Flags = std::vector<bool>;

  Optimization();
  virtual ~Optimization() = default;

  // The function to minimise; NaN (the base) counts as an error.
  virtual double objectiveFunction(const Vector& x);
  // The gradient, one entry per variable; empty in the base.
  virtual Vector evaluateGradient(const Vector& x);
  // Row `index` of the Hessian, or nothing when no Hessian is provided.
  virtual std::optional<Vector> evaluateHessian(const Vector& x, std::int64_t index);

  double getMinFunction() const { return m_f; }
  void setMaxIteration(std::int64_t it) { m_MAXITS = it; }
  void setDebug(bool debug) { m_Debug = debug; }
  const Vector& getVarbValues() const { return m_X; }
  const Vector& getM_X() const { return m_X; }
  void setM_X(Vector x) { m_X = std::move(x); }
  static double getNaN();
  double epsilon() const { return m_Epsilon; }
  double zero() const { return m_Zero; }
  double slope() const { return m_Slope; }
  bool isZeroStep() const { return m_IsZeroStep; }
  // Iterations taken by the last findArgmin (zero steps not counted).
  std::int64_t iterations() const { return m_Iterations; }

  // Forward (isLower) or backward (with the transpose of t) substitution over
  // the rows not flagged in isZero; flagged rows give 0.
  Vector solveTriangle(const MatrixCore& t, const Vector& b, bool isLower, const Flags* isZero) const;
  // L D L' += coeff v v' over the free variables (a downdate for coeff <= 0).
  void updateCholeskyFactor(MatrixCore& L, Vector& D, const Vector& v, double coeff, const Flags& isFixed);

  // One line search from x0 along direct; nothing for an uphill direction.
  std::optional<Vector> lnsrch(const Vector& x0, const Vector& gradient, Vector& direct, double stpmax,
                               Flags& isFixed, Matrix& nwsBounds, std::vector<std::int64_t>& wsBdsIndx);
  // The minimiser under the bounds (row 0 lower, row 1 upper, NaN for none),
  // or nothing at the iteration limit (the last point is then getVarbValues()).
  std::optional<Vector> findArgmin(const Vector& initX, const Matrix& constraints);

 protected:
  double m_ALF = 1.0e-4;
  double m_BETA = 0.9;
  double m_TOLX = 1.0e-6;
  double m_STPMX = 100.0;
  std::int64_t m_MAXITS = 200;
  bool m_Debug = false;
  double m_f = 0.0;
  double m_Slope = 0.0;
  bool m_IsZeroStep = false;
  Vector m_X;
  double m_Epsilon = 0.0;
  double m_Zero = 0.0;
  std::int64_t m_Iterations = 0;

 private:
  double evaluate(const Vector& x);
  void debug(const std::string& line) const;
};

// Ridge multinomial logistic regression: the weighted negative log-likelihood
// of C classes with class C - 1 as the reference, plus m_Ridge times the sum of
// the squared coefficients. x holds C - 1 class blocks of m_NumPredictors
// coefficients each.
class OptimizationLogistic : public Optimization {
 public:
  double objectiveFunction(const Vector& x) override;
  Vector evaluateGradient(const Vector& x) override;

  void setInstanceWeights(const Vector& w) { weights = w; }
  void setClassLabels(const std::vector<std::int64_t>& c) { cls = c; }

  const Matrix& getM_Par() const { return m_Par; }
  void setM_Par(Matrix m) { m_Par = std::move(m); }
  const Matrix& getM_Data() const { return m_Data; }
  void setM_Data(Matrix m) { m_Data = std::move(m); }
  std::int64_t getM_NumPredictors() const { return m_NumPredictors; }
  void setM_NumPredictors(std::int64_t n) { m_NumPredictors = n; }
  std::int64_t getM_ClassIndex() const { return m_ClassIndex; }
  void setM_ClassIndex(std::int64_t n) { m_ClassIndex = n; }
  std::int64_t getM_NumClasses() const { return m_NumClasses; }
  void setM_NumClasses(std::int64_t n) { m_NumClasses = n; }
  double getM_Ridge() const { return m_Ridge; }
  void setM_Ridge(double r) { m_Ridge = r; }
  const Vector& getWeights() const { return weights; }
  void setWeights(Vector w) { weights = std::move(w); }
  const std::vector<std::int64_t>& getCls() const { return cls; }
  void setCls(std::vector<std::int64_t> c) { cls = std::move(c); }

 private:
  // Throws NamedException "Optimization Error" when the data cannot serve x.
  void checkData(const Vector& x) const;
  void predictors(std::size_t i, const Vector& x, Vector& e) const;

  Matrix m_Par;
  Matrix m_Data;
  std::int64_t m_NumPredictors = 0;
  std::int64_t m_ClassIndex = 0;
  std::int64_t m_NumClasses = 0;
  double m_Ridge = 1.0e-8;
  Vector weights;
  std::vector<std::int64_t> cls;
};

}  // namespace velto
