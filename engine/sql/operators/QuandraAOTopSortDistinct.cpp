/*
 * Sorts, removes duplicates from and windows materialised rows, and defines the TOP row-count
 * operator. CompareRows orders two rows by the sort keys alone. SortAndLimit sorts, removes
 * DISTINCT duplicates, skips to firstRow_ and cuts to rowLimit_, in that order.
 * TQuandraAOSQLTopRowCount copies its child's columns and emits once for each child row.
 */
#include "engine/sql/operators/QuandraAOTopSortDistinct.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/sql/operators/QuandraAOValues.h"
#include "engine/sql/operators/QuandraRowHashing.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using namespace QuandraOperators;

int TQuandraAO::CompareRows(const TQuandraVariant* a, const TQuandraVariant* b) const {
  // A tie on one key moves on to the next; descending keys flip the sign, and rows equal on every
  // key compare as 0.
  for (size_t k = 0; k < sortColumns_.size(); ++k) {
    const size_t col = static_cast<size_t>(sortColumns_[k]);
    const int c = CompareForOrder(a[col], b[col], sortNoCase_[k]);
    if (c != 0) return sortDescending_[k] ? -c : c;
  }
  return 0;
}

void TQuandraAO::SortAndLimit(std::vector<TQuandraAORow>& rows) {
  std::vector<int32_t> keys = sortColumns_;
  std::vector<bool> desc = sortDescending_, noCase = sortNoCase_;
  std::vector<int32_t> distinctColumns;
  // DISTINCT requires every ORDER BY column to be selected, and it adds the other result columns
  // as ascending, case-sensitive keys so duplicates end up next to each other.
  if (distinct_) {
    distinctColumns = ResultColumns();
    for (int32_t col : keys)
      if (std::find(distinctColumns.begin(), distinctColumns.end(), col) == distinctColumns.end())
        QuandraRaiseFmt(QuandraErr::SortDistinctOrderByNotSelected, QuandraMsg::SDistinctOrderBy,
                        {columns_[static_cast<size_t>(col)].Name});
    for (int32_t col : distinctColumns)
      if (std::find(keys.begin(), keys.end(), col) == keys.end()) {
        keys.push_back(col);
        desc.push_back(false);
        noCase.push_back(false);
      }
  }
  if (!keys.empty()) {
    auto less = [&](const TQuandraAORow& a, const TQuandraAORow& b) {
      for (size_t k = 0; k < keys.size(); ++k) {
        const size_t col = static_cast<size_t>(keys[k]);
        int c = CompareForOrder(a[col], b[col], noCase[k]);
        if (c != 0) return desc[k] ? c > 0 : c < 0;
      }
      return false;
    };
    const int64_t wanted = RowsThroughTop();
    // The partial sort is used only without DISTINCT and when TOP wants fewer than a quarter of
    // the rows: with 1000 rows, TOP 10 takes it, while TOP 300 (not under 250) takes the stable
    // sort.
    if (!distinct_ && wanted >= 0 && wanted < static_cast<int64_t>(rows.size() / 4)) {
      // TOP over many rows: only the first rows need their order (ties keep
      // the input order, as the full sort does).
      std::vector<size_t> order(rows.size());
      std::iota(order.begin(), order.end(), size_t{0});
      std::partial_sort(order.begin(), order.begin() + wanted, order.end(), [&](size_t x, size_t y) {
        if (less(rows[x], rows[y])) return true;
        if (less(rows[y], rows[x])) return false;
        // Comparing original positions on a tie keeps equal rows in input order.
        return x < y;
      });
      std::vector<TQuandraAORow> first;
      for (int64_t i = 0; i < wanted; ++i) first.push_back(std::move(rows[order[static_cast<size_t>(i)]]));
      rows = std::move(first);
    } else {
      std::stable_sort(rows.begin(), rows.end(), less);
    }
  }
  // Each row is compared only with the last kept row, which is enough because the sort placed
  // equal rows next to each other.
  if (distinct_ && !rows.empty()) {
    std::vector<TQuandraAORow> kept;
    kept.push_back(std::move(rows[0]));
    for (size_t i = 1; i < rows.size(); ++i) {
      bool same = true;
      for (int32_t col : distinctColumns)
        if (CompareForOrder(kept.back()[static_cast<size_t>(col)], rows[i][static_cast<size_t>(col)], false) != 0) {
          same = false;
          break;
        }
      if (!same) kept.push_back(std::move(rows[i]));
    }
    rows = std::move(kept);
  }
  if (firstRow_ > 1) {
    // firstRow_ counts from 1: with 10 rows, firstRow_ 3 drops 2 rows, and a start past the end
    // leaves none.
    const size_t skip = static_cast<size_t>(std::min<int64_t>(firstRow_ - 1, static_cast<int64_t>(rows.size())));
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(skip));
  }
  // A negative rowLimit_ leaves the rows uncut.
  if (rowLimit_ >= 0 && static_cast<int64_t>(rows.size()) > rowLimit_) rows.resize(static_cast<size_t>(rowLimit_));
}

// ---------------------------------------------------------------------------
// Top

TQuandraAOSQLTopRowCount::TQuandraAOSQLTopRowCount(std::unique_ptr<TQuandraAO> child) {
  left_ = std::move(child);
  CopyChildColumns(left_.get(), true);
}

void TQuandraAOSQLTopRowCount::Produce(TQuandraRowCallback emit) {
  // The child is positioned on each of its rows in turn, and emit runs once for each.
  for (left_->First(); !left_->Eof(); left_->Next()) emit();
}
