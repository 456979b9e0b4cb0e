/*
 * Implements the base of a query operator whose columns are links, each to a column of one of up
 * to two input operators (left_, right_) or to a computed expression over them. Until Open, a
 * column's value is read through its link, so the input's current row or the expression's
 * evaluation supplies it. Open runs Produce over the inputs once: it filters, drops DISTINCT
 * duplicates or keeps only the best rows for TOP over a sort order, copies each kept row into
 * rows_ and hands them to SortAndLimit, after which values come from rows_[cur_]. Stream instead
 * hands each row to a callback without keeping it. SetSelectList resolves the select list against
 * the columns already in columns_, adding computed columns, and its projection_ feeds
 * ResultColumns, ResultNames and GetOrderByColumn.
 */
#include "engine/sql/operators/QuandraAO.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/sql/operators/QuandraAOValues.h"
#include "engine/sql/operators/QuandraRowHashing.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using namespace QuandraOperators;

// ---------------------------------------------------------------------------
// Operator base

TQuandraAO::TQuandraAO() = default;
TQuandraAO::~TQuandraAO() = default;

TQuandraFieldLink& TQuandraAO::Column(int32_t n) {
  CheckColumn(n, QuandraErr::AOColumnBadNumber);
  return columns_[static_cast<size_t>(n)];
}

// Raises with the caller's error code for any column outside 0 .. ColumnCount-1.
void TQuandraAO::CheckColumn(int32_t column, int32_t code) const {
  if (column < 0 || column >= ColumnCount())
    QuandraRaiseFmt(code, QuandraMsg::SInvalidFieldNumber, {column, ColumnCount()});
}

// A right input alone already counts as two inputs; a left input alone counts as one.
int32_t TQuandraAO::InputCount() const { return right_ ? 2 : (left_ ? 1 : 0); }

TQuandraExprOperator* TQuandraAO::Input(int32_t index) const {
  return index == 0 ? left_.get() : (index == 1 ? right_.get() : nullptr);
}

TQuandraFieldType TQuandraAO::GetColumnDataType(int32_t column) {
  CheckColumn(column, QuandraErr::AOColumnBadNumber);
  return columns_[static_cast<size_t>(column)].DataType;
}

int32_t TQuandraAO::GetColumnSize(int32_t column) {
  CheckColumn(column, QuandraErr::AOColumnSizeBadNumber);
  return columns_[static_cast<size_t>(column)].Size;
}

// Same search as FindFields, with the last two arguments in the other order.
int32_t TQuandraAO::FindColumns(std::string_view name, std::string_view qualifier, bool unhide,
                                std::vector<int32_t>* columns) {
  return FindFields(name, qualifier, columns, unhide);
}

// Returns how many columns match and appends their indices to COLUMNS when it is given; with
// UNHIDE (and refuseUnhide_ unset) each match is made visible.
int32_t TQuandraAO::FindFields(std::string_view name, std::string_view qualifier, std::vector<int32_t>* columns,
                               bool unhide) {
  int32_t found = 0;
  const bool star = name == "*";
  // A table given an alias is known by it: where a table is known by the
  // qualifier itself, another one of that name with an alias is not meant.
  auto exposed = [](const TQuandraFieldLink& c) -> const std::string& {
    return c.TableAlias.empty() ? c.TableName : c.TableAlias;
  };
  // When some column's exposed name (alias, or table name without one) equals the qualifier, only
  // exposed names are matched. Otherwise the qualifier may match either the table name or the
  // alias. Example: Orders aliased O plus an unaliased Orders, qualifier "Orders": only the
  // unaliased table's columns match.
  const bool byExposedName =
      !qualifier.empty() &&
      std::any_of(columns_.begin(), columns_.end(), [&](const TQuandraFieldLink& c) { return SameName(exposed(c), qualifier); });
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    TQuandraFieldLink& c = columns_[static_cast<size_t>(i)];
    if (byExposedName ? !SameName(exposed(c), qualifier)
                      : !qualifier.empty() && !SameName(c.TableName, qualifier) && !SameName(c.TableAlias, qualifier))
      continue;
    if (star) {
      // A star takes the inputs' columns, and its own computed ones only
      // without a qualifier.
      if (c.Computed && !qualifier.empty()) continue;
      // So with a star a computed column counts only when no qualifier is given and the column is
      // still hidden.
      if (c.Computed && !c.Hidden) continue;
    } else if ((qualifier.empty() && c.QualifiedOnly) ||
               (!SameName(c.Name, name) && !SameName(c.DisplayName, name) && !SameName(c.SourceName, name))) {
      // A QualifiedOnly column is reached only with a qualifier; otherwise the name must equal
      // Name, DisplayName or SourceName.
      continue;
    }
    ++found;
    if (columns) columns->push_back(i);
    if (unhide && !refuseUnhide_) c.Hidden = false;
  }
  // Names given in the select list, when no column has the name.
  if (!star && qualifier.empty() && found == 0)
    for (size_t k = 0; k < projection_.size(); ++k)
      if (!projectionNames_[k].empty() && SameName(projectionNames_[k], name)) {
        const int32_t col = projection_[k];
        // A column already listed is not counted twice when several select items share the alias.
        if (columns && std::find(columns->begin(), columns->end(), col) != columns->end()) continue;
        const TQuandraFieldLink& c = columns_[static_cast<size_t>(col)];
        // A column whose own name matches was passed over above (it is QualifiedOnly), so an alias
        // equal to that name does not reach it here.
        if (SameName(c.Name, name) || SameName(c.DisplayName, name)) continue;
        ++found;
        if (columns) columns->push_back(col);
      }
  return found;
}

void TQuandraAO::GetFieldValue(TQuandraVariant& value, int32_t column) {
  if (column < 0 || column >= ColumnCount())
    QuandraRaiseFmt(QuandraErr::AOFieldValueBadColumn, QuandraMsg::SInvalidFieldNumber, {column, ColumnCount()});
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (opened_) {
    // Opened but off the kept rows (empty result or past the end): a NULL of the column's type.
    if (cur_ < 0 || cur_ >= RecordCount()) {
      value.Clear(FieldTypeToDataType(c.DataType));
      return;
    }
    value.Assign(rows_[static_cast<size_t>(cur_)][static_cast<size_t>(column)], true);
    return;
  }
  value.Clear(FieldTypeToDataType(c.DataType));
  if (c.Computed) {
    // In aggregate-only mode a non-aggregate expression, and every linked column below, reads as
    // NULL.
    if (aggregateOnly_ && !c.Aggregate) return;
    // A null result from Evaluate leaves the cleared NULL in place.
    if (TQuandraVariant* v = c.Expression->Evaluate(true)) value.Assign(*v, true);
    return;
  }
  if (aggregateOnly_) return;
  ReadSourceValue(value, c);
}

void TQuandraAO::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  if (!link.Owner) return;
  // Callers clear VALUE first, so while leftNull_ or rightNull_ is set for the owning input, that
  // input's columns read as NULL.
  if ((link.Owner == left_.get() && leftNull_) || (link.Owner == right_.get() && rightNull_)) return;
  link.Owner->GetFieldValue(value, link.SourceColumn);
}

// Returns the kept row's own cell when there is one, without copying; otherwise fills SCRATCH and
// returns it, so the result stays valid only while SCRATCH and rows_ are left alone.
const TQuandraVariant& TQuandraAO::ValueRef(int32_t column, TQuandraVariant& scratch) {
  if (column < 0 || column >= ColumnCount())
    QuandraRaiseFmt(QuandraErr::AOFieldValueBadColumn, QuandraMsg::SInvalidFieldNumber, {column, ColumnCount()});
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (opened_ && cur_ >= 0 && cur_ < RecordCount())
    return rows_[static_cast<size_t>(cur_)][static_cast<size_t>(column)];
  if (opened_ || c.Computed || aggregateOnly_) {
    GetFieldValue(scratch, column);
    return scratch;
  }
  return SourceValueRef(c, scratch);
}

// Here it always copies into SCRATCH.
const TQuandraVariant& TQuandraAO::SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) {
  scratch.Clear(FieldTypeToDataType(link.DataType));
  ReadSourceValue(scratch, link);
  return scratch;
}

// The base operator offers no stored column to read directly, and calls the answer stable.
bool TQuandraAO::StoredColumnRef(int32_t, TQuandraStoredColumn& ref) {
  ref.Stable = true;
  return false;
}

const TQuandraAO* TQuandraAO::KeptColumnRef(int32_t, int32_t&, bool& stable) {
  stable = true;
  return nullptr;
}

// Appends one link per child column, pointing at CHILD with SourceColumn as its index there.
// SourceName falls back to the child's Name, so the name a column had in the child still finds it
// after it is renamed.
void TQuandraAO::CopyChildColumns(TQuandraAO* child, bool hidden) {
  columns_.reserve(columns_.size() + static_cast<size_t>(child->ColumnCount()));
  for (int32_t i = 0; i < child->ColumnCount(); ++i) {
    const TQuandraFieldLink& s = child->columns_[static_cast<size_t>(i)];
    TQuandraFieldLink c;
    c.Name = s.Name;
    c.SourceName = s.SourceName.empty() ? s.Name : s.SourceName;
    c.DisplayName = s.DisplayName;
    c.TableName = s.TableName;
    c.TableAlias = s.TableAlias;
    c.DataType = s.DataType;
    c.SecondarySize = s.SecondarySize;
    c.Size = s.Size;
    c.CompressionAlgorithm = s.CompressionAlgorithm;
    c.CompressionMode = s.CompressionMode;
    c.BlobBlockSize = s.BlobBlockSize;
    c.Owner = child;
    c.SourceColumn = i;
    c.Hidden = hidden;
    c.Aggregate = s.Aggregate;
    c.QualifiedOnly = s.QualifiedOnly;
    columns_.push_back(std::move(c));
  }
}

void TQuandraAO::SetFilterExpression(std::unique_ptr<TQuandraExpression> expression) {
  filter_ = std::move(expression);
}

// Rows are counted from 1: a first row below 1 is taken as 1.
void TQuandraAO::SetTop(int64_t firstRow, int64_t rowLimit) {
  rowLimit_ = rowLimit;
  firstRow_ = firstRow < 1 ? 1 : firstRow;
}

void TQuandraAO::SetIntoTable(const TQuandraSQLTableContext& context, const std::string& tableName) {
  intoSet_ = true;
  intoContext_ = context;
  intoTable_ = tableName;
}

void TQuandraAO::SetSortOrder(std::vector<int32_t> columns, std::vector<bool> descending, std::vector<bool> noCase) {
  sortColumns_ = std::move(columns);
  sortDescending_ = std::move(descending);
  sortNoCase_ = std::move(noCase);
}

// ORDER BY n counts result columns from 1: with result columns {3, 5, 7}, n = 2 gives column 5; n
// outside 1 .. count raises.
int32_t TQuandraAO::GetOrderByColumn(int32_t n) const {
  const std::vector<int32_t> result = ResultColumns();
  if (n < 1 || n > static_cast<int32_t>(result.size()))
    QuandraRaiseFmt(QuandraErr::AOOrderByColumnOutOfRange, QuandraMsg::SInvalidOrderByColumn, {n});
  return result[static_cast<size_t>(n - 1)];
}

// The select list when one is set, else every visible column in column order.
std::vector<int32_t> TQuandraAO::ResultColumns() const {
  if (!projection_.empty()) return projection_;
  std::vector<int32_t> all;
  for (int32_t i = 0; i < ColumnCount(); ++i)
    if (!columns_[static_cast<size_t>(i)].Hidden) all.push_back(i);
  return all;
}

std::vector<std::string> TQuandraAO::ResultNames() const {
  std::vector<std::string> names;
  names.reserve(projection_.empty() ? columns_.size() : projection_.size());
  if (!projection_.empty()) {
    for (size_t k = 0; k < projection_.size(); ++k) {
      const TQuandraFieldLink& c = columns_[static_cast<size_t>(projection_[k])];
      // An empty projection name means the column's display name, or its name without one.
      names.push_back(!projectionNames_[k].empty() ? projectionNames_[k]
                                                   : (!c.DisplayName.empty() ? c.DisplayName : c.Name));
    }
  } else {
    for (int32_t col : ResultColumns()) {
      const TQuandraFieldLink& c = columns_[static_cast<size_t>(col)];
      names.push_back(!c.DisplayName.empty() ? c.DisplayName : c.Name);
    }
  }
  RequireUnique(names);
  return names;
}

// A name equal to an earlier one gets "_1", "_2" and so on until it is free: X, X, X becomes X,
// X_1, X_2.
void TQuandraAO::RequireUnique(std::vector<std::string>& names) const {
  for (size_t i = 1; i < names.size(); ++i) {
    auto taken = [&](const std::string& n) {
      for (size_t j = 0; j < i; ++j)
        if (SameName(names[j], n)) return true;
      return false;
    };
    if (!taken(names[i])) continue;
    const std::string base = names[i];
    for (int n = 1; taken(names[i]); ++n) names[i] = base + "_" + std::to_string(n);
  }
}

void TQuandraAO::SetSelectList(TQuandraFields* items, bool distinct) {
  projection_.clear();
  projectionNames_.clear();
  // No select list means a star: every column it finds is projected and made visible.
  if (!items || items->empty()) {
    std::vector<int32_t> all;
    FindFields("*", "", &all, true);
    for (int32_t col : all) {
      projection_.push_back(col);
      projectionNames_.emplace_back();
    }
  } else {
    int32_t exprNumber = 0;
    projection_.reserve(items->size());
    projectionNames_.reserve(items->size());
    std::vector<int32_t> found;
    for (TQuandraSelectListItem& item : *items) {
      if (item.Expression) {
        ++exprNumber;
        TQuandraFieldLink c;
        // Expression items are numbered among themselves: in "a, b+1, c*2" the unaliased ones are
        // Expr1 and Expr2. The expression is moved out of the item, so each item is taken once.
        c.Name = !item.Alias.empty() ? item.Alias : "Expr" + std::to_string(exprNumber);
        c.DisplayName = c.SourceName = c.Name;
        c.Expression = std::move(item.ExpressionObject);
        c.Expression->BindToOperator(this);
        c.DataType = c.Expression->GetDataType();
        c.Size = c.Expression->GetDataSize();
        c.SecondarySize = c.Expression->GetSecondarySize();
        c.Computed = true;
        c.Hidden = false;
        c.Aggregate = c.Expression->HasAggregate();
        hasComputed_ = true;
        if (c.Aggregate) hasAggregate_ = true;
        columns_.push_back(std::move(c));
        projection_.push_back(ColumnCount() - 1);
        projectionNames_.push_back(columns_.back().Name);
        continue;
      }
      found.clear();
      const std::string_view name = item.Star ? std::string_view("*") : std::string_view(item.FieldName);
      const int32_t count = FindFields(name, item.TableName, &found, true);
      const std::string written = item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName;
      // Every item must match a column; a named field must match exactly one.
      if (count == 0)
        QuandraRaiseFmt(QuandraErr::AOSetSelectListFieldNotFound, QuandraMsg::SCannotFindField, {written});
      if (!item.Star && count > 1)
        QuandraRaiseFmt(QuandraErr::ExprAmbiguousColumn, QuandraMsg::SAmbiguousFieldReference, {written});
      if (item.Star) {
        for (int32_t col : found) {
          projection_.push_back(col);
          projectionNames_.emplace_back();
        }
      } else {
        projection_.push_back(found[0]);
        const TQuandraFieldLink& c = columns_[static_cast<size_t>(found[0])];
        // A name the column shows as it is needs no copy.
        if (item.Alias.empty() && c.DisplayName.empty() && c.Name == item.FieldName)
          projectionNames_.emplace_back();
        else
          projectionNames_.push_back(!item.Alias.empty() ? item.Alias : item.FieldName);
      }
    }
  }
  distinct_ = distinct;
}

// Preparing always materialises the rows.
void TQuandraAO::Prepare(bool /*forResult*/) { Open(); }

void TQuandraAO::OpenInputs() {
  if (left_) left_->Open();
  if (right_) right_->Open();
}

// Computed columns never have a known size; linked ones ask their owner down to a table column.
bool TQuandraAO::ColumnSizeKnown(int32_t column) const {
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (c.Computed) return false;
  if (c.FromTable) return true;
  return c.Owner && c.Owner->ColumnSizeKnown(c.SourceColumn);
}

// Already opened: walks the kept rows. Otherwise rows pass as the inputs produce them, filtered
// only: no DISTINCT, TOP or sort is applied on this path.
void TQuandraAO::Stream(TQuandraRowCallback row) {
  if (opened_) {
    for (First(); !Eof(); Next()) row();
    return;
  }
  OpenInputs();
  if (!filter_) {
    // Nothing to test (the planner alone sets a filter): each row as it comes.
    Produce(row);
  } else {
    filter_->BindToOperator(this);
    Produce([&] {
      // A filter that is empty lets every row through.
      if (filter_ && !filter_->IsEmpty() && !filter_->EvaluateBoolean()) return;
      row();
    });
  }
  // Clears the null marks an input side may have been left with during production.
  leftNull_ = rightNull_ = false;
}

void TQuandraAO::Open() {
  // Opening twice keeps the first result; rows_ is not rebuilt.
  if (opened_) return;
  OpenInputs();
  if (filter_) filter_->BindToOperator(this);
  std::vector<TQuandraAORow> out;
  const int32_t width = ColumnCount();
  // DISTINCT drops a duplicate before it is kept; the first of equal rows
  // stays, as a stable sort would keep it.
  std::vector<int32_t> distinctColumns;
  // DISTINCT compares only the result columns, read into VALUES for each row.
  if (distinct_) distinctColumns = ResultColumns();
  THashSlots seen;
  std::vector<TQuandraVariant> values(distinctColumns.size());
  // TOP over a sort order keeps only the rows that can still be among the
  // first: the worst kept row is dropped as a better one comes (ties go by
  // input order, as the stable sort orders them).
  const int64_t wanted = !distinct_ && !sortColumns_.empty() ? RowsThroughTop() : -1;
  struct Ranked {
    TQuandraAORow Row;
    size_t Seq;
  };
  std::vector<Ranked> best;
  size_t seq = 0;
  // Orders rows as the final sort would, ties by input sequence; as a heap under this order, BEST
  // keeps its worst row at the front.
  auto before = [&](const Ranked& a, const Ranked& b) {
    const int c = CompareRows(a.Row.get(), b.Row.get());
    return c != 0 ? c < 0 : a.Seq < b.Seq;
  };
  // A table's stored columns come straight from its cursor (what
  // GetFieldValue comes to while rows flow, without its checks).
  auto read = [&](TQuandraVariant& value, int32_t col) {
    const TQuandraFieldLink& c = columns_[static_cast<size_t>(col)];
    if (baseTable_ && !c.Computed)
      ReadSourceValue(value, c);
    else
      GetFieldValue(value, col);
  };
  // One spare row buffer is reused: a refused row leaves it for the next, and a worst row dropped
  // from the heap becomes the next spare.
  TQuandraAORow spare;
  // The worst kept row's first sort value, when it is an integer.
  bool worstIsInteger = false;
  // Lets the first sort column be compared as plain integers, skipping the general comparison for
  // most refused rows.
  int64_t worstInteger = 0;
  // The vector<bool> flags are copied into byte vectors, read per column in the loop below.
  const std::vector<char> descending(sortDescending_.begin(), sortDescending_.end());
  const std::vector<char> noCase(sortNoCase_.begin(), sortNoCase_.end());
  Produce([&] {
    if (filter_ && !filter_->IsEmpty() && !filter_->EvaluateBoolean()) return;
    if (wanted >= 0) {
      // TOP 0 keeps nothing, so no row is read.
      if (wanted == 0) return;
      if (!spare) spare = NewRow(width);
      if (static_cast<int64_t>(best.size()) == wanted) {
        // Only the sort columns decide whether the row is kept, read one at
        // a time until one differs from the worst kept row's; most rows are
        // turned away by the first alone.
        const TQuandraVariant* worst = best.front().Row.get();
        int c = 0;
        for (size_t k = 0; k < sortColumns_.size() && c == 0; ++k) {
          const size_t col = static_cast<size_t>(sortColumns_[k]);
          read(spare[col], static_cast<int32_t>(col));
          int64_t x;
          // The integer path is taken only for the first sort column, when both the new value and
          // the worst's are plain integers.
          if (k == 0 && worstIsInteger && !spare[col].IsNull() && FastInteger(spare[col], x))
            c = x == worstInteger ? 0 : (x < worstInteger ? -1 : 1);
          else
            c = CompareForOrder(spare[col], worst[col], noCase[k]);
          if (descending[k]) c = -c;
        }
        // Not better than the worst kept row: a tie loses too, since the new row comes later in
        // input order. The sequence still moves on so later rows rank behind it.
        if (c >= 0) {
          ++seq;
          return;
        }
      }
      for (int32_t c = 0; c < width; ++c) GetFieldValue(spare[static_cast<size_t>(c)], c);
      best.push_back({std::move(spare), seq++});
      std::push_heap(best.begin(), best.end(), before);
      // One row too many: the worst is popped and its buffer kept as spare. Example: wanted 3,
      // heap full, a better row arrives, the heap grows to 4 and drops back to 3.
      if (static_cast<int64_t>(best.size()) > wanted) {
        std::pop_heap(best.begin(), best.end(), before);
        spare = std::move(best.back().Row);
        best.pop_back();
      }
      // The cached first sort value of the worst row is refreshed whenever the heap is full.
      if (static_cast<int64_t>(best.size()) == wanted) {
        const TQuandraVariant& w = best.front().Row[static_cast<size_t>(sortColumns_[0])];
        worstIsInteger = !w.IsNull() && PlainInteger(w, worstInteger);
      }
      return;
    }
    if (distinct_) {
      for (size_t k = 0; k < distinctColumns.size(); ++k) read(values[k], distinctColumns[k]);
      const TRowKey key = KeyOf(values.data(), values.size());
      // Rows with equal hash keys are compared column by column, so a hash collision does not drop
      // a distinct row.
      const int64_t found = seen.Find(key, [&](int64_t entry) {
        const TQuandraAORow& kept = out[static_cast<size_t>(entry)];
        for (size_t k = 0; k < distinctColumns.size(); ++k)
          if (!SameValue(kept[static_cast<size_t>(distinctColumns[k])], values[k])) return false;
        return true;
      });
      if (found >= 0) return;
      // The slot holds the row's index in OUT, which is where it is pushed just below.
      seen.Add(key, static_cast<int64_t>(out.size()));
    }
    TQuandraAORow row = NewRow(width);
    for (int32_t c = 0; c < width; ++c) GetFieldValue(row[static_cast<size_t>(c)], c);
    out.push_back(std::move(row));
  });
  if (wanted >= 0) {
    // Sorting the heap leaves the best row first; those rows are the only ones in OUT on this
    // path.
    std::sort_heap(best.begin(), best.end(), before);
    for (Ranked& r : best) out.push_back(std::move(r.Row));
  }
  SortAndLimit(out);
  rows_ = std::move(out);
  // The cursor starts on the first kept row; GetFieldValue and ValueRef now read from rows_.
  cur_ = 0;
  opened_ = true;
  leftNull_ = rightNull_ = false;
}
