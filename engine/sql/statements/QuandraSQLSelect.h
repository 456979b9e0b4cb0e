// SELECT: one block parsed in its clause steps and planned into a tree of
// relational operators; and the query expression every SELECT statement is,
// with UNION, EXCEPT (MINUS) and INTERSECT combining blocks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operators/QuandraOperators.h"
#include "engine/sql/statements/QuandraSQLProcessor.h"

// One FROM item, or a join of two.
struct TQuandraTableReference {
  TQuandraTableReference();
  ~TQuandraTableReference();

  bool Join = false;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  bool InMemory = false;
  bool MemoryWritten = false;
  bool Natural = false;
  TQuandraJoinType JoinType = TQuandraJoinType::Cross;
  std::unique_ptr<TQuandraTableReference> Left, Right;
  std::vector<std::string> Using;
  bool HasUsing = false;
  std::unique_ptr<TQuandraExpression> On;
};


class TQuandraSQLSelect : public TQuandraSQLCursorCommand {
 public:
  TQuandraSQLSelect(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLSelect() override;

  void Parse() override;
  std::unique_ptr<TQuandraAO> BuildPlan() override;
  // CloneParsed for a block of a query expression.
  std::unique_ptr<TQuandraSQLSelect> CloneParsedBlock() const;

  TQuandraFields SelectList;
  bool Star = false;
  bool Distinct = false;
  int64_t TopCount = -1, TopFirst = -1;
  std::vector<std::unique_ptr<TQuandraTableReference>> From;
  std::unique_ptr<TQuandraExpression> Where, Having;
  TQuandraFields GroupBy;
  std::vector<TQuandraSortSpecification> OrderBy;
  std::string OrderByIndex;

 private:
  void ParseSelectList();
  // A plain column name or "qualifier.name"; false (nothing read) for any
  // other item.
  bool ParsePlainColumn(TQuandraSelectListItem& item);
  void ParseSelectItem(TQuandraSelectListItem& item);
  void ParseInto();
  void ParseFrom();
  void ParseOrderBy();
  std::unique_ptr<TQuandraTableReference> ParseTableReference(int32_t code);
  std::unique_ptr<TQuandraTableReference> ParseTablePrimary(int32_t code);
  std::unique_ptr<TQuandraAO> PlanReference(TQuandraTableReference& ref, TQuandraExpression* where);
  std::unique_ptr<TQuandraExpression> ParseCondition();
  // Select-list aliases of plain columns, for those names no FROM column has.
  void ResolveAliases(TQuandraExpression* e, TQuandraAO* tree);

  int32_t depth_ = 0;  // parentheses around table references
};

// ORDER BY SPECS on OP; names are looked up among its columns.
void QuandraApplyOrderBy(TQuandraAO& op, const std::vector<TQuandraSortSpecification>& specs, bool unhide);

struct TQuandraQueryExprNode {
  enum Kind : uint8_t { Select = 0, Union = 1, Except = 2, Intersect = 3 };
  Kind NodeKind = Select;
  std::unique_ptr<TQuandraQueryExprNode> Left, Right;
  bool All = false;
  bool Corresponding = false;
  bool HasColumnNames = false;
  std::vector<std::string> ColumnNames;
  std::unique_ptr<TQuandraSQLSelect> Block;
};

class TQuandraSQLUnion : public TQuandraSQLCursorCommand {
 public:
  TQuandraSQLUnion(TQuandraLexer& lexer, TQuandraSQLProcessor& processor);
  ~TQuandraSQLUnion() override;

  void Parse() override;
  std::unique_ptr<TQuandraAO> BuildPlan() override;
  std::unique_ptr<TQuandraSQLCommand> CloneParsed() const override;
  void BeforeExecute() override;
  void AfterExecute() override;

 private:
  std::unique_ptr<TQuandraQueryExprNode> ParseQueryExpression();
  std::unique_ptr<TQuandraQueryExprNode> ParseTerm();
  std::unique_ptr<TQuandraQueryExprNode> ParsePrimary();
  void ParseSetOptions(TQuandraQueryExprNode& node);
  std::unique_ptr<TQuandraAO> Plan(TQuandraQueryExprNode& node);

  std::unique_ptr<TQuandraQueryExprNode> root_;
  int32_t depth_ = 0;
  // The ORDER BY written after the last block of a combined query: it sorts
  // the whole result.
  std::vector<TQuandraSortSpecification> orderBy_;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SIntegerExpected{"SIntegerExpected",
                                                  "Integer expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SExpressionExpected{"SExpressionExpected",
                                                     "Expression expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SFieldPseudonymExpected{
    "SFieldPseudonymExpected", "Field pseudonym expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SFieldListExpected{"SFieldListExpected",
                                                    "Field list expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage STableNameExpected{"STableNameExpected",
                                                    "Table name expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SIntoBeforeFrom{"SIntoBeforeFrom",
                                                 "INTO clause should be before FROM, line %d, column %d"};
inline constexpr TQuandraMessage SQuotedPasswordExpected{
    "SQuotedPasswordExpected",
    "Quoted password expected (for PASSWORD \"passwordData\"), but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SSortSpecificationExpected{
    "SSortSpecificationExpected", "Sort order expected, but '%s' found at line %d, column %d"};
inline constexpr TQuandraMessage SOrderByColumnNotFound{"SOrderByColumnNotFound",
                                                        "Column '%s' from ORDER BY clause not found"};
inline constexpr TQuandraMessage SSearchConditionNotApplicable{"SSearchConditionNotApplicable",
                                                               "Search condition is not applicable"};
inline constexpr TQuandraMessage SHavingWithoutGrouping{
    "SHavingWithoutGrouping", "HAVING clause needs GROUP BY or an aggregate in the select list"};
inline constexpr TQuandraMessage SIntoInCombinedQuery{"SIntoInCombinedQuery",
                                                      "INTO clause is not allowed in a combined query"};
}  // namespace QuandraMsg
