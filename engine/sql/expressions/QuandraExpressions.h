// One parsed expression: a tree of expression nodes with the flags it was
// parsed under. The rest of the engine builds, binds and evaluates search
// conditions, filters, select-list items and key conditions through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Variant.h"
#include "engine/common/QuandraMessages.h"
#include "engine/sql/expressions/QuandraExprInterfaces.h"
#include "engine/sql/expressions/QuandraExprNodes.h"
#include "engine/sql/lexer/QuandraLexer.h"
#include "engine/storage/schema/QuandraScanConditions.h"

class TQuandraIndexDef;
class TQuandraConstraintDefForeignKeyAction;

class TQuandraExpression : public TQuandraConditionExpression {
 public:
  TQuandraExpression();
  explicit TQuandraExpression(std::unique_ptr<TQuandraExprNode> root);
  ~TQuandraExpression() override;
  TQuandraExpression(const TQuandraExpression&) = delete;
  TQuandraExpression& operator=(const TQuandraExpression&) = delete;

  // The lexer being read (not owned) and its current token.
  TQuandraLexer* Lexer = nullptr;
  TToken Token;
  // The cursor that field nodes bind to while parsing (not owned).
  TQuandraExprCursor* Cursor = nullptr;
  std::unique_ptr<TQuandraExprNode> Root;
  // Filters only: text comparisons and LIKE ignore case; a string constant
  // ending in "*" compares as a prefix.
  bool CaseInsensitive = false;
  bool PartialCompare = false;
  // Comparisons with NULL give the NULL result codes (so only "<>" holds)
  // instead of sorting NULL first.
  bool RawNullCompare = true;
  // Where subqueries and LASTAUTOINC open their components.
  bool InMemory = false;
  std::string DatabaseName;
  std::string SessionName;
  const TQuandraSQLParamSource* Params = nullptr;
  TQuandraExprServices* Services;  // the registered services at construction

  void Clear();
  // A copy of a parsed SQL expression before anything bound or took it
  // apart, with the parameter values of COMMAND's tokens; null when some node
  // is not copied, or the expression is a filter (partial compares change
  // constants while parsing).
  std::unique_ptr<TQuandraExpression> CloneParsed(const TSQLCommand& command) const;
  // For a bound expression of a statement run again: every parameter's
  // constant takes the value of its token in COMMAND (as CloneParsed gives
  // it), then the nodes prepare again as binding prepared them. The number of
  // parameter constants, or -1 when a token has no value (the expression is
  // then not to be used).
  int32_t RefreshParameters(const TSQLCommand& command);
  // Parses from the lexer's current token; the lexer is left on the first
  // token after the condition or value.
  void ParseSearchCondition(TQuandraLexer& lexer);
  void ParseValue(TQuandraLexer& lexer);
  // Parses the first command of TEXT as a condition over CURSOR; tokens after
  // the condition are ignored.
  void ParseFilter(TQuandraExprCursor* cursor, std::string_view text, bool caseInsensitive, bool partialCompare);

  // The root's value (null for an empty expression); a NULL result becomes
  // false unless ALLOWNULL.
  TQuandraVariant* Evaluate(bool allowNull);
  bool EvaluateBoolean();

  bool IsEmpty() const { return !Root; }
  bool IsFieldReference() const;
  bool IsConstant() const;
  void GetFieldReference(std::string& qualifier, std::string& fieldName) const;

  bool HasAggregate();
  bool IsCountAll();
  void StartAggregation();
  void Accumulate();
  TQuandraFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetSecondarySize();

  void BindToOperator(TQuandraExprOperator* op);
  void BindToCursor(TQuandraExprCursor* cursor);
  void SetRecordBuffer(const void* buffer);
  void ResolveSelectListAliases(const std::vector<TQuandraExprSelectItem>& selectList);
  // Raises "Ambiguous field reference" for a column name that names more
  // than one of OP's columns: placed in one input it would mean another
  // column than the same name elsewhere in the statement.
  void CheckUnambiguous(TQuandraExprOperator* op) const;

  // Key conditions without parsing. The foreign key's checked row is the
  // OTHER cursor's record buffer.
  void BuildParentKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other, const TQuandraExprIndex& index,
                               const TQuandraExprForeignKey& foreignKey);
  void BuildChildKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other, const TQuandraExprIndex& index,
                              const TQuandraExprForeignKey& foreignKey);
  // The same from the schema definitions.
  void BuildParentKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other, const TQuandraIndexDef& indexDef,
                               const TQuandraConstraintDefForeignKeyAction& keyDef);
  void BuildChildKeyCondition(TQuandraExprCursor* cursor, TQuandraExprCursor* other, const TQuandraIndexDef& indexDef,
                              const TQuandraConstraintDefForeignKeyAction& keyDef);
  // FIELDNAMES separated by ";", one value per name.
  void BuildLocateCondition(TQuandraExprCursor* cursor, std::string_view fieldNames,
                            const std::vector<classlib::Variant>& values, bool caseInsensitive, bool partialKey);
  void BuildLocateCondition(TQuandraExprCursor* cursor, std::string_view fieldNames, const classlib::Variant& value,
                            bool caseInsensitive, bool partialKey);

  // Merges AND nodes below an AND root into it.
  void FlattenAnd();
  // Takes ownership of COMPARISON and adds it as a further conjunct.
  void AddCondition(TQuandraExprNode* comparison) override;
  // Moves the conjuncts that OP (or, unless THISOPERATORONLY, an operator
  // below it) can evaluate into those operators' filters.
  void PushDownCondition(TQuandraExprOperator* op, bool thisOperatorOnly);
  // The same for the ON condition of the join JOIN: an outer join takes
  // nothing into its preserved side nor above its inputs.
  void PushDownOnCondition(TQuandraExprOperator* join);
  // Takes out every "=" between a column of LEFT and one of RIGHT; returns
  // the number of pairs.
  int32_t ExtractJoinConditions(TQuandraExprOperator* left, TQuandraExprOperator* right,
                                std::vector<TQuandraExprColumnName>& firstList,
                                std::vector<TQuandraExprColumnName>& secondList);
  // Takes the comparisons an index can serve out as scan conditions; each is
  // recorded in PENDING until it is given back.
  void ExtractScanConditions(const TQuandraIndexDefs& indexDefs, TQuandraScanSearchConditionArray& conditions,
                             TQuandraScanRestoreList& pending) override;
  // The same, with the indexes as read at the last call kept while the
  // definitions and their version stay.
  void ExtractScanConditions(const TQuandraIndexDefs& indexDefs, uint64_t version,
                             TQuandraScanSearchConditionArray& conditions, TQuandraScanRestoreList& pending) override;
  void ExtractScanConditions(const TQuandraExprIndexList& indexes, TQuandraScanSearchConditionArray& conditions,
                             TQuandraScanRestoreList& pending);
  // The index condition of a condition that is one "=" on an indexed column,
  // kept while the definitions and their version stay; only its key is
  // written again.
  bool KeyEquality(const TQuandraIndexDefs& indexDefs, uint64_t version, TQuandraScanSearchCondition& key) override;
  // Some "=" conjunct compares a text column with a longer text.
  bool HasUnsatisfiableCondition() override;
  bool IsTriviallyTrue() const override { return IsEmpty(); }
  bool EvaluateRecord(const void* buffer) override;
  bool CompileRecordTest(TQuandraCompiledCondition& test) override;
  // Keeps one key buffer for the next extraction.
  void ReleaseKeyBuffer(void* keyBuffer, uint32_t size) override;

  // What nodes built for this expression need of it.
  TQuandraExprNodeContext NodeContext() const;

 private:
  // Gives TO this expression's compare rules, query context and services.
  void CopySettingsTo(TQuandraExpression& to) const;
  class Parser;

  // An index as a scan condition reads it: its leading column.
  struct ScanIndex {
    int32_t ID = -1;
    bool HasColumns = false;
    std::string_view Column;
    bool Descending = false;
    bool CaseInsensitive = false;
  };
  void ExtractScanConditions(const ScanIndex* indexes, size_t count, TQuandraScanSearchConditionArray& conditions,
                             TQuandraScanRestoreList& pending);
  static void ReadScanIndex(const TQuandraIndexDef& def, ScanIndex& index);
  // The first of INDEXES whose leading column is FIELD's (with its case rule
  // for a text), or null.
  static const ScanIndex* ChooseScanIndex(const ScanIndex* indexes, size_t count, const TQuandraExprNodeField& field,
                                          bool caseInsensitive);
  // Reads the indexes into scanIndexes_ unless they were read at VERSION.
  void ReadScanIndexes(const TQuandraIndexDefs& indexDefs, uint64_t version);

  // The conjuncts: the root AND's children, or the root itself.
  std::vector<TQuandraExprNode*> Conjuncts() const;
  std::unique_ptr<TQuandraExprNode> TakeConjunct(TQuandraExprNode* conjunct);
  void AddConjunct(std::unique_ptr<TQuandraExprNode> conjunct);
  void TakeEvaluable(TQuandraExprOperator* op);
  void AddKeyConjunct(std::unique_ptr<TQuandraExprNode> comparison, bool last);
  // A cleared key buffer for CURSOR: the one kept from the last search when
  // it has the cursor's size, else a new one.
  void* TakeKeyBuffer(TQuandraExprCursor& cursor, uint32_t& size);

  // The key buffer of the last search (engine memory), so a key look-up run
  // again does not allocate and free one each time.
  void* spareKey_ = nullptr;
  uint32_t spareKeySize_ = 0;
  // The indexes of the last versioned extraction: their names point into
  // scanIndexDefs_, which stays as it was while its version does.
  std::vector<ScanIndex> scanIndexes_;
  const TQuandraIndexDefs* scanIndexDefs_ = nullptr;
  uint64_t scanIndexVersion_ = 0;
  // KeyEquality's last answer, for the comparison it was found for while
  // scanIndexes_ stay as read: its condition and key buffer (engine memory,
  // owned), so a key look-up run again finds its index and buffer at once.
  struct KeptKey {
    const TQuandraExprNode* Comparison = nullptr;
    const TQuandraExprNode* Field = nullptr;
    const TQuandraIndexDefs* Defs = nullptr;
    uint64_t Version = 0;
    size_t Size = 0;
    TQuandraScanSearchCondition Condition;
  };
  KeptKey keptKey_;
};

// Schema definitions in the form conditions read them.
TQuandraExprIndex QuandraExprIndex(const TQuandraIndexDef& indexDef);
TQuandraExprForeignKey QuandraExprForeignKey(const TQuandraConstraintDefForeignKeyAction& keyDef);

namespace QuandraMsg {
inline constexpr TQuandraMessage SUnexpectedEndOfCommand{"SUnexpectedEndOfCommand",
                                                         "Unexpected end of SQL command found at line %d, column %d"};
inline constexpr TQuandraMessage SUnexpectedToken{"SUnexpectedToken",
                                                  "Unexpected token '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SBooleanExpressionExpected{
    "SBooleanExpressionExpected", "Boolean expression expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage STokenExpected{"STokenExpected",
                                                "Token '%s' expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SArgumentExpected{"SArgumentExpected",
                                                   "Argument expected for function '%s' at line %d, column %d"};
inline constexpr TQuandraMessage SStringArgumentExpected{
    "SStringArgumentExpected", "String argument expected for function '%s', but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SLeftParenthesisExpected{"SLeftParenthesisExpected",
                                                          "'(' symbol expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SConstDateFormatExpected{
    "SConstDateFormatExpected", "Const DateFormat string expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SConstBLOBValueExpected{
    "SConstBLOBValueExpected", "Const BLOB value as quoted string expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SBLOBFormatExpected{"SBLOBFormatExpected",
                                                     "BLOB value format expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SFromOrCommaExpected{"SFromOrCommaExpected",
                                                      "FROM or ',' expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SCannotConvertToType{"SCannotConvertToType",
                                                      "Cannot convert an expression to specified type: '%s'"};
inline constexpr TQuandraMessage SExpressionTooComplex{"SExpressionTooComplex",
                                                       "Expression too complex at line %d, column %d"};
inline constexpr TQuandraMessage SBlankSQLCommand{"SBlankSQLCommand", "Blank SQL command"};
inline constexpr TQuandraMessage SNodeIsNotField{"SNodeIsNotField", "Node is not field"};
inline constexpr TQuandraMessage SKeyValueCountMismatch{"SKeyValueCountMismatch",
                                                        "Count of FieldNames (%d) not equal counts of KeyValues (%d)"};
inline constexpr TQuandraMessage SInvalidIndexForSearch{"SInvalidIndexForSearch", "Invalid index for search"};
inline constexpr TQuandraMessage SInvalidIndexNoIndexOf{"SInvalidIndexNoIndexOf", "Invalid index No (IndexOf)"};
}  // namespace QuandraMsg
