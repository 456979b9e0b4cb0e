// UNION, INTERSECT and EXCEPT.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/QuandraAO.h"

enum class TQuandraSetOperation : uint8_t { Union = 0, Intersect = 1, Except = 2 };

class TQuandraAOUnion : public TQuandraAO {
 public:
  // BYNAMES: the CORRESPONDING BY columns, or null.
  TQuandraAOUnion(std::unique_ptr<TQuandraAO> left, std::unique_ptr<TQuandraAO> right, TQuandraSetOperation operation,
                  bool corresponding, bool distinct, const std::vector<std::string>* byNames);

 protected:
  void Produce(TQuandraRowCallback emit) override;
  void ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) override;
  // UNION lets both inputs flow; INTERSECT and EXCEPT keep the right one.
  void OpenInputs() override;
  bool ColumnSizeKnown(int32_t column) const override;

 private:
  TQuandraSetOperation operation_;
  std::vector<int32_t> leftPairs_, rightPairs_;  // kept-row positions in each input
  bool readingLeft_ = true;
};
