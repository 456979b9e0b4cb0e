// Stand-ins for the cursor, relational operators and the query and table
// components that expressions call, with helpers to parse and evaluate.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/Text.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/common/QuandraVariant.h"
#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/sql/lexer/QuandraLexer.h"

namespace exprtest {

using Cell = std::optional<std::string>;  // text converted to the column's type; nullopt is NULL
// Shorthand for a NULL cell in row, parameter and result lists.
inline constexpr std::nullopt_t Null = std::nullopt;

// The variant is created with only its type; a present cell is first set as Varchar text and then
// converted, so "12" becomes an integer 12 for an integer type, while an absent cell leaves the
// variant as constructed.
inline std::shared_ptr<TQuandraVariant> MakeValue(TQuandraDataType type, const Cell& cell) {
  auto v = std::make_shared<TQuandraVariant>(type);
  if (cell) {
    TQuandraVariant text(TQuandraDataType::Varchar);
    text.SetAsString(*cell);
    v->Assign(text, true);
    v->ConvertTo(type);
  }
  return v;
}

// A null pointer is checked first, then NULL, so a NULL boolean or BLOB renders "NULL" rather than
// going through the type branches.
inline std::string Render(const TQuandraVariant* v) {
  if (!v) return "<empty>";
  if (v->IsNull()) return "NULL";
  if (v->DataType() == TQuandraDataType::Boolean) return v->GetAsBoolean() ? "TRUE" : "FALSE";
  if (v->DataType() == TQuandraDataType::BLOB) {
    // BLOB bytes are copied raw, DataSize bytes long, with no conversion to text.
    return std::string(static_cast<const char*>(v->Data()), static_cast<size_t>(v->DataSize()));
  }
  return v->GetAsString();
}

// A node tree as text: functions and operators with their children in
// parentheses, fields by name, constants by value (texts quoted).
inline std::string Describe(const TQuandraExprNode* n) {
  // An absent child renders as "-", so a missing operand stays visible in the tree text.
  if (!n) return "-";
  // A qualified field prints as "T.A", an unqualified one as "A".
  if (auto* f = dynamic_cast<const TQuandraExprNodeField*>(n))
    return f->Qualifier().empty() ? f->FieldName() : f->Qualifier() + "." + f->FieldName();
  if (auto* c = dynamic_cast<const TQuandraExprNodeConst*>(n)) {
    // Only non-NULL text constants get quotes: 'abc' for text, while 5 and NULL go through Render
    // unquoted.
    if (!c->Value.IsNull() && c->Value.IsText()) return "'" + c->Value.GetAsString() + "'";
    return Render(&c->Value);
  }
  std::string name;
  // The subquery kinds are tested in this order, and aggregates get their operator text with a "D"
  // suffix when Distinct is set.
  if (dynamic_cast<const TQuandraExprNodeSubQueryIN*>(n))
    name = "INSELECT";
  else if (dynamic_cast<const TQuandraExprNodeSubQueryExists*>(n))
    name = "EXISTS";
  else if (dynamic_cast<const TQuandraExprNodeSubQuery*>(n))
    name = "SELECT";
  else if (dynamic_cast<const TQuandraExprNodeAggregated*>(n))
    name = QuandraOpText(n->OpCode) + (static_cast<const TQuandraExprNodeAggregated*>(n)->Distinct ? "D" : "");
  else
    switch (n->OpCode) {
      case QuandraOp::In: name = "IN"; break;
      case QuandraOp::NotIn: name = "NOTIN"; break;
      case QuandraOp::Between: name = "BETWEEN"; break;
      case QuandraOp::NotBetween: name = "NOTBETWEEN"; break;
      case QuandraOp::Length: name = "LENGTH"; break;
      case QuandraOp::Pos: name = "POS"; break;
      case QuandraOp::Substring: name = "SUBSTRING"; break;
      case QuandraOp::Cast: name = "CAST"; break;
      case QuandraOp::ToBlob: name = "TOBLOB"; break;
      case QuandraOp::LastAutoInc: name = "LASTAUTOINC"; break;
      default:
        // Every opcode from SysDate to MSecond prints as "DATE" followed by its numeric value
        // rather than a name.
        name = n->OpCode >= QuandraOp::SysDate && n->OpCode <= QuandraOp::MSecond ? "DATE" + std::to_string(n->OpCode)
                                                                                 : QuandraOpText(n->OpCode);
    }
  // "~" marks a node that compares partially.
  if (n->PartialCompare) name += "~";
  std::string out = name + "(";
  // Children are described recursively and joined with commas, so a node with field A and constant
  // 1 prints as its name followed by "(A,1)".
  for (size_t i = 0; i < n->Children.size(); ++i) out += (i ? "," : "") + Describe(n->Children[i].get());
  return out + ")";
}

// One table: columns, rows and their record buffers (null bitmap, then the
// row's number), and key buffers whose values are kept aside.
class FakeTable : public TQuandraExprCursor {
 public:
  struct Column {
    std::string Name;
    TQuandraFieldType Type;
    int32_t Size = 0;
  };

  // Key buffers are freed by whoever took them (a leak shows in the
  // sanitizer build).
  explicit FakeTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

  // Each buffer is the null bitmap followed by 4 bytes holding the row's index; with 3 columns
  // that is 1 bitmap byte plus 4, 5 bytes in all. Cells beyond those given are NULL, and every
  // NULL value sets its bit.
  void AddRow(const std::vector<Cell>& cells) {
    std::vector<std::shared_ptr<TQuandraVariant>> row;
    std::vector<uint8_t> buffer(BitmapSize() + 4, 0);
    for (size_t i = 0; i < columns_.size(); ++i) {
      const Cell cell = i < cells.size() ? cells[i] : Null;
      row.push_back(MakeValue(FieldTypeToDataType(columns_[i].Type), cell));
      if (row.back()->IsNull()) SetBit(true, static_cast<int32_t>(i), buffer.data());
    }
    // The row number written into the buffer is what GetColumnValue later reads back to find the
    // row's values.
    const int32_t number = static_cast<int32_t>(rows_.size());
    std::memcpy(buffer.data() + BitmapSize(), &number, 4);
    rows_.push_back(std::move(row));
    buffers_.push_back(std::move(buffer));
  }
  int RowCount() const { return static_cast<int>(rows_.size()); }
  // No check is made here; -1 means no current row, and RecordBuffer indexes the buffers with this
  // value.
  void SetCurrent(int row) { current_ = row; }
  void* RowBuffer(int row) { return buffers_[static_cast<size_t>(row)].data(); }
  // Sets a null bit while the row keeps its value.
  void MarkNull(int row, int column) { SetBit(true, column, RowBuffer(row)); }
  // Aliases are stored upper-cased so FindColumn can match them regardless of case.
  void AddProjection(std::string alias, std::string column) { projection_[classlib::UpperCase(alias)] = column; }

  // TQuandraExprCursor
  bool FindColumn(std::string_view name, TQuandraExprColumn& column) const override {
    // Real columns are searched first, case-insensitively, so a column hides an alias of the same
    // name; an alias then resolves through a recursive lookup of its target.
    for (size_t i = 0; i < columns_.size(); ++i)
      if (classlib::SameText(columns_[i].Name, name)) {
        column = Describe(i);
        return true;
      }
    auto it = projection_.find(classlib::UpperCase(name));
    return it != projection_.end() && FindColumn(it->second, column);
  }
  bool FindColumnByID(int32_t id, TQuandraExprColumn& column) const override {
    // Object IDs run from 100 upward, one per column; with 3 columns only 100 to 102 are found.
    if (id < 100 || id >= 100 + static_cast<int32_t>(columns_.size())) return false;
    column = Describe(static_cast<size_t>(id - 100));
    return true;
  }
  // No current row yields a null buffer.
  void* RecordBuffer() const override {
    return current_ < 0 ? nullptr : const_cast<uint8_t*>(buffers_[static_cast<size_t>(current_)].data());
  }
  // Every call counts as a read. The null bit wins first, so MarkNull hides a stored value; then
  // buffers from NewRecordBuffer answer from their key values (at() throws for a column never
  // set); any other buffer answers from the row whose number follows the bitmap.
  void GetColumnValue(const void* buffer, int32_t column, TQuandraVariant& value) override {
    ++reads;
    const TQuandraDataType type = FieldTypeToDataType(columns_[static_cast<size_t>(column)].Type);
    if (GetBit(column, buffer)) {
      value.Clear(type);
      return;
    }
    auto key = keys_.find(buffer);
    if (key != keys_.end()) {
      value.Assign(*key->second.at(column), true);
      return;
    }
    int32_t number;
    std::memcpy(&number, static_cast<const uint8_t*>(buffer) + BitmapSize(), 4);
    value.Assign(*rows_.at(static_cast<size_t>(number))[static_cast<size_t>(column)], true);
  }
  // The zeroed memory leaves every null bit clear, and an empty entry in keys_ marks the buffer as
  // a key buffer for GetColumnValue and SetColumnValue.
  void* NewRecordBuffer() override {
    void* p = MemoryManager().GetZeroedMem(static_cast<uint32_t>(BitmapSize() + 4));
    keys_[p] = {};
    return p;
  }
  // The buffer must come from NewRecordBuffer, since keys_.at throws for any other. The value is
  // copied and converted to the column's type before it is stored.
  void SetColumnValue(void* buffer, int32_t column, const TQuandraVariant& value) override {
    const Column& c = columns_[static_cast<size_t>(column)];
    auto v = std::make_shared<TQuandraVariant>();
    v->Assign(value, true);
    v->ConvertTo(FieldTypeToDataType(c.Type));
    // A record holds no more than the column's size.
    if (!v->IsNull() && v->IsText() && !v->IsWideText() && c.Size > 0) {
      const std::string s = v->GetAsString();
      v->SetAsString(classlib::Utf8Left(s, static_cast<size_t>(c.Size)));
    }
    // The bit is set for NULL and cleared otherwise, so a later non-NULL write undoes an earlier
    // NULL.
    SetBit(v->IsNull(), column, buffer);
    keys_.at(buffer)[column] = v;
  }
  // The key value a key buffer holds in a column.
  const TQuandraVariant& KeyValue(const void* buffer, int32_t column) const { return *keys_.at(buffer).at(column); }
  // The stored value, which MarkNull does not change.
  const TQuandraVariant& Value(int row, int column) const {
    return *rows_[static_cast<size_t>(row)][static_cast<size_t>(column)];
  }
  const Column& ColumnDef(int column) const { return columns_[static_cast<size_t>(column)]; }

  // Counts GetColumnValue calls, so tests can see how often a column was read.
  int reads = 0;

 private:
  // One bit per column, rounded up to whole bytes: 9 columns need 2 bytes.
  size_t BitmapSize() const { return (columns_.size() + 7) / 8; }
  // Number is the column's index, and ObjectID is 100 plus it, matching what FindColumnByID
  // accepts.
  TQuandraExprColumn Describe(size_t i) const {
    TQuandraExprColumn c;
    c.Number = static_cast<int32_t>(i);
    c.ObjectID = 100 + static_cast<int32_t>(i);
    c.Name = columns_[i].Name;
    c.FieldType = columns_[i].Type;
    c.DataType = FieldTypeToDataType(columns_[i].Type);
    c.Size = columns_[i].Size;
    return c;
  }

  std::vector<Column> columns_;
  std::vector<std::vector<std::shared_ptr<TQuandraVariant>>> rows_;
  std::vector<std::vector<uint8_t>> buffers_;
  std::map<std::string, std::string> projection_;
  // Keyed by buffer address; each entry holds only the columns SetColumnValue wrote.
  std::map<const void*, std::map<int32_t, std::shared_ptr<TQuandraVariant>>> keys_;
  int current_ = -1;
};

// A relational operator: a leaf with columns and one current row, or a join
// over two inputs whose columns are theirs.
class FakeOperator : public TQuandraExprOperator {
 public:
  struct Column {
    std::string Qualifier;
    std::string Name;
    TQuandraFieldType Type = TQuandraFieldType::Integer;
    int32_t Size = 0;
  };

  // A leaf keeps one typed variant per column, which SetValue then fills.
  explicit FakeOperator(std::vector<Column> columns = {}) : columns_(std::move(columns)) {
    for (auto& c : columns_) values_.push_back(std::make_shared<TQuandraVariant>(FieldTypeToDataType(c.Type)));
  }
  // A join lists the left input's columns, then the right's, sharing their value objects. With 2
  // left columns, the right's column 0 is the join's column 2, and a SetValue on an input shows
  // through the join.
  FakeOperator(TQuandraExprJoinKind kind, FakeOperator* left, FakeOperator* right) : kind_(kind) {
    inputs_ = {left, right};
    for (FakeOperator* in : inputs_)
      for (size_t i = 0; i < in->columns_.size(); ++i) {
        columns_.push_back(in->columns_[i]);
        values_.push_back(in->values_[i]);
      }
  }

  // Assigning into the existing variant, rather than replacing the pointer, keeps the sharing with
  // any join built over this operator.
  void SetValue(int column, const Cell& cell) {
    auto v = MakeValue(FieldTypeToDataType(columns_[static_cast<size_t>(column)].Type), cell);
    values_[static_cast<size_t>(column)]->Assign(*v, true);
  }

  // Returns how many columns match, with the qualifier checked only when given. A join of T.A and
  // U.A gives 2 for A alone and 1 for U.A; the bool argument is ignored and out is filled only
  // when given.
  int32_t FindColumns(std::string_view name, std::string_view qualifier, bool, std::vector<int32_t>* out) override {
    int32_t n = 0;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (!classlib::SameText(columns_[i].Name, name)) continue;
      if (!qualifier.empty() && !classlib::SameText(columns_[i].Qualifier, qualifier)) continue;
      ++n;
      if (out) out->push_back(static_cast<int32_t>(i));
    }
    return n;
  }
  TQuandraFieldType GetColumnDataType(int32_t column) override { return columns_.at(static_cast<size_t>(column)).Type; }
  int32_t GetColumnSize(int32_t column) override { return columns_.at(static_cast<size_t>(column)).Size; }
  void GetColumnValue(int32_t column, TQuandraVariant& value) override {
    value.Assign(*values_.at(static_cast<size_t>(column)), true);
  }
  TQuandraExprJoinKind JoinKind() const override { return kind_; }
  int32_t InputCount() const override { return static_cast<int32_t>(inputs_.size()); }
  TQuandraExprOperator* Input(int32_t i) const override { return inputs_.at(static_cast<size_t>(i)); }
  TQuandraExpression* FilterExpression() const override { return filter.get(); }
  // The operator owns the filter it is given, and FilterExpression hands out a pointer it keeps.
  void SetFilterExpression(std::unique_ptr<TQuandraExpression> e) override { filter = std::move(e); }

  std::unique_ptr<TQuandraExpression> filter;

 private:
  std::vector<Column> columns_;
  std::vector<std::shared_ptr<TQuandraVariant>> values_;
  TQuandraExprJoinKind kind_ = TQuandraExprJoinKind::None;
  std::vector<FakeOperator*> inputs_;
};

// Subqueries answer from a table of texts to first-column values; LASTAUTOINC
// from a table of last values.
class FakeServices : public TQuandraExprServices {
 public:
  struct Result {
    TQuandraFieldType Type = TQuandraFieldType::Integer;
    int32_t Size = 0;
    std::vector<Cell> Rows;
  };

  // A query refers to a Result inside the owner's results map, so that entry must stay in place
  // while the query lives. live counts the objects not yet destroyed, letting tests check that
  // none are left over.
  class Query : public TQuandraExprSubquery {
   public:
    Query(FakeServices& owner, const Result& result) : owner_(owner), result_(result) { ++owner_.live; }
    ~Query() override { --owner_.live; }
    TQuandraFieldType GetColumnType() override { return result_.Type; }
    int32_t GetColumnSize() override { return result_.Size; }
    void Open() override { ++owner_.opens; }
    int64_t RecordCount() override { return static_cast<int64_t>(result_.Rows.size()); }
    void First() override { row_ = 0; }
    // Reads the row First or Locate selected; on an empty result, at() throws.
    void GetColumnValue(TQuandraVariant& value) override {
      value.Assign(*MakeValue(FieldTypeToDataType(result_.Type), result_.Rows.at(row_)), true);
    }
    // A linear scan that stops at the first row comparing equal and makes it current; every call
    // counts, found or not.
    bool Locate(const TQuandraVariant& value) override {
      ++owner_.locates;
      for (size_t i = 0; i < result_.Rows.size(); ++i) {
        auto v = MakeValue(FieldTypeToDataType(result_.Type), result_.Rows[i]);
        if (v->Compare(value, false, false, false) == QuandraCmpEqual) {
          row_ = i;
          return true;
        }
      }
      return false;
    }

   private:
    FakeServices& owner_;
    const Result& result_;
    size_t row_ = 0;
  };

  class AutoIncTable : public TQuandraExprAutoIncTable {
   public:
    AutoIncTable(FakeServices& owner, std::string table) : owner_(owner), table_(std::move(table)) { ++owner_.live; }
    ~AutoIncTable() override { --owner_.live; }
    // Only a column named ID, in any case, is known: it is AutoInc and column 0.
    bool FindColumn(std::string_view name, TQuandraFieldType& type, int32_t& column) override {
      if (!classlib::SameText(name, "ID")) return false;
      type = TQuandraFieldType::AutoInc;
      column = 0;
      return true;
    }
    // The value comes from lastValues under this table's name, and at() throws when none was set.
    int64_t GetLastAutoIncValue(int32_t) override { return owner_.lastValues.at(table_); }

   private:
    FakeServices& owner_;
    std::string table_;
  };

  // The count and the recorded text and context are updated before the lookup, so they reflect a
  // failed prepare too. An unknown query raises native code 99999.
  std::unique_ptr<TQuandraExprSubquery> PrepareSubquery(const std::string& sql,
                                                        const TQuandraExprQueryContext& context) override {
    ++prepares;
    lastSQL = sql;
    lastContext = context;
    auto it = results.find(Normalize(sql));
    if (it == results.end()) throw EQuandraException(99999, "no such fake query: " + sql);
    return std::make_unique<Query>(*this, it->second);
  }
  std::unique_ptr<TQuandraExprAutoIncTable> OpenAutoIncTable(const std::string& table,
                                                             const TQuandraExprQueryContext& context) override {
    // Opening the table counts as a prepare as well, but leaves lastSQL unchanged.
    ++prepares;
    lastContext = context;
    return std::make_unique<AutoIncTable>(*this, table);
  }

  // Collapses blanks, so tests can name a query as they would write it.
  static std::string Normalize(std::string_view sql) {
    std::string out;
    for (char c : sql) {
      if (c == ' ') {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        out += c;
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }

  // Keys must already be in Normalize's form, since lookups use the normalized query text.
  std::map<std::string, Result> results;  // by normalized text
  std::map<std::string, int64_t> lastValues;
  int prepares = 0;
  int opens = 0;
  int locates = 0;
  // Prepared queries and auto-increment tables not yet destroyed.
  int live = 0;
  std::string lastSQL;
  TQuandraExprQueryContext lastContext;
};

// Parameters by upper-case name.
class FakeParams : public TQuandraSQLParamSource {
 public:
  // Setting a name again replaces the earlier value.
  void Set(const std::string& name, TQuandraDataType type, const Cell& cell) {
    values_[classlib::UpperCase(name)] = MakeValue(type, cell);
  }
  // Lookup is case-insensitive, since both sides are upper-cased. An unknown name gives nullptr,
  // and a known one gives a new variant assigned from the stored one.
  std::shared_ptr<const TQuandraVariant> CopyParamValue(std::string_view name) const override {
    auto it = values_.find(classlib::UpperCase(name));
    if (it == values_.end()) return nullptr;
    auto copy = std::make_shared<TQuandraVariant>();
    copy->Assign(*it->second, true);
    return copy;
  }

 private:
  std::map<std::string, std::shared_ptr<TQuandraVariant>> values_;
};

// A lexer on SQL's first command.
inline std::unique_ptr<TQuandraLexer> Lex(std::string_view sql, const TQuandraSQLParamSource* params = nullptr) {
  // A failed EXPECT_TRUE is not fatal, so the lexer is still returned.
  auto lexer = std::make_unique<TQuandraLexer>(std::string(sql), params);
  EXPECT_TRUE(lexer->NextCommand()) << sql;
  return lexer;
}

// Parses SQL as a condition (or a value) over the table's current row, and
// renders the result; "TOKENS LEFT" when the parse stopped early.
inline std::string Eval(TQuandraExprCursor* cursor, std::string_view sql, bool condition,
                        const TQuandraSQLParamSource* params = nullptr) {
  // Cursor and Params are set before parsing, since fields and parameters are resolved while the
  // parse runs.
  TQuandraExpression e;
  e.Cursor = cursor;
  e.Params = params;
  auto lexer = Lex(sql, params);
  if (condition)
    e.ParseSearchCondition(*lexer);
  else
    e.ParseValue(*lexer);
  TToken rest;
  // A token still current after the parse means the expression did not consume all the input, and
  // it is reported instead of a value.
  if (lexer->GetCurrentToken(rest)) return "TOKENS LEFT at '" + std::string(rest.Text) + "'";
  // Exceptions from parsing or evaluation are not caught here; ErrorCode is for tests that expect
  // them.
  return Render(e.Evaluate(true));
}

inline std::string EvalValue(TQuandraExprCursor* cursor, std::string_view sql,
                             const TQuandraSQLParamSource* params = nullptr) {
  return Eval(cursor, sql, false, params);
}
inline std::string EvalCondition(TQuandraExprCursor* cursor, std::string_view sql,
                                 const TQuandraSQLParamSource* params = nullptr) {
  return Eval(cursor, sql, true, params);
}

// The native code a parse or evaluation raises; 0 when none.
inline int32_t ErrorCode(const std::function<void()>& f) {
  // Only EQuandraException is caught; any other exception leaves this function.
  try {
    f();
  } catch (const EQuandraException& e) {
    return e.NativeError();
  }
  return 0;
}

// Parses a condition into E (which may carry flags and a cursor).
inline void ParseCondition(TQuandraExpression& e, std::string_view sql) {
  // The lexer uses the expression's own parameters. Unlike Eval, no check is made for leftover
  // tokens.
  auto lexer = Lex(sql, e.Params);
  e.ParseSearchCondition(*lexer);
}

}  // namespace exprtest
