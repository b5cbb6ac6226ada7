/*
 * Owning, zero-filled containers for the EM code: a vector, a matrix, and 3-D and 4-D arrays of
 * doubles, each stored in a single std::vector laid out row after row. Matrices return a row
 * pointer from operator[] and the 3-D array a slice proxy, so elements read as m[i][j] and
 * m[i][j][k]; none of them checks bounds. Sizes change only through resize, which refills all
 * storage with zeros unless every size is unchanged, and the 4-D array always refills. Pointers
 * and slices taken before a refill may no longer point into the storage.
 */
#pragma once
// Owning containers of the EM program: vectors of 8-byte values and dense
// matrices addressed as m[i][j] (and deeper for 3-D and 4-D arrays). Every
// block is contiguous, row after row.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace velto::emfit {

// Capacities of the program.
inline constexpr std::int64_t kMaxPoints = 5000;
// ComponentSet allocates every component at these maxima, so p and g must stay within
// kMaxVariables and kMaxComponents.
inline constexpr std::int64_t kMaxVariables = 40;
inline constexpr std::int64_t kMaxComponents = 10;
inline constexpr std::int64_t kMaxGValues = 10;

template <typename T>
class EmVectorOf {
 public:
  EmVectorOf() = default;
  explicit EmVectorOf(std::int64_t count) { resize(count); }
  // Keeps the contents when the count is unchanged; new storage is zeroed.
  void resize(std::int64_t count) {
    // A new count zeroes every element, old ones included, even when growing; a count of zero or
    // below leaves no storage while count() still returns that count.
    if (count == count_) return;
    count_ = count;
    values_.assign(count > 0 ? static_cast<std::size_t>(count) : 0, T{});
  }
  std::int64_t count() const { return count_; }
  // Indexes the storage directly, with no bounds check.
  T& operator[](std::int64_t i) { return values_[static_cast<std::size_t>(i)]; }
  const T& operator[](std::int64_t i) const { return values_[static_cast<std::size_t>(i)]; }
  void fill(T value) { std::fill(values_.begin(), values_.end(), value); }
  T* data() { return values_.data(); }

 private:
  std::int64_t count_ = 0;
  std::vector<T> values_;
};

using EmVector = EmVectorOf<double>;
using EmIntVector = EmVectorOf<std::int64_t>;

template <typename T>
class EmMatrixOf {
 public:
  EmMatrixOf() = default;
  EmMatrixOf(std::int64_t rows, std::int64_t columns) { resize(rows, columns); }
  // Re-shapes the matrix; nothing happens when both sizes are unchanged.
  void resize(std::int64_t rows, std::int64_t columns) {
    // Any change of either size zeroes all elements, even when the total stays the same.
    if (rows == rows_ && columns == columns_) return;
    rows_ = rows;
    columns_ = columns;
    const std::int64_t size = rows > 0 && columns > 0 ? rows * columns : 0;
    values_.assign(static_cast<std::size_t>(size), T{});
  }
  std::int64_t rows() const { return rows_; }
  std::int64_t columns() const { return columns_; }
  // Row pointer: element (i, j) is at i*columns + j, so in a 3 x 4 matrix m[2][1] is element 9.
  T* operator[](std::int64_t i) { return values_.data() + i * columns_; }
  const T* operator[](std::int64_t i) const { return values_.data() + i * columns_; }
  void fill(T value) { std::fill(values_.begin(), values_.end(), value); }

 private:
  std::int64_t rows_ = 0;
  std::int64_t columns_ = 0;
  std::vector<T> values_;
};

using EmMatrix = EmMatrixOf<double>;
using EmIntMatrix = EmMatrixOf<std::int64_t>;

// a x b x c doubles; m[i] is a b x c slice addressed as m[i][j][k].
class EmMatrix3D {
 public:
  // Proxy holding a pointer into the array's storage, valid until the next resize that changes a
  // size.
  class Slice {
   public:
    Slice(double* base, std::int64_t columns) : base_(base), columns_(columns) {}
    double* operator[](std::int64_t j) const { return base_ + j * columns_; }

   private:
    double* base_;
    std::int64_t columns_;
  };
  class ConstSlice {
   public:
    ConstSlice(const double* base, std::int64_t columns) : base_(base), columns_(columns) {}
    const double* operator[](std::int64_t j) const { return base_ + j * columns_; }

   private:
    const double* base_;
    std::int64_t columns_;
  };

  EmMatrix3D() = default;
  EmMatrix3D(std::int64_t a, std::int64_t b, std::int64_t c) { resize(a, b, c); }
  void resize(std::int64_t a, std::int64_t b, std::int64_t c) {
    if (a == a_ && b == b_ && c == c_) return;
    a_ = a;
    b_ = b;
    c_ = c;
    const std::int64_t size = a > 0 && b > 0 && c > 0 ? a * b * c : 0;
    values_.assign(static_cast<std::size_t>(size), 0.0);
  }
  std::int64_t sizeA() const { return a_; }
  std::int64_t sizeB() const { return b_; }
  std::int64_t sizeC() const { return c_; }
  // Element (i, j, k) sits at (i*b + j)*c + k; with b = c = 40, element (1, 2, 3) is at 1683.
  Slice operator[](std::int64_t i) { return Slice(values_.data() + i * b_ * c_, c_); }
  ConstSlice operator[](std::int64_t i) const { return ConstSlice(values_.data() + i * b_ * c_, c_); }
  void fill(double value) { std::fill(values_.begin(), values_.end(), value); }

 private:
  std::int64_t a_ = 0, b_ = 0, c_ = 0;
  std::vector<double> values_;
};

// g value x component x row x column.
class EmMatrix4D {
 public:
  EmMatrix4D() = default;
  EmMatrix4D(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { resize(a, b, c, d); }
  // Unlike the other containers this always refills with zeros, even when the sizes are unchanged.
  void resize(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    a_ = a;
    b_ = b;
    c_ = c;
    d_ = d;
    const std::int64_t size = a > 0 && b > 0 && c > 0 && d > 0 ? a * b * c * d : 0;
    values_.assign(static_cast<std::size_t>(size), 0.0);
  }
  double& at(std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l) {
    // Element (i, j, k, l) sits at ((i*b + j)*c + k)*d + l.
    return values_[static_cast<std::size_t>(((i * b_ + j) * c_ + k) * d_ + l)];
  }
  double at(std::int64_t i, std::int64_t j, std::int64_t k, std::int64_t l) const {
    return values_[static_cast<std::size_t>(((i * b_ + j) * c_ + k) * d_ + l)];
  }

 private:
  std::int64_t a_ = 0, b_ = 0, c_ = 0, d_ = 0;
  std::vector<double> values_;
};

}  // namespace velto::emfit
