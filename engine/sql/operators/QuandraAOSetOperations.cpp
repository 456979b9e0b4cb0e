/*
 * Runs UNION, INTERSECT and EXCEPT over two child operators. The constructor pairs left and right
 * columns by a BY list, by matching names or by position, finds each pair's common type and builds
 * result columns named after the left side. It records the paired input positions in leftPairs_
 * and rightPairs_. Produce streams both sides for UNION, dropping repeats through a hash of rows
 * already given when DISTINCT has no filter. For INTERSECT and EXCEPT it indexes every right row
 * by hash, then probes with each left row. ReadSourceValue reads from the side that readingLeft_
 * marks, so Produce flips that flag between sides.
 */
#include "engine/sql/operators/QuandraAOSetOperations.h"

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
// Set operations

TQuandraAOUnion::TQuandraAOUnion(std::unique_ptr<TQuandraAO> left, std::unique_ptr<TQuandraAO> right,
                                 TQuandraSetOperation operation, bool corresponding, bool distinct,
                                 const std::vector<std::string>* byNames)
    : operation_(operation) {
  left_ = std::move(left);
  right_ = std::move(right);
  // lc and rc hold column indexes within each input; the pairs built below index into these lists,
  // not into the inputs' columns directly.
  const std::vector<int32_t> lc = left_->ResultColumns(), rc = right_->ResultColumns();
  const std::vector<std::string> ln = left_->ResultNames(), rn = right_->ResultNames();
  // Returns the first right-side name that matches, or -1 when none does.
  auto findRight = [&](const std::string& name) -> int32_t {
    for (size_t j = 0; j < rn.size(); ++j)
      if (SameName(rn[j], name)) return static_cast<int32_t>(j);
    return -1;
  };
  std::vector<std::pair<int32_t, int32_t>> pairs;  // positions in lc / rc
  if (byNames) {
    // A BY list that is given but empty is an error, while a null list falls through to
    // CORRESPONDING or positional pairing.
    if (byNames->empty()) QuandraRaiseFmt(QuandraErr::SetOpByListEmpty, QuandraMsg::SEmptyFieldList, {0});
    for (const std::string& name : *byNames) {
      int32_t l = -1;
      // A repeated left name keeps its last match, since l is overwritten without stopping; a name
      // missing from either side adds no pair.
      for (size_t i = 0; i < ln.size(); ++i)
        if (SameName(ln[i], name)) l = static_cast<int32_t>(i);
      const int32_t r = findRight(name);
      if (l >= 0 && r >= 0) pairs.emplace_back(l, r);
    }
  } else if (corresponding) {
    // CORRESPONDING without BY pairs each left column with the first right column of the same
    // name, in left column order.
    for (size_t i = 0; i < ln.size(); ++i)
      if (int32_t r = findRight(ln[i]); r >= 0) pairs.emplace_back(static_cast<int32_t>(i), r);
  } else {
    // Columns pair by position, and both sides must have the same number.
    if (lc.size() != rc.size())
      QuandraRaiseFmt(QuandraErr::SetOpColumnCountsDiffer, QuandraMsg::SListsLengthDiffer,
                      {static_cast<int32_t>(lc.size()), static_cast<int32_t>(rc.size())});
    for (size_t i = 0; i < lc.size(); ++i) pairs.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(i));
  }
  // Reached when a BY list or CORRESPONDING matched no name on both sides.
  if (pairs.empty()) QuandraRaiseFmt(QuandraErr::SetOpNoPairedColumns, QuandraMsg::SEmptyFieldList, {0});
  for (auto [l, r] : pairs) {
    const TQuandraFieldLink& a = left_->Column(lc[static_cast<size_t>(l)]);
    const TQuandraFieldLink& b = right_->Column(rc[static_cast<size_t>(r)]);
    TQuandraFieldType type = a.DataType;
    // Only differing types go through CommonFieldType on the plain types; a pair with no common
    // type raises an error naming both columns.
    if (a.DataType != b.DataType) {
      type = CommonFieldType(PlainType(a.DataType), PlainType(b.DataType));
      if (type == TQuandraFieldType::Unknown)
        QuandraRaiseFmt(QuandraErr::SetOpNoCommonType, QuandraMsg::SNoCommonType,
                        {ln[static_cast<size_t>(l)], rn[static_cast<size_t>(r)]});
    }
    TQuandraFieldLink c;
    // Name and table identity come from the left side, and size and blob block size take the
    // larger of the two so values from either side fit.
    c.Name = c.DisplayName = c.SourceName = ln[static_cast<size_t>(l)];
    c.TableName = a.TableName;
    c.TableAlias = a.TableAlias;
    c.DataType = type;
    c.Size = std::max(a.Size, b.Size);
    c.CompressionAlgorithm = a.CompressionAlgorithm;
    c.CompressionMode = a.CompressionMode;
    c.BlobBlockSize = std::max(a.BlobBlockSize, b.BlobBlockSize);
    c.Hidden = false;
    // Owner and SourceColumn point at the left input even though a value may come from either
    // side; ReadSourceValue picks the side when it reads.
    c.Owner = left_.get();
    c.SourceColumn = lc[static_cast<size_t>(l)];
    columns_.push_back(std::move(c));
    leftPairs_.push_back(lc[static_cast<size_t>(l)]);
    rightPairs_.push_back(rc[static_cast<size_t>(r)]);
  }
  distinct_ = distinct;
}

namespace {

// A side's value in its result column's type: rows are told apart, sorted
// and shown as the values they are in that column.
void ToColumnType(TQuandraVariant& value, const TQuandraFieldLink& column) {
  // NULL is left as it is, and a column type that maps to no data type leaves the value
  // unconverted.
  const TQuandraDataType type = FieldTypeToDataType(column.DataType);
  if (!value.IsNull() && value.DataType() != type && type != TQuandraDataType::Unknown) value.ConvertTo(type);
}

}  // namespace

void TQuandraAOUnion::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  // The result column's index is recovered from the link's address, so LINK must be an element of
  // this operator's columns_; that index selects the paired input column.
  const size_t k = static_cast<size_t>(&link - columns_.data());
  if (readingLeft_)
    left_->GetFieldValue(value, leftPairs_[k]);
  else
    right_->GetFieldValue(value, rightPairs_[k]);
  ToColumnType(value, link);
}

void TQuandraAOUnion::OpenInputs() {
  // Produce for INTERSECT and EXCEPT steps the right input with First/Next and sets its cur_
  // directly, so that side is opened whether or not it can stream.
  if (operation_ != TQuandraSetOperation::Union || !right_->CanStream()) right_->Open();
  if (!left_->CanStream()) left_->Open();
}

bool TQuandraAOUnion::ColumnSizeKnown(int32_t column) const {
  const size_t k = static_cast<size_t>(column);
  const TQuandraFieldLink& a = left_->columns_[static_cast<size_t>(leftPairs_[k])];
  const TQuandraFieldLink& b = right_->columns_[static_cast<size_t>(rightPairs_[k])];
  // A size counts as known only when both paired columns share a plain type and each input knows
  // its own size.
  return PlainType(a.DataType) == PlainType(b.DataType) && left_->ColumnSizeKnown(leftPairs_[k]) &&
         right_->ColumnSizeKnown(rightPairs_[k]);
}

void TQuandraAOUnion::Produce(TQuandraRowCallback emit) {
  readingLeft_ = true;
  if (operation_ == TQuandraSetOperation::Union && distinct_ && !filter_) {
    // A row equal to one already given is dropped here, its values read
    // straight from its input; the rows that pass are few, and the keeping
    // above finds no duplicate among them.
    const size_t n = leftPairs_.size();
    // given holds a copy of each emitted row so later rows can be compared with it, and seen maps
    // row hashes to indexes in given.
    std::vector<TQuandraAORow> given;
    THashSlots seen;
    std::vector<TQuandraVariant> values(n);
    auto side = [&](TQuandraAO* input, const std::vector<int32_t>& pairs) {
      auto give = [&] {
        const TRowKey key = KeyOf(values.data(), n);
        // Rows with equal hashes are compared value by value with SameValue; found is the matching
        // entry's index, or negative when no row matched.
        const int64_t found = seen.Find(key, [&](int64_t entry) {
          const TQuandraAORow& row = given[static_cast<size_t>(entry)];
          for (size_t k = 0; k < n; ++k)
            if (!SameValue(row[k], values[k])) return false;
          return true;
        });
        if (found >= 0) return;
        seen.Add(key, static_cast<int64_t>(given.size()));
        TQuandraAORow row = NewRow(static_cast<int32_t>(n));
        // The values are copied into a new row because values is overwritten by the next input
        // row.
        for (size_t k = 0; k < n; ++k) row[k].Assign(values[k], true);
        given.push_back(std::move(row));
        emit();
      };
      // A flowing table's stored columns come straight from its cursor (what
      // GetFieldValue comes to, without its checks on every row).
      std::vector<const TQuandraFieldLink*> direct;
      // The direct path is taken only for a base-table input that is not opened, and a single
      // computed paired column clears the list so every value goes through GetFieldValue.
      if (input->IsBaseTable() && !input->Opened())
        for (int32_t c : pairs) {
          const TQuandraFieldLink& link = input->columns_[static_cast<size_t>(c)];
          if (link.Computed) {
            direct.clear();
            break;
          }
          direct.push_back(&link);
        }
      if (!direct.empty()) {
        input->Stream([&] {
          for (size_t k = 0; k < n; ++k) {
            input->ReadSourceValue(values[k], *direct[k]);
            ToColumnType(values[k], columns_[k]);
          }
          give();
        });
      } else {
        input->Stream([&] {
          for (size_t k = 0; k < n; ++k) {
            input->GetFieldValue(values[k], pairs[k]);
            ToColumnType(values[k], columns_[k]);
          }
          give();
        });
      }
    };
    // The left side is given first, so a right row equal to a left row is the one dropped;
    // readingLeft_ follows the side being streamed and is reset afterwards.
    side(left_.get(), leftPairs_);
    readingLeft_ = false;
    side(right_.get(), rightPairs_);
    readingLeft_ = true;
    return;
  }
  if (operation_ == TQuandraSetOperation::Union) {
    // Otherwise every row of both sides is emitted as it arrives, with readingLeft_ switched so
    // ReadSourceValue reads the right input during the second stream.
    left_->Stream(emit);
    readingLeft_ = false;
    right_->Stream(emit);
    readingLeft_ = true;
    return;
  }
  // Rows compare by every paired value in its result column's type, NULL
  // equal to NULL.
  std::unordered_multimap<uint64_t, int64_t> index;
  std::vector<TQuandraVariant> converted(rightPairs_.size());
  // The right side's current value of pair K, in the column's type.
  auto rightValue = [&](size_t k) -> const TQuandraVariant& {
    const TQuandraVariant& kept = right_->KeptValue(rightPairs_[k]);
    // A NULL value, or one already in the column's type, comes straight from the kept row;
    // anything else is converted in converted[k], which the next call for the same K overwrites.
    if (kept.IsNull() || kept.DataType() == FieldTypeToDataType(columns_[k].DataType)) return kept;
    converted[k].Assign(kept, true);
    ToColumnType(converted[k], columns_[k]);
    return converted[k];
  };
  for (right_->First(); !right_->Eof(); right_->Next()) {
    uint64_t key = 0;
    // Hashes fold in pair order, so a left row must build its key the same way, as the loop below
    // does, to land on the same bucket.
    for (size_t k = 0; k < rightPairs_.size(); ++k) key = key * 1000003u ^ HashValue(rightValue(k));
    index.emplace(key, right_->cur_);
  }
  std::vector<TQuandraVariant> values(leftPairs_.size());
  left_->Stream([&] {
    uint64_t key = 0;
    for (size_t k = 0; k < leftPairs_.size(); ++k) {
      left_->GetFieldValue(values[k], leftPairs_[k]);
      ToColumnType(values[k], columns_[k]);
      key = key * 1000003u ^ HashValue(values[k]);
    }
    bool found = false;
    auto range = index.equal_range(key);
    // Each candidate sharing the hash repositions the right input through cur_ and is compared
    // pair by pair, case-sensitively; the first full match ends the search.
    for (auto it = range.first; it != range.second && !found; ++it) {
      right_->cur_ = it->second;
      bool equal = true;
      for (size_t k = 0; k < leftPairs_.size() && equal; ++k)
        equal = CompareForOrder(values[k], rightValue(k), false) == 0;
      found = equal;
    }
    // INTERSECT emits a left row that found a match and EXCEPT one that did not; repeated left
    // rows are emitted each time they occur.
    if (found == (operation_ == TQuandraSetOperation::Intersect)) emit();
  });
}
