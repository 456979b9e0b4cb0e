// Schema definitions as key and scan conditions read them.
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/storage/schema/QuandraSchemaDefs.h"

// Converts storage index and foreign-key definitions into the expression engine's own index and
// key descriptions. QuandraExprIndex copies the index object ID and, in column order, each
// column's name, descending flag and case-insensitivity. QuandraExprForeignKey copies column names
// and IDs into parallel lists, then the match type. The definition-based BuildParentKeyCondition
// and BuildChildKeyCondition overloads only run these conversions and forward to the overloads
// that take the converted forms.
TQuandraExprIndex QuandraExprIndex(const TQuandraIndexDef& indexDef) {
  TQuandraExprIndex index;
  index.ID = indexDef.ObjectID();
  for (int32_t i = 0; i < indexDef.GetColumnCount(); ++i) {
    const TQuandraIndexColumn& column = indexDef.GetColumn(i);
    index.Columns.push_back({column.Name(), column.Descending(), column.CaseInsensitive()});
  }
  return index;
}

TQuandraExprForeignKey QuandraExprForeignKey(const TQuandraConstraintDefForeignKeyAction& keyDef) {
  TQuandraExprForeignKey key;
  // Names and IDs are pushed in the same pass, so position i in ColumnNames and ColumnIDs always
  // describes the same column.
  for (int32_t i = 0; i < keyDef.Columns().Count(); ++i) {
    key.ColumnNames.push_back(keyDef.Columns().Get(i).Name);
    key.ColumnIDs.push_back(keyDef.Columns().Get(i).ObjectID);
  }
  key.MatchType = keyDef.MatchType();
  return key;
}

void TQuandraExpression::BuildParentKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other,
                                                 const TQuandraIndexDef& indexDef,
                                                 const TQuandraConstraintDefForeignKeyAction& keyDef) {
  BuildParentKeyCondition(cursor, other, QuandraExprIndex(indexDef), QuandraExprForeignKey(keyDef));
}

void TQuandraExpression::BuildChildKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other,
                                                const TQuandraIndexDef& indexDef,
                                                const TQuandraConstraintDefForeignKeyAction& keyDef) {
  BuildChildKeyCondition(cursor, other, QuandraExprIndex(indexDef), QuandraExprForeignKey(keyDef));
}
