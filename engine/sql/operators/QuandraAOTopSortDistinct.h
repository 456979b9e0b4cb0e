// TOP, sort order and DISTINCT: the base operator keeps its rows sorted,
// distinct and limited (Open, SortAndLimit); this operator lets TOP apply to
// a table's rows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/QuandraAO.h"

// Passes a table's rows through so that TOP applies while they are kept.
class TQuandraAOSQLTopRowCount : public TQuandraAO {
 public:
  explicit TQuandraAOSQLTopRowCount(std::unique_ptr<TQuandraAO> child);

 protected:
  void Produce(TQuandraRowCallback emit) override;
};
