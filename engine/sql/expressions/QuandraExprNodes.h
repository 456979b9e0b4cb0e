// Expression nodes: each node computes its value into an engine value of its
// own and reports the advanced field type and size of what it yields, so that
// result columns can be defined before any row is read.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/common/QuandraDateFormat.h"
#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/expressions/QuandraExprInterfaces.h"
#include "engine/sql/lexer/QuandraLexer.h"

// Operator codes.
namespace QuandraOp {
inline constexpr uint8_t Equal = 1;
inline constexpr uint8_t NotEqual = 2;
inline constexpr uint8_t Greater = 3;
inline constexpr uint8_t Less = 4;
inline constexpr uint8_t GreaterOrEqual = 5;
inline constexpr uint8_t LessOrEqual = 6;
inline constexpr uint8_t Not = 7;
inline constexpr uint8_t And = 8;
inline constexpr uint8_t Or = 9;
inline constexpr uint8_t In = 10;
inline constexpr uint8_t NotIn = 11;
inline constexpr uint8_t Between = 12;
inline constexpr uint8_t NotBetween = 13;
inline constexpr uint8_t Like = 14;
inline constexpr uint8_t NotLike = 15;
inline constexpr uint8_t IsNullFunction = 16;
inline constexpr uint8_t IsNull = 17;
inline constexpr uint8_t IsNotNull = 18;
inline constexpr uint8_t Add = 21;
inline constexpr uint8_t Negate = 22;
inline constexpr uint8_t Multiply = 23;
inline constexpr uint8_t Divide = 24;
inline constexpr uint8_t Concat = 25;
inline constexpr uint8_t Upper = 26;
inline constexpr uint8_t Lower = 27;
inline constexpr uint8_t Trim = 28;
inline constexpr uint8_t LTrim = 29;
inline constexpr uint8_t RTrim = 30;
inline constexpr uint8_t Length = 31;
inline constexpr uint8_t Pos = 32;
inline constexpr uint8_t Substring = 33;
inline constexpr uint8_t Sum = 34;
inline constexpr uint8_t Avg = 35;
inline constexpr uint8_t Min = 36;
inline constexpr uint8_t Max = 37;
inline constexpr uint8_t Count = 38;
inline constexpr uint8_t CountAll = 39;
inline constexpr uint8_t SysDate = 40;
inline constexpr uint8_t CurrentDate = 41;
inline constexpr uint8_t CurrentTime = 42;
inline constexpr uint8_t ToDate = 43;
inline constexpr uint8_t ToString = 44;
inline constexpr uint8_t Year = 45;
inline constexpr uint8_t Quarter = 46;
inline constexpr uint8_t Month = 47;
inline constexpr uint8_t Day = 48;
inline constexpr uint8_t WeekDay = 49;
inline constexpr uint8_t DayOfWeek = 50;
inline constexpr uint8_t DayName = 51;
inline constexpr uint8_t MonthName = 52;
inline constexpr uint8_t Hour = 53;
inline constexpr uint8_t Minute = 54;
inline constexpr uint8_t Second = 55;
inline constexpr uint8_t MSecond = 56;
inline constexpr uint8_t Cast = 57;
inline constexpr uint8_t LastAutoInc = 58;
inline constexpr uint8_t ToBlob = 59;
}  // namespace QuandraOp

// The text error messages show for an operator code ("unknown" for most).
std::string QuandraOpText(uint8_t opCode);

// What subqueries and LASTAUTOINC need of their expression.
struct TQuandraExprNodeContext {
  TQuandraExprQueryContext Query;
  TQuandraExprServices* Services = nullptr;
};

class TQuandraExprNodeConst;
class TQuandraExprNodeField;
class TQuandraExprNodeComparison;

class TQuandraExprNode {
 public:
  explicit TQuandraExprNode(uint8_t opCode, bool caseInsensitive = false, bool partialCompare = false);
  virtual ~TQuandraExprNode();
  TQuandraExprNode(const TQuandraExprNode&) = delete;
  TQuandraExprNode& operator=(const TQuandraExprNode&) = delete;

  // What every node kind answers: preparing and evaluating itself,
  // aggregating, binding to the operator or cursor that supplies its rows,
  // its result type and size, and the planner's questions (where it can be
  // evaluated, whether it joins two inputs).
  virtual void Prepare();
  virtual TQuandraVariant& GetValue() = 0;
  virtual bool HasAggregate();
  virtual bool IsCountAll();
  virtual void StartAggregation();
  virtual void Accumulate();
  virtual void BindToOperator(TQuandraExprOperator* op);
  virtual void BindToCursor(TQuandraExprCursor* cursor);
  virtual void SetRecordBuffer(const void* buffer);
  virtual TQuandraFieldType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetSecondarySize();
  virtual bool CanEvaluateIn(TQuandraExprOperator* op);
  virtual bool IsJoinCondition(TQuandraExprOperator* left, TQuandraExprOperator* right);
  virtual void ResolveSelectListAliases(const std::vector<TQuandraExprSelectItem>& selectList);
  // A copy of a node as the parser left it (nothing bound, prepared or
  // evaluated yet), with parameter values taken from COMMAND's tokens; null
  // when this kind of node is not copied (its statement is parsed again).
  virtual std::unique_ptr<TQuandraExprNode> CloneParsed(const TSQLCommand& command) const;
  // The node as its own class, or null: what a dynamic_cast gives, at the
  // price of a call (every search and every prepared comparison asks).
  virtual TQuandraExprNodeConst* AsConst() { return nullptr; }
  virtual TQuandraExprNodeField* AsField() { return nullptr; }
  virtual TQuandraExprNodeComparison* AsComparison() { return nullptr; }

  void AddChild(std::unique_ptr<TQuandraExprNode> child);
  int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
  TQuandraExprNode* Child(int32_t i) const { return Children[static_cast<size_t>(i)].get(); }

  std::vector<std::unique_ptr<TQuandraExprNode>> Children;
  uint8_t OpCode;
  TQuandraVariant Value;
  bool CaseInsensitive;
  bool PartialCompare;
};

class TQuandraExprNodeConst : public TQuandraExprNode {
 public:
  TQuandraExprNodeConst();  // NULL of type Integer
  // Takes a copy of VALUE.
  explicit TQuandraExprNodeConst(const TQuandraVariant& value);
  TQuandraVariant& GetValue() override { return Value; }
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanEvaluateIn(TQuandraExprOperator*) override { return true; }
  std::unique_ptr<TQuandraExprNode> CloneParsed(const TSQLCommand& command) const override;
  TQuandraExprNodeConst* AsConst() override { return this; }

  // The parameter token the value came from (its number in the command), or
  // -1 for a literal: a copy takes that token's current value.
  int32_t ParamToken = -1;
};

class TQuandraExprNodeField : public TQuandraExprNode {
 public:
  TQuandraExprNodeField(TQuandraExprCursor* cursor, std::string qualifier, std::string fieldName);

  void BindToOperator(TQuandraExprOperator* op) override;
  void BindToCursor(TQuandraExprCursor* cursor) override;
  void SetRecordBuffer(const void* buffer) override { recordBuffer_ = buffer; }
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanEvaluateIn(TQuandraExprOperator* op) override;
  void ResolveSelectListAliases(const std::vector<TQuandraExprSelectItem>& selectList) override;
  std::unique_ptr<TQuandraExprNode> CloneParsed(const TSQLCommand& command) const override;
  TQuandraExprNodeField* AsField() override { return this; }

  const std::string& Qualifier() const { return qualifier_; }
  const std::string& FieldName() const { return fieldName_; }
  TQuandraExprCursor* Cursor() const { return cursor_; }
  TQuandraExprOperator* Operator() const { return operator_; }
  int32_t ColumnNumber() const { return column_.Number; }
  const TQuandraExprColumn& Column() const { return column_; }
  bool IsBound() const { return column_.Number >= 0; }

 private:
  TQuandraExprCursor* cursor_ = nullptr;
  TQuandraExprOperator* operator_ = nullptr;
  const void* recordBuffer_ = nullptr;
  std::string qualifier_;
  std::string fieldName_;
  TQuandraExprColumn column_;
};

class TQuandraExprNodeArithmetic : public TQuandraExprNode {
 public:
  using TQuandraExprNode::TQuandraExprNode;
  TQuandraVariant& GetValue() override;
  // A negated unsigned integer has the signed type the value takes.
  TQuandraFieldType GetDataType() override;
  std::unique_ptr<TQuandraExprNode> CloneParsed(const TSQLCommand& command) const override;
};

class TQuandraExprNodeComparison : public TQuandraExprNode {
 public:
  TQuandraExprNodeComparison(uint8_t opCode, bool caseInsensitive, bool partialCompare, bool rawNullCompare,
                             std::unique_ptr<TQuandraExprNode> left, std::unique_ptr<TQuandraExprNode> right);
  void Prepare() override;
  TQuandraVariant& GetValue() override;
  bool IsJoinCondition(TQuandraExprOperator* left, TQuandraExprOperator* right) override;
  std::unique_ptr<TQuandraExprNode> CloneParsed(const TSQLCommand& command) const override;
  TQuandraExprNodeComparison* AsComparison() override { return this; }

  // The comparison result code of left with right under the node's flags.
  uint8_t CompareChildren();

  bool RawNullCompare;
};

class TQuandraExprNodeBoolean : public TQuandraExprNode {
 public:
  using TQuandraExprNode::TQuandraExprNode;
  TQuandraVariant& GetValue() override;
  std::unique_ptr<TQuandraExprNode> CloneParsed(const TSQLCommand& command) const override;
};

// ISNULL(x) and ISNULL(x, y).
class TQuandraExprNodeIsNullFunction : public TQuandraExprNode {
 public:
  TQuandraExprNodeIsNullFunction() : TQuandraExprNode(QuandraOp::IsNullFunction) {}
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  // The children's types, taken once on first need.
  bool typesKnown_ = false;
  TQuandraFieldType firstType_ = TQuandraFieldType::Unknown;
  TQuandraFieldType secondType_ = TQuandraFieldType::Unknown;
};

// A scalar subquery; the IN and EXISTS forms derive from it. The query is
// prepared on first need, so parsing never creates one.
class TQuandraExprNodeSubQuery : public TQuandraExprNode {
 public:
  TQuandraExprNodeSubQuery(std::string sql, bool notFlag, const TQuandraExprNodeContext& context);
  ~TQuandraExprNodeSubQuery() override;
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override;

  const std::string& SQL() const { return sql_; }

 protected:
  TQuandraExprSubquery& Query();
  void FreeQuery() { query_.reset(); }
  void NoteColumn();

  std::string sql_;
  bool not_;
  TQuandraExprNodeContext context_;
  std::unique_ptr<TQuandraExprSubquery> query_;
  bool evaluated_ = false;
  bool columnKnown_ = false;
  TQuandraFieldType columnType_ = TQuandraFieldType::Unknown;
  int32_t columnSize_ = 0;
};

class TQuandraExprNodeSubQueryIN : public TQuandraExprNodeSubQuery {
 public:
  TQuandraExprNodeSubQueryIN(std::string sql, bool notFlag, const TQuandraExprNodeContext& context,
                             std::unique_ptr<TQuandraExprNode> operand);
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override { return TQuandraExprNode::GetDataType(); }
  int32_t GetDataSize() override { return TQuandraExprNode::GetDataSize(); }

 private:
  bool opened_ = false;
  bool hasRows_ = false;
  bool hasNull_ = false;  // the subquery yields a NULL
};

class TQuandraExprNodeSubQueryExists : public TQuandraExprNodeSubQuery {
 public:
  using TQuandraExprNodeSubQuery::TQuandraExprNodeSubQuery;
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override { return TQuandraExprNode::GetDataType(); }
  int32_t GetDataSize() override { return TQuandraExprNode::GetDataSize(); }
};

// What an aggregate gathers over one group. The node has one of its own; an
// operator that gathers many groups in one pass gives it one per group, so it
// is kept small: counts, integer sums and integer MIN and MAX stay in place,
// any other running value (and a DISTINCT aggregate's values) in a part made
// when first needed.
struct TQuandraAggregateState {
  struct ValueLess {
    bool operator()(const std::unique_ptr<TQuandraVariant>& a, const std::unique_ptr<TQuandraVariant>& b) const;
  };
  struct Extra {
    TQuandraVariant Value;  // SUM, MIN and MAX of other values; AVG's total in another type
    // The distinct argument values seen since StartAggregation, in the type of
    // the argument's column. Each is counted or added once.
    std::unique_ptr<std::set<std::unique_ptr<TQuandraVariant>, ValueLess>> Seen;
  };
  int64_t Count = 0;  // COUNT, and the values AVG has added
  // An integer SUM's or AVG's total, or an integer MIN or MAX. 128 bits: a
  // total of 64-bit values never wraps, and a SUM that ends within 64 bits
  // is right whatever the order of its rows.
  __int128 Total = 0;
  TQuandraDataType TotalType = TQuandraDataType::Unknown;  // Total's type; Unknown: it holds nothing
  std::unique_ptr<Extra> More;
};

class TQuandraExprNodeAggregated : public TQuandraExprNode {
 public:
  TQuandraExprNodeAggregated(uint8_t opCode, bool distinct, std::unique_ptr<TQuandraExprNode> argument);
  ~TQuandraExprNodeAggregated() override;

  TQuandraVariant& GetValue() override;
  bool HasAggregate() override { return true; }
  bool IsCountAll() override { return OpCode == QuandraOp::CountAll; }
  void StartAggregation() override;
  void Accumulate() override;
  TQuandraFieldType GetDataType() override;
  // Gathers into and reads from STATE (not owned; null: the node's own)
  // until the next call.
  void UseState(TQuandraAggregateState* state) { state_ = state ? state : &own_; }

  bool Distinct;

 private:
  bool IsNewValue(const TQuandraVariant& value);
  // The running value as a value object, made on first use (an integer kept
  // in place moves into it).
  TQuandraVariant& RunningValue();

  TQuandraAggregateState own_;
  TQuandraAggregateState* state_ = &own_;
  TQuandraDataType distinctType_ = TQuandraDataType::Unknown;
  // What SUM and AVG add in, fixed at StartAggregation.
  TQuandraDataType sumType_ = TQuandraDataType::Unknown;
};

class TQuandraExprNodeCast : public TQuandraExprNode {
 public:
  TQuandraExprNodeCast(TQuandraFieldType target, std::unique_ptr<TQuandraExprNode> argument);
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override { return target_; }

 private:
  TQuandraFieldType target_;
};

class TQuandraExprNodeStringFunction : public TQuandraExprNode {
 public:
  using TQuandraExprNode::TQuandraExprNode;
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override;
};

class TQuandraExprNodeDateFunction : public TQuandraExprNode {
 public:
  // FORMAT is used by TODATE and TOSTRING only.
  explicit TQuandraExprNodeDateFunction(uint8_t opCode, std::string_view format = {});
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override;

 private:
  TDateFormater formater_;
};

class TQuandraExprNodeBLOBFunction : public TQuandraExprNode {
 public:
  // FORMAT 0 MIME Base64, 1 hexadecimal. Decodes TEXT at once.
  TQuandraExprNodeBLOBFunction(std::string_view text, int32_t format);
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override { return TQuandraFieldType::BLOB; }
  int32_t GetDataSize() override { return 0; }
};

// LASTAUTOINC: the table is opened on first need.
class TQuandraExprNodeSystem : public TQuandraExprNode {
 public:
  TQuandraExprNodeSystem(std::string tableName, std::string columnName, bool inMemory,
                         const TQuandraExprNodeContext& context);
  ~TQuandraExprNodeSystem() override;
  TQuandraVariant& GetValue() override;
  TQuandraFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }

  const std::string& TableName() const { return tableName_; }
  const std::string& ColumnName() const { return columnName_; }

 private:
  void Open();

  std::string tableName_;
  std::string columnName_;
  TQuandraExprNodeContext context_;
  std::unique_ptr<TQuandraExprAutoIncTable> table_;
  TQuandraFieldType columnType_ = TQuandraFieldType::Unknown;
  int32_t column_ = -1;
};

// The longest text a value of the type takes (its size for sized texts, 255
// for unsized ones), for sizing text results built from it.
int32_t QuandraTextFormLength(TQuandraFieldType type, int32_t size);

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotDetermineType{"SCannotDetermineType", "Cannot determine expression type"};
inline constexpr TQuandraMessage SFieldNotFound{"SFieldNotFound", "Field '%s' not found"};
inline constexpr TQuandraMessage SDatasetAndAONotAssigned{"SDatasetAndAONotAssigned", "Dataset and AO not assigned"};
inline constexpr TQuandraMessage SUnknownOperator{"SUnknownOperator", "Unknown operator: '%s'"};
inline constexpr TQuandraMessage SAmbiguousFieldReference{"SAmbiguousFieldReference",
                                                          "Ambiguous field reference to '%s'"};
inline constexpr TQuandraMessage SNotStringArgument{"SNotStringArgument", "Not string argument in function '%s'"};
inline constexpr TQuandraMessage SSubqueryNoRows{"SSubqueryNoRows", "Subquery returns no rows"};
inline constexpr TQuandraMessage SSubqueryMultipleRows{"SSubqueryMultipleRows", "Subquery returns multiple rows"};
inline constexpr TQuandraMessage SSubqueryINNoArgument{"SSubqueryINNoArgument",
                                                       "Error parsing subquery with IN - no argumnet passed"};
inline constexpr TQuandraMessage SNoChildrenInNode{"SNoChildrenInNode", "Error - no children in expression node"};
inline constexpr TQuandraMessage STypesMismatchInFunction{"STypesMismatchInFunction",
                                                          "Types mismatches in SQL function %s: %d, %d"};
inline constexpr TQuandraMessage SArgumentExpectedInFunction{"SArgumentExpectedInFunction",
                                                             "Argument expected in SQL function %s"};
inline constexpr TQuandraMessage SCannotConvertBLOBValue{"SCannotConvertBLOBValue",
                                                         "Error - cannot convert BLOB value \"%s\", format = %d"};
}  // namespace QuandraMsg
