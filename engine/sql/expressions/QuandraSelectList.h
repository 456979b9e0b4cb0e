// One item of a select list or of a column list, as the statements parse it
// and the operators take it over.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TQuandraExpression;

// One item of a select list or of a column list.
struct TQuandraSelectListItem {
  TQuandraSelectListItem();
  ~TQuandraSelectListItem();
  TQuandraSelectListItem(TQuandraSelectListItem&&) noexcept;
  TQuandraSelectListItem& operator=(TQuandraSelectListItem&&) noexcept;

  std::string TableName;  // qualifier written before the column
  bool Star = false;
  std::string FieldName;  // "*" for a star item
  bool Expression = false;
  std::unique_ptr<TQuandraExpression> ExpressionObject;  // owned until an operator takes it
  std::string Alias;
};
using TQuandraFields = std::vector<TQuandraSelectListItem>;
