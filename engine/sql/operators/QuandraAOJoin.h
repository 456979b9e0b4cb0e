// The join operator.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/QuandraAO.h"

// Joins. Pairs of key columns come from USING, NATURAL or the "=" found in
// ON (and, for inner joins, in WHERE); further ON conjuncts of an outer join
// decide whether a pair matches. A preserved row without a match (NULL keys
// never match) is extended with NULLs.
class TQuandraAOJoin : public TQuandraAO {
 public:
  TQuandraAOJoin(std::unique_ptr<TQuandraAO> left, std::unique_ptr<TQuandraAO> right, TQuandraJoinType type,
                 bool natural, const std::vector<TQuandraExprColumnName>* firstList,
                 const std::vector<TQuandraExprColumnName>* secondList);

  TQuandraExprJoinKind JoinKind() const override;
  TQuandraJoinType Type() const { return type_; }
  // The ON conjuncts an outer join keeps as part of its match.
  void SetMatchCondition(std::unique_ptr<TQuandraExpression> condition) { match_ = std::move(condition); }
  // The key pairs join columns of one name (USING, NATURAL): a bare name
  // means one column of each pair, the other is reached only qualified.
  void KeysByName();

 protected:
  void Produce(TQuandraRowCallback emit) override;
  // Only the probed input is kept (hashed by its keys); the driving one
  // flows when it can.
  void OpenInputs() override;
  const TQuandraVariant& SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) override;
  bool StoredColumnRef(int32_t column, TQuandraStoredColumn& ref) override;
  const TQuandraAO* KeptColumnRef(int32_t column, int32_t& keptColumn, bool& stable) override;

 private:
  void MakeUniqueColumnNames();
  TQuandraJoinType type_;
  std::vector<int32_t> leftKeys_, rightKeys_;  // child column numbers, one pair each
  // Per pair: its condition names the right input's column first, so that
  // column's value is compared with the other (the order decides the type
  // two values of different types are compared in).
  std::vector<bool> rightFirst_;
  std::unique_ptr<TQuandraExpression> match_;
};
