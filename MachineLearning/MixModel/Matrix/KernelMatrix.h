/*
 * Declares an abstract square-matrix interface, KernelMatrix, whose virtual operations cover
 * inverse, determinant, trace, quadratic form, scaling, sums, eigen decomposition and raw store
 * access. Four concrete kinds override it, differing in how they store entries: a full NEWMAT
 * matrix, a packed NEWMAT symmetric matrix, a vector of diagonal entries, and a single scalar.
 * Callers work through KernelMatrix references or the unique_ptr returned by cloneMatrix, so a
 * call on a kind that does not override it lands in the base version. Operations that combine two
 * matrices, such as addMatrix or assignMatrix, take the other operand as a KernelMatrix. The only
 * state the kinds share is the dimension d_, fixed at construction.
 */
#pragma once
// Square d x d matrices of four storage kinds behind one interface. Each kind
// implements what makes sense for its storage and refuses the rest with
// OtherException 2 (wrong matrix type) or 4 (not implemented).
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "MachineLearning/MixModel/Utilities/KernelNames.h"

namespace NEWMAT {
// Only forward-declared: the NEWMAT types appear here solely behind unique_ptr, so their full
// definitions are needed only where the out-of-line constructors and destructors are defined.
class Matrix;
class SymmetricMatrix;
}  // namespace NEWMAT

namespace MixKernel {

using FullArray = std::vector<std::vector<double>>;

// Holds only the dimension. Copy construction is kept for the subclasses' cloneMatrix, while copy
// assignment is deleted, so replacing a matrix's contents goes through members such as
// assignMatrix rather than through =.
class KernelMatrix {
 public:
  explicit KernelMatrix(Int64 d) : d_(d) {}
  KernelMatrix(const KernelMatrix&) = default;
  KernelMatrix& operator=(const KernelMatrix&) = delete;
  virtual ~KernelMatrix() = default;

  Int64 dimension() const { return d_; }
  // Polymorphic copy: each kind builds a new object of its own dynamic type with its copy
  // constructor, so a copy made through a KernelMatrix reference keeps its storage kind.
  virtual std::unique_ptr<KernelMatrix> cloneMatrix() const = 0;

  virtual void computeInverse(std::unique_ptr<KernelMatrix>& result) const;
  virtual void addDividedBy(const KernelMatrix& m, double x);
  virtual double quadraticForm(const double* v) const;
  // The Exception argument is the error the caller wants reported;
  // SphericalMatrix::diagonalProduct forwards its own argument to this method unchanged.
  virtual double computeDeterminant(const Exception& error) const;
  virtual double computeTrace() const;
  virtual void assignDividedBy(const KernelMatrix& m, double x);
  virtual void assignMultipliedBy(const KernelMatrix& m, double x);
  virtual void addWeightedOuterProduct(const double* v, double w);
  virtual void assignScalarIdentity(double x) = 0;
  virtual void divideBy(double x);
  virtual void multiplyBy(double x);
  virtual void addMatrix(const KernelMatrix& m) = 0;
  virtual void assignMatrix(const KernelMatrix& m) = 0;
  virtual void readFromStream(std::istream& in) = 0;
  virtual void assignFromArray(const FullArray& values) = 0;
  // As SphericalMatrix defines the pair, put overwrites t with the stored value and add
  // accumulates into t, and both return the new t; for example, with s_ = 2 and t = 3, put gives 2
  // and add gives 5.
  virtual double putSphericalValue(double& t) const;
  virtual double addSphericalValue(double& t) const;
  virtual double getSphericalValue() const;
  virtual void putDiagonalValues(double* a) const;
  virtual void addDiagonalValues(double* a) const;
  virtual double* getDiagonalStore() const;
  virtual void putSymmetricValues(double* p) const;
  virtual void addSymmetricValues(double* p) const;
  virtual double* getSymmetricStore() const;
  virtual void putGeneralValues(double* a) const;
  virtual void addGeneralValues(double* a) const;
  virtual double* getGeneralStore() const;
  // Pure virtual, like assignFromArray, so every kind must convert to and from the nested-vector
  // FullArray form.
  virtual FullArray toFullArray() const = 0;
  virtual double diagonalProduct(const Exception& error) const;
  virtual void eigenDecomposition(KernelMatrix& s, KernelMatrix& o) const;
  virtual void assignScaledOSOt(double m, const KernelMatrix& o, const KernelMatrix& s);
  virtual double traceWithOSinvOt(const KernelMatrix& o, const KernelMatrix& s) const;
  virtual double traceOfProduct(const KernelMatrix& c) const;
  virtual void diagonalOfOtAO(KernelMatrix& s, const KernelMatrix& o, double divisor) const;
  virtual void setSymmetricStore(const double* p);
  virtual void setGeneralStore(const double* a);
  virtual void setDiagonalStore(const double* a);
  virtual void setSphericalValue(double x);

  // One line per row: a tab, then each value followed by a blank and a tab.
  void write(std::ostream& out, const std::string& prefix = "") const;

 protected:
  // [[noreturn]] lets an override that refuses an operation end with this call and no return
  // value.
  [[noreturn]] void wrongType() const;
  [[noreturn]] void notImplemented() const;
  // No member shown here changes it after construction.
  Int64 d_;
};

// Full storage in a NEWMAT::Matrix reached through the raw pointer from store(). Entries are laid
// out row by row, so element (i, j) sits at offset i * d + j.
class GeneralMatrix : public KernelMatrix {
 public:
  explicit GeneralMatrix(Int64 d);
  // Written by hand because a unique_ptr member makes a defaulted copy constructor impossible.
  GeneralMatrix(const GeneralMatrix& other);
  // Declared out of line because destroying a unique_ptr needs the complete NEWMAT type, which
  // this header only forward-declares.
  ~GeneralMatrix() override;
  std::unique_ptr<KernelMatrix> cloneMatrix() const override { return std::make_unique<GeneralMatrix>(*this); }

  void assignScalarIdentity(double x) override;
  void addMatrix(const KernelMatrix& m) override;
  void assignMatrix(const KernelMatrix& m) override;
  void readFromStream(std::istream& in) override;
  void assignFromArray(const FullArray& values) override;
  void putGeneralValues(double* a) const override;
  void addGeneralValues(double* a) const override;
  double* getGeneralStore() const override;
  FullArray toFullArray() const override;
  void setGeneralStore(const double* a) override;

  // There is no bounds check; for example, with d = 3, at(1, 2) reads offset 1 * 3 + 2 = 5.
  double at(Int64 i, Int64 j) const { return store()[i * d_ + j]; }
  void assignTwoTermProduct(const double* v, Int64 n, const GeneralMatrix& m);
  void writeRowValues(std::ostream& out, const std::string& prefix, const std::string& suffix, Int64 n) const;
  void readColumns(std::istream& in, Int64 n);

 private:
  double* store() const;
  std::unique_ptr<NEWMAT::Matrix> value_;
};

// Symmetric storage in a packed NEWMAT::SymmetricMatrix that holds only the lower triangle,
// d(d+1)/2 values.
class SymmetricMatrix : public KernelMatrix {
 public:
  SymmetricMatrix(Int64 d, double x = 1.0);
  // Hand-written for the same reason as GeneralMatrix's: the unique_ptr member cannot be copied by
  // default.
  SymmetricMatrix(const SymmetricMatrix& other);
  ~SymmetricMatrix() override;
  std::unique_ptr<KernelMatrix> cloneMatrix() const override { return std::make_unique<SymmetricMatrix>(*this); }

  void computeInverse(std::unique_ptr<KernelMatrix>& result) const override;
  void addDividedBy(const KernelMatrix& m, double x) override;
  double quadraticForm(const double* v) const override;
  double computeDeterminant(const Exception& error) const override;
  double computeTrace() const override;
  void assignDividedBy(const KernelMatrix& m, double x) override;
  void addWeightedOuterProduct(const double* v, double w) override;
  void assignScalarIdentity(double x) override;
  void divideBy(double x) override;
  void multiplyBy(double x) override;
  void addMatrix(const KernelMatrix& m) override;
  void assignMatrix(const KernelMatrix& m) override;
  void readFromStream(std::istream& in) override;
  void assignFromArray(const FullArray& values) override;
  double putSphericalValue(double& t) const override;
  double addSphericalValue(double& t) const override;
  void putDiagonalValues(double* a) const override;
  void addDiagonalValues(double* a) const override;
  void putSymmetricValues(double* p) const override;
  void addSymmetricValues(double* p) const override;
  double* getSymmetricStore() const override;
  double* getGeneralStore() const override;
  FullArray toFullArray() const override;
  double diagonalProduct(const Exception& error) const override;
  void eigenDecomposition(KernelMatrix& s, KernelMatrix& o) const override;
  void assignScaledOSOt(double m, const KernelMatrix& o, const KernelMatrix& s) override;
  double traceWithOSinvOt(const KernelMatrix& o, const KernelMatrix& s) const override;
  double traceOfProduct(const KernelMatrix& c) const override;
  void diagonalOfOtAO(KernelMatrix& s, const KernelMatrix& o, double divisor) const override;
  void setSymmetricStore(const double* p) override;

  // Uses packed lower-triangle row order, where row i starts at i(i+1)/2. The larger index serves
  // as the row, so (i, j) and (j, i) read the same slot; for d = 3, at(2, 1) and at(1, 2) both
  // read 3 + 1 = 4.
  double at(Int64 i, Int64 j) const { return i >= j ? store()[i * (i + 1) / 2 + j] : store()[j * (j + 1) / 2 + i]; }
  // Length of the packed store; for example, d = 4 gives 10.
  Int64 storeSize() const { return d_ * (d_ + 1) / 2; }
  void addVVt(const double* v, Int64 length);
  void assignODOt(const GeneralMatrix& o, const double* v);
  void assignMMt(const GeneralMatrix& m, Int64 n);
  void productWithVector(const SymmetricMatrix& m, const double* v);

 private:
  double* store() const;
  std::unique_ptr<NEWMAT::SymmetricMatrix> value_;
};

// Diagonal kind: the d diagonal entries live in values_, and nothing else is stored.
class DiagMatrix : public KernelMatrix {
 public:
  DiagMatrix(Int64 d, double x = 1.0);
  DiagMatrix(const DiagMatrix& other) = default;
  std::unique_ptr<KernelMatrix> cloneMatrix() const override { return std::make_unique<DiagMatrix>(*this); }

  void computeInverse(std::unique_ptr<KernelMatrix>& result) const override;
  double quadraticForm(const double* v) const override;
  double computeDeterminant(const Exception& error) const override;
  double computeTrace() const override;
  void assignDividedBy(const KernelMatrix& m, double x) override;
  void assignMultipliedBy(const KernelMatrix& m, double x) override;
  void addWeightedOuterProduct(const double* v, double w) override;
  void assignScalarIdentity(double x) override;
  void divideBy(double x) override;
  void multiplyBy(double x) override;
  void addMatrix(const KernelMatrix& m) override;
  void assignMatrix(const KernelMatrix& m) override;
  void readFromStream(std::istream& in) override;
  void assignFromArray(const FullArray& values) override;
  double putSphericalValue(double& t) const override;
  double addSphericalValue(double& t) const override;
  void putDiagonalValues(double* a) const override;
  void addDiagonalValues(double* a) const override;
  double* getDiagonalStore() const override;
  void putSymmetricValues(double* p) const override;
  void addSymmetricValues(double* p) const override;
  FullArray toFullArray() const override;
  double diagonalProduct(const Exception& error) const override;
  void setDiagonalStore(const double* a) override;

  // Unchecked index into values_, so i must be in [0, d).
  double at(Int64 i) const { return values_[static_cast<std::size_t>(i)]; }
  void sortDecreasing();

 private:
  // Declared mutable, so even const member functions may change the entries or hand out writable
  // access to them.
  mutable std::vector<double> values_;
};

// A single number, s_, represents the matrix, and scaling or identity assignment act on it alone,
// so each of these takes constant time whatever d is.
class SphericalMatrix : public KernelMatrix {
 public:
  // With the default x = 1.0, a fresh SphericalMatrix has s_ = 1.
  SphericalMatrix(Int64 d, double x = 1.0) : KernelMatrix(d), s_(x) {}
  SphericalMatrix(const SphericalMatrix& other) = default;
  std::unique_ptr<KernelMatrix> cloneMatrix() const override { return std::make_unique<SphericalMatrix>(*this); }

  void computeInverse(std::unique_ptr<KernelMatrix>& result) const override;
  double quadraticForm(const double* v) const override;
  double computeDeterminant(const Exception& error) const override;
  double computeTrace() const override;
  void assignDividedBy(const KernelMatrix& m, double x) override;
  void assignMultipliedBy(const KernelMatrix& m, double x) override;
  void addWeightedOuterProduct(const double* v, double w) override;
  void assignScalarIdentity(double x) override { s_ = x; }
  void divideBy(double x) override { s_ /= x; }
  void multiplyBy(double x) override { s_ *= x; }
  void addMatrix(const KernelMatrix& m) override;
  void assignMatrix(const KernelMatrix& m) override;
  void readFromStream(std::istream& in) override;
  void assignFromArray(const FullArray& values) override;
  double putSphericalValue(double& t) const override { return t = s_; }
  double addSphericalValue(double& t) const override { return t += s_; }
  double getSphericalValue() const override { return s_; }
  FullArray toFullArray() const override;
  // Delegates to computeDeterminant with the same error, so for this kind the product of the
  // diagonal and the determinant are one computation.
  double diagonalProduct(const Exception& error) const override { return computeDeterminant(error); }
  void setSphericalValue(double x) override { s_ = x; }

 private:
  // The matrix's only stored value; putSphericalValue, addSphericalValue, getSphericalValue and
  // setSphericalValue read or write it directly.
  double s_;
};

}  // namespace MixKernel
