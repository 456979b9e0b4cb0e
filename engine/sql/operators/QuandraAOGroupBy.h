// GROUP BY and aggregation over the whole input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/QuandraAO.h"

class TQuandraAOGroupBy : public TQuandraAO {
 public:
  // GROUPBY null or empty: the whole input is one group.
  TQuandraAOGroupBy(std::unique_ptr<TQuandraAO> child, const TQuandraFields* groupBy);
  void SetSelectList(TQuandraFields* items, bool distinct) override;

 protected:
  // One pass: each input row goes into its group's aggregates as it comes,
  // and only the groups are kept.
  void Produce(TQuandraRowCallback emit) override;
  void OpenInputs() override;
  // While the groups come out, a plain column reads its group's last row.
  void ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) override;

 private:
  // The aggregate nodes of the select list and the filter, and the plain
  // columns that are read when a group comes out (the others read NULL then).
  void CollectAggregates();
  std::vector<int32_t> groupColumns_;
  std::vector<TQuandraExprNodeAggregated*> aggregates_;
  std::vector<int32_t> keptColumns_;  // group columns first
  std::vector<int32_t> slotOf_;       // per column: its place in keptColumns_, or -1
  const TQuandraVariant* groupValues_ = nullptr;  // the group coming out: one value per kept column
};
