/*
 * Test helpers: a scoped alert recorder plus conversions between Matrix and Matrix::RowTable.
 */
#pragma once
// Helpers shared by the numerics tests.
#include <memory>
#include <string>
#include <vector>

#include "numerics/Matrix.h"
#include "platform/core/Alert.h"

namespace velto::testing {

// Records the alerts shown while it lives.
struct Alerts {
  std::shared_ptr<RecordingAlertPresenter> rec = std::make_shared<RecordingAlertPresenter>();
  // Declared after rec, so rec exists when it is installed; destruction reinstates the previous
  // presenter.
  ScopedAlertPresenter scope{rec};
  std::vector<std::string> lines() const { return rec->lines(); }
};

inline Matrix rows(const Matrix::RowTable& t) {
  Matrix M;
  // An empty table yields a 0×0 matrix.
  M.matrix(t, static_cast<std::int64_t>(t.size()), t.empty() ? 0 : static_cast<std::int64_t>(t[0].size()));
  return M;
}

inline Matrix::RowTable table(const Matrix& M) {
  Matrix::RowTable t(static_cast<std::size_t>(M.getRowDimension()));
  for (std::int64_t i = 0; i < M.getRowDimension(); ++i)
    for (std::int64_t j = 0; j < M.getColumnDimension(); ++j) t[i].push_back(M.get(i, j));
  return t;
}

}  // namespace velto::testing
