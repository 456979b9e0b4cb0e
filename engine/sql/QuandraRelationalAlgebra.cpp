#include "engine/sql/QuandraRelationalAlgebra.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include "classlib/SysUtils.h"
#include "classlib/Text.h"
#include "engine/sql/QuandraSQLDML.h"
#include "engine/common/QuandraArrays.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

namespace {

// Called for every column a name is looked for among: kept in line, so that
// names of other lengths cost no call.
[[gnu::always_inline]] inline bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && classlib::SameText(a, b);
}

bool IsBinary(const TQuandraVariant& v) {
  return v.IsBLOB() || v.DataType() == TQuandraDataType::Bytes || v.DataType() == TQuandraDataType::VarBytes;
}

// An integer value read straight from its bytes (the general accessors
// convert through a block); false for other types.
bool PlainInteger(const TQuandraVariant& v, int64_t& out) {
  const void* p = v.Data();
  const int32_t n = v.DataSize();
  switch (v.DataType()) {
    case TQuandraDataType::ShortInt: if (n < 1) return false; out = *static_cast<const int8_t*>(p); return true;
    case TQuandraDataType::Byte: if (n < 1) return false; out = *static_cast<const uint8_t*>(p); return true;
    case TQuandraDataType::SmallInt: {
      int16_t x;
      if (n < 2) return false;
      std::memcpy(&x, p, 2);
      out = x;
      return true;
    }
    case TQuandraDataType::Word: {
      uint16_t x;
      if (n < 2) return false;
      std::memcpy(&x, p, 2);
      out = x;
      return true;
    }
    case TQuandraDataType::Integer: {
      int32_t x;
      if (n < 4) return false;
      std::memcpy(&x, p, 4);
      out = x;
      return true;
    }
    case TQuandraDataType::Cardinal: {
      uint32_t x;
      if (n < 4) return false;
      std::memcpy(&x, p, 4);
      out = x;
      return true;
    }
    case TQuandraDataType::LargeInt: {
      if (n < 8) return false;
      std::memcpy(&out, p, 8);
      return true;
    }
    default: return false;
  }
}

// A 32- or 64-bit integer (the usual column types), in line.
[[gnu::always_inline]] inline bool WideInteger(const TQuandraVariant& v, int64_t& out) {
  if (v.DataType() == TQuandraDataType::Integer && v.DataSize() >= 4) {
    int32_t x;
    std::memcpy(&x, v.Data(), 4);
    out = x;
    return true;
  }
  if (v.DataType() == TQuandraDataType::LargeInt && v.DataSize() >= 8) {
    std::memcpy(&out, v.Data(), 8);
    return true;
  }
  return false;
}

// PlainInteger with the usual column types in line.
[[gnu::always_inline]] inline bool FastInteger(const TQuandraVariant& v, int64_t& out) {
  return WideInteger(v, out) || PlainInteger(v, out);
}

// -1, 0, +1; NULL first and equal to NULL. BLOB and byte values compare by
// their bytes.
int CompareValuesForOrder(const TQuandraVariant& a, const TQuandraVariant& b, bool noCase) {
  const bool an = a.IsNull(), bn = b.IsNull();
  if (an || bn) return an == bn ? 0 : (an ? -1 : 1);
  if (int64_t x, y; PlainInteger(a, x) && PlainInteger(b, y)) return x == y ? 0 : (x < y ? -1 : 1);
  if (IsBinary(a) || IsBinary(b)) {
    const int32_t n = std::min(a.DataSize(), b.DataSize());
    const int c = n > 0 ? std::memcmp(a.Data(), b.Data(), static_cast<size_t>(n)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.DataSize() == b.DataSize() ? 0 : (a.DataSize() < b.DataSize() ? -1 : 1);
  }
  switch (a.Compare(b, false, noCase, false)) {
    case 0: return 0;
    case 1: return -1;
    default: return 1;
  }
}

// CompareValuesForOrder with two 32- or 64-bit integers (what sorts mostly
// compare) in line.
[[gnu::always_inline]] inline int CompareForOrder(const TQuandraVariant& a, const TQuandraVariant& b, bool noCase) {
  if (int64_t x, y; !a.IsNull() && !b.IsNull() && WideInteger(a, x) && WideInteger(b, y))
    return x == y ? 0 : (x < y ? -1 : 1);
  return CompareValuesForOrder(a, b, noCase);
}

uint64_t MixHash(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

// An integer hashes as the double it equals, so that 1 and 1.0 meet.
uint64_t HashInteger(int64_t i) {
  const double d = static_cast<double>(i);
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return MixHash(bits);
}

// A hash under which values that compare equal meet (the exact compare
// decides); numbers hash by their double value so 1 and 1.0 meet.
uint64_t HashValue(const TQuandraVariant& v) {
  if (v.IsNull()) return 0x9e3779b97f4a7c15ull;
  if (int64_t i; PlainInteger(v, i)) return HashInteger(i);
  if (v.IsNumeric() || v.IsDateTime() || v.DataType() == TQuandraDataType::Boolean) {
    double d = v.IsDateTime() ? static_cast<double>(v.GetAsDateTime()) : v.GetAsDouble();
    if (d == 0) d = 0;  // -0 and 0 meet
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return MixHash(bits);
  }
  if (v.IsText() && v.IsWideText()) return std::hash<std::string>{}(v.GetAsString());
  const char* data = static_cast<const char*>(v.Data());
  int32_t size = v.DataSize();
  // Texts hash without their terminating zeros.
  if (v.IsText())
    while (size > 0 && data[size - 1] == 0) --size;
  return std::hash<std::string_view>{}(std::string_view(data, static_cast<size_t>(std::max(size, 0))));
}

// Whether two values are the same row value for DISTINCT, grouping and set
// operations: CompareForOrder's equality, integers compared at once.
bool SameValue(const TQuandraVariant& a, const TQuandraVariant& b) {
  const bool an = a.IsNull(), bn = b.IsNull();
  if (an || bn) return an == bn;
  if (int64_t x, y; FastInteger(a, x) && FastInteger(b, y)) return x == y;
  return CompareValuesForOrder(a, b, false) == 0;
}

// What a row is found by: the hash of its values, and its value when it is a
// single integer (most keys are), so that such probes compare no values.
struct TRowKey {
  uint64_t Hash = 0;
  bool IsInteger = false;
  int64_t Integer = 0;
};

// Called for every row: kept in line.
[[gnu::always_inline]] inline TRowKey KeyOf(const TQuandraVariant* values, size_t count) {
  TRowKey key;
  if (count == 1 && !values[0].IsNull() && FastInteger(values[0], key.Integer)) {
    key.IsInteger = true;
    key.Hash = HashInteger(key.Integer);
    return key;
  }
  for (size_t k = 0; k < count; ++k) key.Hash = key.Hash * 1000003u ^ HashValue(values[k]);
  return key;
}

// Entry numbers by row key, open addressing (the caller keeps the entries and
// tells whether one matches); grows at half full. A slot is 16 bytes, so that
// a table of a few thousand keys stays in the first-level cache: a single
// integer key is kept as itself (its hash is made again when the table grows
// or a key of another kind probes it), any other key as its hash.
class THashSlots {
 public:
  THashSlots() : slots_(64) {}
  // The first entry stored under KEY that SAME accepts, or -1. Two single
  // integers are compared here.
  template <class Same>
  int64_t Find(const TRowKey& key, Same&& same) const {
    const size_t mask = slots_.size() - 1;
    size_t at = Start(key.Hash) & mask;
    if (key.IsInteger) {
      for (int64_t tagged; (tagged = slots_[at].Tagged) >= 0; at = (at + 1) & mask) {
        const uint64_t word = slots_[at].Word;
        if ((tagged & kInteger) != 0) {
          if (word == static_cast<uint64_t>(key.Integer)) return tagged & ~kInteger;
        } else if (word == key.Hash && same(tagged)) {
          return tagged;  // another kind of value equal to the integer (1.0 and 1)
        }
      }
      return -1;
    }
    for (int64_t tagged; (tagged = slots_[at].Tagged) >= 0; at = (at + 1) & mask) {
      const int64_t entry = tagged & ~kInteger;
      if (HashOf(slots_[at]) == key.Hash && same(entry)) return entry;
    }
    return -1;
  }
  void Add(const TRowKey& key, int64_t entry) {
    if ((count_ + 1) * 2 > slots_.size()) {
      std::vector<Slot> old(slots_.size() * 2);
      old.swap(slots_);
      for (const Slot& s : old)
        if (s.Tagged >= 0) Place(s);
    }
    Place({key.IsInteger ? static_cast<uint64_t>(key.Integer) : key.Hash, key.IsInteger ? entry | kInteger : entry});
    ++count_;
  }

 private:
  // Entries are row or group numbers, far below this bit.
  static constexpr int64_t kInteger = int64_t{1} << 62;
  struct Slot {
    uint64_t Word = 0;    // the integer key, or the key's hash
    int64_t Tagged = -1;  // the entry, with kInteger for an integer key; -1 when free
  };
  static uint64_t HashOf(const Slot& s) {
    return (s.Tagged & kInteger) != 0 ? HashInteger(static_cast<int64_t>(s.Word)) : s.Word;
  }
  static size_t Start(uint64_t hash) { return static_cast<size_t>(hash ^ (hash >> 29)); }
  void Place(const Slot& s) {
    const size_t mask = slots_.size() - 1;
    size_t at = Start(HashOf(s)) & mask;
    while (slots_[at].Tagged >= 0) at = (at + 1) & mask;
    slots_[at] = s;
  }
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The probed rows of a join by the hash of their keys, each hash's rows in the
// order they were added. A bucket holds its first row; each row's entry its
// key when the keys are one integer each, the high half of its hash and the
// next row of the same bucket (rows of other hashes may share it: First and
// Next pass those whose half differs; the caller compares the keys). 16
// bytes an entry and 4 a bucket, so that look-ups stay in the nearest cache
// while the driving rows stream past.
class TJoinIndex {
 public:
  explicit TJoinIndex(int64_t rows) {
    // Row numbers are kept in 32 bits: more kept rows than that cannot be
    // in memory anyway.
    if (rows >= int64_t(INT32_MAX)) QuandraRaiseFmt(30015, QuandraMsg::SGetMemError, {std::string("join index")});
    size_t n = 16;
    while (n < static_cast<size_t>(std::max<int64_t>(rows, 0))) n *= 2;
    heads_.assign(n, -1);
    tails_.assign(n, -1);
    entries_.reserve(static_cast<size_t>(std::max<int64_t>(rows, 0)));
  }
  // ROW (rows come in increasing order, each once) comes after every row
  // added before it; KEY is kept for IntegerKey.
  void Add(uint64_t hash, int64_t row, int64_t key) {
    if (entries_.size() <= static_cast<size_t>(row)) entries_.resize(static_cast<size_t>(row) + 1);
    lowest_ = added_ == 0 ? key : std::min(lowest_, key);
    highest_ = added_ == 0 ? key : std::max(highest_, key);
    ++added_;
    const auto at = static_cast<int32_t>(row);
    entries_[static_cast<size_t>(row)] = Entry{key, HighHalf(hash), -1};
    const size_t b = BucketOf(hash);
    if (heads_[b] < 0)
      heads_[b] = at;
    else
      entries_[static_cast<size_t>(tails_[b])].Next = at;
    tails_[b] = at;
  }
  // The first row of HASH, then Next of it; -1 after the last.
  int64_t First(uint64_t hash) const { return Skip(heads_[BucketOf(hash)], HighHalf(hash)); }
  int64_t Next(int64_t row) const {
    const Entry& e = entries_[static_cast<size_t>(row)];
    return Skip(e.Next, e.Hash);
  }
  // The key Add kept for ROW.
  int64_t IntegerKey(int64_t row) const { return entries_[static_cast<size_t>(row)].Key; }
  // After the last Add, when every key given was the row's one integer key:
  // a table of rows by key, from the lowest key to the highest, made when
  // no key is given twice and the keys are dense (a key column of the
  // probed table, usually), so that a driving integer key finds its only
  // row in one read. False, with nothing made, otherwise.
  bool MakeDirect() {
    if (added_ == 0) return false;
    const uint64_t span = uint64_t(highest_) - uint64_t(lowest_);
    if (span >= uint64_t(added_) * 4 + 64) return false;
    direct_.assign(static_cast<size_t>(span) + 1, -1);
    for (const int32_t head : heads_)
      for (int32_t row = head; row >= 0; row = entries_[static_cast<size_t>(row)].Next) {
        int32_t& at = direct_[static_cast<size_t>(uint64_t(IntegerKey(row)) - uint64_t(lowest_))];
        if (at >= 0) {
          direct_.clear();
          return false;
        }
        at = row;
      }
    return true;
  }
  // The row whose key is KEY in the table MakeDirect made; -1 when none.
  int64_t Direct(int64_t key) const {
    const uint64_t at = uint64_t(key) - uint64_t(lowest_);
    return at < direct_.size() ? direct_[static_cast<size_t>(at)] : -1;
  }

 private:
  struct Entry {
    int64_t Key = 0;
    uint32_t Hash = 0;  // the high half: the bucket is told by the low bits
    int32_t Next = -1;
  };
  static uint32_t HighHalf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
  size_t BucketOf(uint64_t hash) const { return static_cast<size_t>(hash ^ (hash >> 29)) & (heads_.size() - 1); }
  int64_t Skip(int64_t row, uint32_t half) const {
    for (; row >= 0; row = entries_[static_cast<size_t>(row)].Next)
      if (entries_[static_cast<size_t>(row)].Hash == half) return row;
    return -1;
  }
  std::vector<int32_t> heads_;
  std::vector<int32_t> tails_;  // only while rows are added
  std::vector<Entry> entries_;
  int64_t added_ = 0, lowest_ = 0, highest_ = 0;
  std::vector<int32_t> direct_;
};

// HashValue, with an integer (the usual key) hashed in line.
[[gnu::always_inline]] inline uint64_t KeyHash(const TQuandraVariant& v) {
  if (int64_t i; !v.IsNull() && FastInteger(v, i)) return HashInteger(i);
  return HashValue(v);
}

// Records of WIDTH items of T that never move, in blocks: 16 records, then
// each block twice the last up to 1,024. No allocation per record, and a
// handful of records takes a small block.
template <class T>
class TBlockStore {
 public:
  explicit TBlockStore(size_t width) : width_(std::max<size_t>(width, 1)) {}
  size_t Size() const { return size_; }
  // A new record's first item.
  T* Add() {
    if (used_ == blockSize_) {
      blockSize_ = blocks_.empty() ? kFirst : std::min(blockSize_ * 2, kLargest);
      blocks_.push_back(std::make_unique<T[]>(blockSize_ * width_));
      used_ = 0;
    }
    ++size_;
    return &blocks_.back()[width_ * used_++];
  }
  T* At(size_t n) const {
    // The growing blocks hold kGrowing records, the first kFirst.
    if (n < kGrowing) {
      const size_t x = n + kFirst;
      const size_t block = static_cast<size_t>(std::bit_width(x)) - std::bit_width(kFirst);
      return &blocks_[block][width_ * (x - (kFirst << block))];
    }
    const size_t m = n - kGrowing;
    return &blocks_[kGrowingBlocks + m / kLargest][width_ * (m % kLargest)];
  }

 private:
  static constexpr size_t kFirst = 16, kLargest = 1024;
  static constexpr size_t kGrowingBlocks = 7;                // 16 ... 1,024
  static constexpr size_t kGrowing = kLargest * 2 - kFirst;  // records in them
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t width_, size_ = 0, used_ = 0, blockSize_ = 0;
};

// The result writer's copy of a kept column: at most this many bytes, and
// the state of each row's slot.
constexpr size_t kPackedLimit = size_t{1} << 20;
constexpr uint8_t kPackUnset = 0, kPackNull = 1, kPackValue = 2;

TQuandraAORow NewRow(int32_t width) { return TQuandraAORow(new TQuandraVariant[static_cast<size_t>(std::max(width, 1))]); }

TQuandraFieldType PlainType(TQuandraFieldType t) {
  switch (t) {
    case TQuandraFieldType::AutoInc: return TQuandraFieldType::Integer;
    case TQuandraFieldType::AutoIncShortInt: return TQuandraFieldType::ShortInt;
    case TQuandraFieldType::AutoIncSmallInt: return TQuandraFieldType::SmallInt;
    case TQuandraFieldType::AutoIncInteger: return TQuandraFieldType::Integer;
    case TQuandraFieldType::AutoIncLargeInt: return TQuandraFieldType::LargeInt;
    case TQuandraFieldType::AutoIncByte: return TQuandraFieldType::Byte;
    case TQuandraFieldType::AutoIncWord: return TQuandraFieldType::Word;
    case TQuandraFieldType::AutoIncCardinal: return TQuandraFieldType::Cardinal;
    default: return t;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Operator base

TQuandraAO::TQuandraAO() = default;
TQuandraAO::~TQuandraAO() = default;

TQuandraFieldLink& TQuandraAO::Column(int32_t n) {
  CheckColumn(n, 10376);
  return columns_[static_cast<size_t>(n)];
}

void TQuandraAO::CheckColumn(int32_t column, int32_t code) const {
  if (column < 0 || column >= ColumnCount())
    QuandraRaiseFmt(code, QuandraMsg::SInvalidFieldNumber, {column, ColumnCount()});
}

int32_t TQuandraAO::InputCount() const { return right_ ? 2 : (left_ ? 1 : 0); }

TQuandraExprOperator* TQuandraAO::Input(int32_t index) const {
  return index == 0 ? left_.get() : (index == 1 ? right_.get() : nullptr);
}

TQuandraFieldType TQuandraAO::GetColumnDataType(int32_t column) {
  CheckColumn(column, 10376);
  return columns_[static_cast<size_t>(column)].DataType;
}

int32_t TQuandraAO::GetColumnSize(int32_t column) {
  CheckColumn(column, 10377);
  return columns_[static_cast<size_t>(column)].Size;
}

int32_t TQuandraAO::FindColumns(std::string_view name, std::string_view qualifier, bool unhide,
                                std::vector<int32_t>* columns) {
  return FindFields(name, qualifier, columns, unhide);
}

int32_t TQuandraAO::FindFields(std::string_view name, std::string_view qualifier, std::vector<int32_t>* columns,
                               bool unhide) {
  int32_t found = 0;
  const bool star = name == "*";
  for (int32_t i = 0; i < ColumnCount(); ++i) {
    TQuandraFieldLink& c = columns_[static_cast<size_t>(i)];
    if (!qualifier.empty() && !SameName(c.TableName, qualifier) && !SameName(c.TableAlias, qualifier)) continue;
    if (star) {
      // A star takes the inputs' columns, and its own computed ones only
      // without a qualifier.
      if (c.Computed && !qualifier.empty()) continue;
      if (c.Computed && !c.Hidden) continue;
    } else if (!SameName(c.Name, name) && !SameName(c.DisplayName, name) && !SameName(c.SourceName, name)) {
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
        if (columns && std::find(columns->begin(), columns->end(), col) != columns->end()) continue;
        const TQuandraFieldLink& c = columns_[static_cast<size_t>(col)];
        if (SameName(c.Name, name) || SameName(c.DisplayName, name)) continue;
        ++found;
        if (columns) columns->push_back(col);
      }
  return found;
}

void TQuandraAO::GetFieldValue(TQuandraVariant& value, int32_t column) {
  if (column < 0 || column >= ColumnCount())
    QuandraRaiseFmt(10307, QuandraMsg::SInvalidFieldNumber, {column, ColumnCount()});
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (opened_) {
    if (cur_ < 0 || cur_ >= RecordCount()) {
      value.Clear(FieldTypeToDataType(c.DataType));
      return;
    }
    value.Assign(rows_[static_cast<size_t>(cur_)][static_cast<size_t>(column)], true);
    return;
  }
  value.Clear(FieldTypeToDataType(c.DataType));
  if (c.Computed) {
    if (aggregateOnly_ && !c.Aggregate) return;
    if (TQuandraVariant* v = c.Expression->Evaluate(true)) value.Assign(*v, true);
    return;
  }
  if (aggregateOnly_) return;
  ReadSourceValue(value, c);
}

void TQuandraAO::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  if (!link.Owner) return;
  if ((link.Owner == left_.get() && leftNull_) || (link.Owner == right_.get() && rightNull_)) return;
  link.Owner->GetFieldValue(value, link.SourceColumn);
}

const TQuandraVariant& TQuandraAO::ValueRef(int32_t column, TQuandraVariant& scratch) {
  if (column < 0 || column >= ColumnCount())
    QuandraRaiseFmt(10307, QuandraMsg::SInvalidFieldNumber, {column, ColumnCount()});
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (opened_ && cur_ >= 0 && cur_ < RecordCount())
    return rows_[static_cast<size_t>(cur_)][static_cast<size_t>(column)];
  if (opened_ || c.Computed || aggregateOnly_) {
    GetFieldValue(scratch, column);
    return scratch;
  }
  return SourceValueRef(c, scratch);
}

const TQuandraVariant& TQuandraAO::SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) {
  scratch.Clear(FieldTypeToDataType(link.DataType));
  ReadSourceValue(scratch, link);
  return scratch;
}

bool TQuandraAO::StoredColumnRef(int32_t, TQuandraStoredColumn& ref) {
  ref.Stable = true;
  return false;
}

const TQuandraAO* TQuandraAO::KeptColumnRef(int32_t, int32_t&, bool& stable) {
  stable = true;
  return nullptr;
}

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
    columns_.push_back(std::move(c));
  }
}

void TQuandraAO::SetFilterExpression(std::unique_ptr<TQuandraExpression> expression) {
  filter_ = std::move(expression);
}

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

int32_t TQuandraAO::GetOrderByColumn(int32_t n) const {
  const std::vector<int32_t> result = ResultColumns();
  if (n < 1 || n > static_cast<int32_t>(result.size())) QuandraRaiseFmt(11395, QuandraMsg::SInvalidOrderByColumn, {n});
  return result[static_cast<size_t>(n - 1)];
}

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
      if (FindFields(name, item.TableName, &found, true) == 0) {
        const std::string written = item.TableName.empty() ? item.FieldName : item.TableName + "." + item.FieldName;
        QuandraRaiseFmt(10305, QuandraMsg::SCannotFindField, {written});
      }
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

void TQuandraAO::Prepare(bool /*forResult*/) { Open(); }

void TQuandraAO::OpenInputs() {
  if (left_) left_->Open();
  if (right_) right_->Open();
}

bool TQuandraAO::ColumnSizeKnown(int32_t column) const {
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (c.Computed) return false;
  if (c.FromTable) return true;
  return c.Owner && c.Owner->ColumnSizeKnown(c.SourceColumn);
}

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
      if (filter_ && !filter_->IsEmpty() && !filter_->EvaluateBoolean()) return;
      row();
    });
  }
  leftNull_ = rightNull_ = false;
}

void TQuandraAO::Open() {
  if (opened_) return;
  OpenInputs();
  if (filter_) filter_->BindToOperator(this);
  std::vector<TQuandraAORow> out;
  const int32_t width = ColumnCount();
  // DISTINCT drops a duplicate before it is kept; the first of equal rows
  // stays, as a stable sort would keep it.
  std::vector<int32_t> distinctColumns;
  if (distinct_) distinctColumns = ResultColumns();
  THashSlots seen;
  std::vector<TQuandraVariant> values(distinctColumns.size());
  // TOP over a sort order keeps only the rows that can still be among the
  // first: the worst kept row is dropped as a better one comes (ties go by
  // input order, as the stable sort orders them).
  const int64_t wanted = !distinct_ && !sortColumns_.empty() && rowLimit_ >= 0 ? firstRow_ - 1 + rowLimit_ : -1;
  struct Ranked {
    TQuandraAORow Row;
    size_t Seq;
  };
  std::vector<Ranked> best;
  size_t seq = 0;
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
  TQuandraAORow spare;
  // The worst kept row's first sort value, when it is an integer.
  bool worstIsInteger = false;
  int64_t worstInteger = 0;
  const std::vector<char> descending(sortDescending_.begin(), sortDescending_.end());
  const std::vector<char> noCase(sortNoCase_.begin(), sortNoCase_.end());
  Produce([&] {
    if (filter_ && !filter_->IsEmpty() && !filter_->EvaluateBoolean()) return;
    if (wanted >= 0) {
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
          if (k == 0 && worstIsInteger && !spare[col].IsNull() && FastInteger(spare[col], x))
            c = x == worstInteger ? 0 : (x < worstInteger ? -1 : 1);
          else
            c = CompareForOrder(spare[col], worst[col], noCase[k]);
          if (descending[k]) c = -c;
        }
        if (c >= 0) {
          ++seq;
          return;
        }
      }
      for (int32_t c = 0; c < width; ++c) GetFieldValue(spare[static_cast<size_t>(c)], c);
      best.push_back({std::move(spare), seq++});
      std::push_heap(best.begin(), best.end(), before);
      if (static_cast<int64_t>(best.size()) > wanted) {
        std::pop_heap(best.begin(), best.end(), before);
        spare = std::move(best.back().Row);
        best.pop_back();
      }
      if (static_cast<int64_t>(best.size()) == wanted) {
        const TQuandraVariant& w = best.front().Row[static_cast<size_t>(sortColumns_[0])];
        worstIsInteger = !w.IsNull() && PlainInteger(w, worstInteger);
      }
      return;
    }
    if (distinct_) {
      for (size_t k = 0; k < distinctColumns.size(); ++k) read(values[k], distinctColumns[k]);
      const TRowKey key = KeyOf(values.data(), values.size());
      const int64_t found = seen.Find(key, [&](int64_t entry) {
        const TQuandraAORow& kept = out[static_cast<size_t>(entry)];
        for (size_t k = 0; k < distinctColumns.size(); ++k)
          if (!SameValue(kept[static_cast<size_t>(distinctColumns[k])], values[k])) return false;
        return true;
      });
      if (found >= 0) return;
      seen.Add(key, static_cast<int64_t>(out.size()));
    }
    TQuandraAORow row = NewRow(width);
    for (int32_t c = 0; c < width; ++c) GetFieldValue(row[static_cast<size_t>(c)], c);
    out.push_back(std::move(row));
  });
  if (wanted >= 0) {
    std::sort_heap(best.begin(), best.end(), before);
    for (Ranked& r : best) out.push_back(std::move(r.Row));
  }
  SortAndLimit(out);
  rows_ = std::move(out);
  cur_ = 0;
  opened_ = true;
  leftNull_ = rightNull_ = false;
}

int TQuandraAO::CompareRows(const TQuandraVariant* a, const TQuandraVariant* b) const {
  for (size_t k = 0; k < sortColumns_.size(); ++k) {
    const size_t col = static_cast<size_t>(sortColumns_[k]);
    const int c = CompareForOrder(a[col], b[col], sortNoCase_[k]);
    if (c != 0) return sortDescending_[k] ? -c : c;
  }
  return 0;
}

void TQuandraAO::SortAndLimit(std::vector<TQuandraAORow>& rows) {
  std::vector<int32_t> keys = sortColumns_;
  std::vector<bool> desc = sortDescending_, noCase = sortNoCase_;
  std::vector<int32_t> distinctColumns;
  if (distinct_) {
    distinctColumns = ResultColumns();
    for (int32_t col : keys)
      if (std::find(distinctColumns.begin(), distinctColumns.end(), col) == distinctColumns.end())
        QuandraRaiseFmt(11389, QuandraMsg::SDistinctOrderBy, {columns_[static_cast<size_t>(col)].Name});
    for (int32_t col : distinctColumns)
      if (std::find(keys.begin(), keys.end(), col) == keys.end()) {
        keys.push_back(col);
        desc.push_back(false);
        noCase.push_back(false);
      }
  }
  if (!keys.empty()) {
    auto less = [&](const TQuandraAORow& a, const TQuandraAORow& b) {
      for (size_t k = 0; k < keys.size(); ++k) {
        const size_t col = static_cast<size_t>(keys[k]);
        int c = CompareForOrder(a[col], b[col], noCase[k]);
        if (c != 0) return desc[k] ? c > 0 : c < 0;
      }
      return false;
    };
    const int64_t wanted = rowLimit_ >= 0 ? firstRow_ - 1 + rowLimit_ : -1;
    if (!distinct_ && wanted >= 0 && wanted < static_cast<int64_t>(rows.size() / 4)) {
      // TOP over many rows: only the first rows need their order (ties keep
      // the input order, as the full sort does).
      std::vector<size_t> order(rows.size());
      std::iota(order.begin(), order.end(), size_t{0});
      std::partial_sort(order.begin(), order.begin() + wanted, order.end(), [&](size_t x, size_t y) {
        if (less(rows[x], rows[y])) return true;
        if (less(rows[y], rows[x])) return false;
        return x < y;
      });
      std::vector<TQuandraAORow> first;
      for (int64_t i = 0; i < wanted; ++i) first.push_back(std::move(rows[order[static_cast<size_t>(i)]]));
      rows = std::move(first);
    } else {
      std::stable_sort(rows.begin(), rows.end(), less);
    }
  }
  if (distinct_ && !rows.empty()) {
    std::vector<TQuandraAORow> kept;
    kept.push_back(std::move(rows[0]));
    for (size_t i = 1; i < rows.size(); ++i) {
      bool same = true;
      for (int32_t col : distinctColumns)
        if (CompareForOrder(kept.back()[static_cast<size_t>(col)], rows[i][static_cast<size_t>(col)], false) != 0) {
          same = false;
          break;
        }
      if (!same) kept.push_back(std::move(rows[i]));
    }
    rows = std::move(kept);
  }
  if (firstRow_ > 1) {
    const size_t skip = static_cast<size_t>(std::min<int64_t>(firstRow_ - 1, static_cast<int64_t>(rows.size())));
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(skip));
  }
  if (rowLimit_ >= 0 && static_cast<int64_t>(rows.size()) > rowLimit_) rows.resize(static_cast<size_t>(rowLimit_));
}

std::unique_ptr<TQuandraCursor> TQuandraAO::TakeResultCursor(bool /*live*/) {
  live_ = false;
  // An INTO table is made only once every row is there, so that a failing
  // row leaves no table behind.
  bool streaming = !opened_ && CanStream() && !intoSet_;
  // Text columns need their size before the first row is written. A kept
  // streamed layout passed that test, and its columns stay as they were.
  if (streaming && !resultLayout_)
    for (int32_t col : ResultColumns()) {
      const TQuandraFieldType type = PlainType(columns_[static_cast<size_t>(col)].DataType);
      if ((IsStringFieldType(type) || IsBytesFieldType(type)) && !ColumnSizeKnown(col)) streaming = false;
    }
  if (!streaming) Open();
  return WriteResultTable(streaming);
}

std::unique_ptr<TQuandraCursor> TQuandraAO::WriteResultTable(bool streaming) {
  // A streamed result's columns follow from the operator's alone, which stay
  // as they are while a plan is kept to run again: worked out once.
  using Spec = ResultSpec;
  // A streamed layout is made in place, a rows' one on the heap: an empty
  // optional of it on the stack had its 176 bytes cleared at every call.
  std::unique_ptr<ResultLayout> madeLayout;
  if (!streaming || !resultLayout_) {
    ResultLayout& made = streaming ? resultLayout_.emplace() : *(madeLayout = std::make_unique<ResultLayout>());
    // A layout left half made would be taken for a whole one next time.
    struct Unmade {
      std::optional<ResultLayout>* Layout;
      ~Unmade() {
        if (Layout) Layout->reset();
      }
    } unmade{streaming ? &resultLayout_ : nullptr};
    made.Columns = ResultColumns();
    made.Names = ResultNames();
    made.Specs.reserve(made.Columns.size());
    for (const int32_t col : made.Columns) {
      const TQuandraFieldLink& c = columns_[static_cast<size_t>(col)];
      TQuandraFieldType type = PlainType(c.DataType);
      if (type == TQuandraFieldType::Unknown) type = TQuandraFieldType::Integer;
      int32_t size = c.Size;
      const TQuandraDataType dt = FieldTypeToDataType(type);
      if (IsStringFieldType(type) || IsBytesFieldType(type)) {
        // Computed texts report no size before rows exist: fit the longest.
        int32_t longest = 0;
        if (!streaming && !ColumnSizeKnown(col))
          for (const TQuandraAORow& row : rows_) {
            const TQuandraVariant& v = row[static_cast<size_t>(col)];
            if (v.IsNull()) continue;
            const int32_t n = IsWideFieldType(type) ? static_cast<int32_t>(v.GetAsWideString().size())
                              : IsBytesFieldType(type) ? v.DataSize()
                                                       : static_cast<int32_t>(v.GetAsString().size());
            longest = std::max(longest, n);
          }
        size = std::max({size, longest, 1});
      } else if (!IsBLOBDataType(dt)) {
        size = 0;
      }
      made.Specs.push_back({type, size, IsBLOBDataType(dt), c.CompressionAlgorithm, c.CompressionMode,
                            c.BlobBlockSize > 0 ? c.BlobBlockSize : TQuandraFieldDef::kDefaultBlobBlockSize});
    }
    unmade.Layout = nullptr;
  }
  // A plan that may run again takes its next result's cursor back, when its
  // caller has let go of this one.
  if (streaming && !resultLayout_->Return && !intoSet_ && CanRunAgain())
    resultLayout_->Return = std::make_shared<TQuandraResultReturn>();
  const ResultLayout& layout = streaming ? *resultLayout_ : *madeLayout;
  const std::vector<int32_t>& cols = layout.Columns;
  const std::vector<std::string>& names = layout.Names;
  const std::vector<Spec>& specs = layout.Specs;
  auto make = [&](TQuandraFieldDefs& defs) {
    for (size_t k = 0; k < specs.size(); ++k) {
      const Spec& spec = specs[k];
      TQuandraFieldDef& def = defs.Add();
      def.SetName(names[k]);
      def.SetFieldType(spec.Type, spec.Size);
      if (spec.Blob) {
        def.SetCompressionAlgorithm(spec.Algorithm);
        def.SetCompressionMode(spec.Mode);
        def.SetBlobBlockSize(spec.BlockSize);
      }
    }
  };
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  std::unique_ptr<TQuandraCursor> cursor;
  if (intoSet_) {
    if (services.TableExists(intoContext_, intoTable_))
      QuandraRaiseFmt(30247, QuandraMsg::STableAlreadyExists, {intoTable_});
    TQuandraFieldDefs defs;
    make(defs);
    TQuandraIndexDefs noIndexes;
    cursor = services.CreateTable(intoContext_, intoTable_, false, defs, noIndexes);
  } else {
    // A table kept from an earlier result serves when its columns are these
    // (names as written, types, sizes, stream settings).
    auto matches = [&](const TQuandraFieldDefs& defs) {
      if (defs.GetCount() != static_cast<int32_t>(specs.size())) return false;
      for (size_t k = 0; k < specs.size(); ++k) {
        const TQuandraFieldDef& def = defs.GetItem(static_cast<int32_t>(k));
        const Spec& spec = specs[k];
        if (def.FieldType() != spec.Type || def.Size() != spec.Size || def.Name() != names[k]) return false;
        if (spec.Blob && (def.CompressionAlgorithm() != spec.Algorithm || def.CompressionMode() != spec.Mode ||
                          def.BlobBlockSize() != spec.BlockSize))
          return false;
      }
      return true;
    };
    // The waiting cursor first: no functions to make for the common case.
    if (layout.Return) cursor = services.TakeReturnedResult(layout.Return);
    if (!cursor)
      cursor = layout.Return ? services.CreateResultTable(matches, make, layout.Return)
                             : services.CreateResultTable(matches, make);
  }
  // A plan that may run again keeps its record buffer and cleared record
  // from run to run: every result table of it has its columns.
  ResultLayout* kept = layout.Return ? &*resultLayout_ : nullptr;
  const size_t recordSize = static_cast<size_t>(cursor->RecordSize);
  uint8_t* buffer = nullptr;
  if (kept) {
    // Each row copies the cleared record over all but the state byte, which
    // the table does not store: no need to clear the buffer here.
    if (kept->Record.size() != recordSize) kept->Record.assign(recordSize, 0);
    buffer = kept->Record.data();
  } else {
    buffer = cursor->AllocRecordBuffer();
  }
  struct Release {
    TQuandraCursor& c;
    uint8_t*& b;
    bool owned;
    ~Release() {
      c.RecordBuffer = nullptr;
      if (owned) c.FreeRecordBuffer(b);
    }
  } release{*cursor, buffer, kept == nullptr};
  cursor->RecordBuffer = buffer;
  // Per result column (a plan that runs again keeps the list).
  using Target = ResultTarget;
  std::vector<Target> madeTargets;
  std::vector<Target>& targets = kept ? kept->Targets : madeTargets;
  // Run again into the table of its last result, a plan's columns that were
  // each settled as a stored copy hold as they were: the table cursor they
  // are copied from is the one it had then, its columns unchanged (the run
  // again checks that), and so are the result's.
  // AllCopies says the list, made from these columns, ended its last run
  // with each one so settled; the table's definitions may still be others.
  bool reuse = kept && kept->AllCopies && targets.size() == cols.size();
  for (size_t k = 0; reuse && k < cols.size(); ++k)
    reuse = targets[k].Def == &cursor->FieldDefs().GetItem(static_cast<int32_t>(k));
  bool anyViaStream = false;
  if (!reuse) {
    if (kept) kept->AllCopies = false;
    targets.clear();
    targets.reserve(cols.size());
    for (size_t k = 0; k < cols.size(); ++k) {
      const TQuandraFieldDef& def = cursor->FieldDefs().GetItem(static_cast<int32_t>(k));
      targets.push_back({cols[k], &def, IsBLOBDataType(def.DataType()), TQuandraStoredColumn{}});
      anyViaStream = anyViaStream || targets.back().ViaStream;
    }
  }
  // Every row starts from the same cleared record.
  std::vector<uint8_t> madeBlank;
  const uint8_t* blank = kept && kept->Blank.size() == recordSize ? kept->Blank.data() : nullptr;
  if (!blank) {
    std::vector<uint8_t>& made = kept ? kept->Blank : madeBlank;
    made.assign(recordSize, 0);
    cursor->ClearRecordBuffer(made.data());
    blank = made.data();
  }
  const size_t clearSize = static_cast<size_t>(cursor->KeyBufferSize);
  // A result table without BLOB columns takes the rows as they are, checked
  // once for all of them.
  const bool append = !anyViaStream && cursor->BeginResultRows();
  struct EndRows {
    TQuandraCursor& c;
    ~EndRows() { c.EndResultRows(); }
  } endRows{*cursor};
  auto post = [&](auto&& write) {
    std::memcpy(buffer, blank, clearSize);
    cursor->BeginInsert();
    write();
    if (!append || !cursor->AppendResultRow()) cursor->PostRecord(true);
    if (cursor->LastErrorCode != 0)
      QuandraRaiseFmt(10403, QuandraMsg::SErrorImportingTable,
                      {cursor->LastErrorText.empty() ? std::string("Error adding record") : cursor->LastErrorText});
  };
  const TQuandraFieldDefs& resultFields = cursor->FieldDefs();
  auto setValue = [&](int32_t k, const Target& t, const TQuandraVariant& v) {
    if (t.ViaStream) {
      QuandraAssignValueToField(*cursor, k, &v, buffer);
    } else if (v.IsNull()) {
      // The cleared record has every column NULL.
    } else if (v.DataType() != t.Def->DataType()) {
      cursor->SetFieldValue(k, v, true, buffer);
    } else if (const TQuandraDataType type = v.DataType();
               (type < TQuandraDataType::Char || type > TQuandraDataType::WideVarchar) &&
               v.DataSize() == t.Def->DataSize()) {
      // A number or date of the column's own type and size: its bytes.
      uint8_t* to = buffer + t.Def->DataOffset();
      if (v.DataSize() == 4)
        std::memcpy(to, v.Data(), 4);
      else if (v.DataSize() == 8)
        std::memcpy(to, v.Data(), 8);
      else
        std::memmove(to, v.Data(), static_cast<size_t>(v.DataSize()));
      SetRecordFieldNull(buffer, k, false);
    } else {
      // What SetFieldValue does for a value of the column's own type.
      SetRecordFieldData(k, &resultFields, v.Data(), buffer, v.DataSize());
    }
  };
  // A result column settled as a copy of a stored column of its own type and
  // size, from where the row lies (a NULL stays as the cleared record has it).
  auto copyStored = [&](const Target& t, int32_t k) {
    const TQuandraStoredColumn& from = t.From;
    if (IsRecordFieldNull(from.Buffer, from.FieldNo)) return;
    const TQuandraDataType type = t.Def->DataType();
    if (type >= TQuandraDataType::Char && type <= TQuandraDataType::WideVarchar) {
      CopyRecordField(*from.Def, from.FieldNo, from.Buffer, *t.Def, k, buffer);
      return;
    }
    // Not a text: the bytes as they stand (most are 4 or 8 of them).
    uint8_t* to = buffer + t.Def->DataOffset();
    const uint8_t* field = from.Buffer + from.Def->DataOffset();
    if (t.Def->DataSize() == 4)
      std::memcpy(to, field, 4);
    else if (t.Def->DataSize() == 8)
      std::memcpy(to, field, 8);
    else
      std::memcpy(to, field, static_cast<size_t>(t.Def->DataSize()));
    SetRecordFieldNull(buffer, k, false);
  };
  // Streamed rows into a private table may be handed on by the table search.
  struct PrivateRows {
    bool& flag;
    ~PrivateRows() { flag = false; }
  } privateRows{rowsToPrivateTable_};
  rowsToPrivateTable_ = streaming && append && !intoSet_;
  if (streaming && reuse) {
    // Run again with every column a settled stored copy: nothing to settle,
    // look up or convert on the way.
    const Target* const first = targets.data();
    const int32_t count = static_cast<int32_t>(targets.size());
    Stream([&] {
      post([&] {
        for (int32_t k = 0; k < count; ++k) copyStored(first[k], k);
      });
    });
  } else if (streaming) {
    TQuandraVariant value;
    TQuandraStoredColumn stored;
    Stream([&] {
      post([&] {
        for (int32_t k = 0; k < static_cast<int32_t>(targets.size()); ++k) {
          Target& t = targets[static_cast<size_t>(k)];
          // A stored column of the same type is copied byte for byte.
          if (!t.Settled && !t.ViaStream) {
            const bool found = StoredColumnRef(t.Column, stored);
            t.Copy = found && stored.Def->DataType() == t.Def->DataType() &&
                     stored.Def->DataSize() == t.Def->DataSize();
            if (t.Copy) t.From = stored;
            bool keptStable = true;
            t.Kept = t.Copy ? nullptr : KeptColumnRef(t.Column, t.KeptColumn, keptStable);
            t.Settled = stored.Stable && keptStable;
          }
          if (!t.Copy) {
            const TQuandraAO* kept = t.Kept;
            if (!kept || kept->cur_ < 0 || kept->cur_ >= kept->RecordCount()) {
              setValue(k, t, ValueRef(t.Column, value));
              continue;
            }
            const size_t size = static_cast<size_t>(t.Def->DataSize());
            if (t.Settled && t.Stride == 0 && !t.ViaStream) {
              // Bounded, so that a large kept side is read as before.
              const size_t stride = size + 1, rows = static_cast<size_t>(kept->RecordCount());
              t.Stride = rows <= kPackedLimit / stride ? stride : SIZE_MAX;
              if (t.Stride == stride) t.Packed.assign(rows * stride, kPackUnset);
            }
            uint8_t* slot = t.Stride != SIZE_MAX && !t.Packed.empty()
                                ? t.Packed.data() + static_cast<size_t>(kept->cur_) * t.Stride
                                : nullptr;
            if (slot && *slot == kPackNull) continue;  // as the cleared record has it
            if (slot && *slot == kPackValue) {
              std::memcpy(buffer + t.Def->DataOffset(), slot + 1, size);
              SetRecordFieldNull(buffer, k, false);
              continue;
            }
            const TQuandraVariant& v = kept->KeptValue(t.KeptColumn);
            setValue(k, t, v);
            // Only what setValue writes as the column's own bytes and null
            // bit is kept; a converted value goes through setValue each time.
            if (slot && (v.IsNull() || v.DataType() == t.Def->DataType())) {
              if (IsRecordFieldNull(buffer, k)) {
                *slot = kPackNull;
              } else {
                *slot = kPackValue;
                std::memcpy(slot + 1, buffer + t.Def->DataOffset(), size);
              }
            }
            continue;
          }
          copyStored(t, k);
        }
      });
    });
    if (kept)
      kept->AllCopies = std::all_of(targets.begin(), targets.end(), [](const Target& t) {
        return t.Settled && t.Copy && !t.ViaStream && !t.Kept;
      });
  } else {
    for (const TQuandraAORow& row : rows_)
      post([&] {
        for (int32_t k = 0; k < static_cast<int32_t>(targets.size()); ++k) {
          const Target& t = targets[static_cast<size_t>(k)];
          setValue(k, t, row[static_cast<size_t>(t.Column)]);
        }
      });
  }
  cursor->SetToBegin();
  return cursor;
}

// ---------------------------------------------------------------------------
// Base table

TQuandraAOTable::TQuandraAOTable(const TQuandraSQLTableContext& context, const std::string& tableName,
                                 const std::string& alias, bool liveEditing)
    : tableName_(tableName), alias_(alias), liveEditing_(liveEditing) {
  baseTable_ = true;
  TQuandraSQLTableServices& services = RequireQuandraSQLTableServices();
  const bool inMemory = context.InMemory;
  try {
    cursor_ = services.OpenTable(context, tableName, !liveEditing);
  } catch (const classlib::Exception& e) {
    // A missing table is asked about only when the open failed.
    if (inMemory && !services.TableExists(context, tableName))
      QuandraRaiseFmt(11505, QuandraMsg::STableDoesNotExist, {tableName});
    // The cause says why; keep it.
    throw EQuandraException::CreateFmt(10303, std::string(QuandraMsg::SCannotOpenTable.Text()) + ". %s",
                                       {tableName, inMemory ? 1 : 0, e.Message()});
  }
  buffer_ = cursor_->AllocRecordBuffer();
  cursor_->RecordBuffer = buffer_;
  const TQuandraFieldDefs& defs = cursor_->FieldDefs();
  columns_.reserve(static_cast<size_t>(defs.GetCount()));
  for (int32_t i = 0; i < defs.GetCount(); ++i) {
    const TQuandraFieldDef& d = defs.GetItem(i);
    TQuandraFieldLink& c = columns_.emplace_back();
    // No SourceName: a table column has not been renamed.
    c.Name = d.Name();
    c.TableName = tableName;
    c.TableAlias = alias;
    c.DataType = d.FieldType();
    c.Size = d.Size();
    c.CompressionAlgorithm = d.CompressionAlgorithm();
    c.CompressionMode = d.CompressionMode();
    c.BlobBlockSize = d.BlobBlockSize();
    c.FromTable = true;
    c.SourceColumn = i;
  }
}

TQuandraAOTable::~TQuandraAOTable() {
  if (cursor_) {
    cursor_->RecordBuffer = nullptr;
    cursor_->FreeRecordBuffer(buffer_);
  }
}

int32_t TQuandraAOTable::FindFields(std::string_view name, std::string_view qualifier, std::vector<int32_t>* columns,
                                    bool unhide) {
  if (!qualifier.empty() && !SameName(qualifier, tableName_) && !SameName(qualifier, alias_)) return 0;
  return TQuandraAO::FindFields(name, qualifier, columns, unhide);
}

void TQuandraAOTable::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  cursor_->GetFieldValue(link.SourceColumn, value, true);
}

const TQuandraVariant& TQuandraAOTable::SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) {
  cursor_->GetFieldValue(link.SourceColumn, scratch, true, true);
  return scratch;
}

bool TQuandraAOTable::StoredColumnRef(int32_t column, TQuandraStoredColumn& ref) {
  // As ValueRef reads it: only a stored column of a flowing row. The cursor
  // reads every row into the same buffer.
  ref.Stable = true;
  if (opened_ || aggregateOnly_ || column < 0 || column >= ColumnCount() || !cursor_->RecordBuffer) return false;
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (c.Computed || !c.FromTable || c.SourceColumn < 0 || c.SourceColumn >= cursor_->FieldDefs().GetCount()) return false;
  ref.Buffer = cursor_->RecordBuffer;
  ref.Def = &cursor_->FieldDefs().GetItem(c.SourceColumn);
  ref.FieldNo = c.SourceColumn;
  return true;
}

void TQuandraAOTable::HandFilterToCursor() {
  if (!filter_ || filter_->IsEmpty()) {
    filter_.reset();
    return;
  }
  // The table's own search runs the filter and picks an index for it.
  handedFilter_ = filter_.get();
  cursor_->SetFilterExpression(std::move(filter_));
  cursor_->InvalidateRecordSet();
}

bool TQuandraAOTable::CanRunAgain() const {
  return cursor_ && !opened_ && !live_ && !intoSet_ && !hasComputed_ && !aggregateOnly_ && !filter_ && CanStream();
}

bool TQuandraAOTable::PrepareToRunAgain(const TSQLCommand& command, size_t parameters) {
  // CanRunAgain held: the caller asked it first.
  if (!cursor_->StillAsOpened()) return false;
  const int32_t refreshed = handedFilter_ ? handedFilter_->RefreshParameters(command) : 0;
  if (refreshed < 0 || static_cast<size_t>(refreshed) != parameters) return false;
  // The rows are searched again, as they are now.
  cursor_->InvalidateRecordSet();
  return true;
}

void TQuandraAOTable::Produce(TQuandraRowCallback emit) {
  HandFilterToCursor();
  cursor_->SetToBegin();
  // Rows of stored columns bound for a private result table may be handed
  // on while the table search holds the table.
  struct SinkGuard {
    TQuandraCursor& c;
    ~SinkGuard() { c.RecordSink = nullptr; }
  } sinkGuard{*cursor_};
  if (rowsToPrivateTable_ && !hasComputed_ && !aggregateOnly_) cursor_->RecordSink = &emit;
  while (cursor_->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK) emit();
}

std::unique_ptr<TQuandraCursor> TQuandraAOTable::TakeResultCursor(bool live) {
  if (!opened_ && live && liveEditing_ && !hasComputed_ && !distinct_ && !HasTop() && !intoSet_) {
    bool served = sortColumns_.empty();
    if (!served) {
      // An index over exactly the sort columns, with their directions and
      // case rules, gives the order without a copy.
      classlib::TStringList fields, directions, cases;
      for (size_t k = 0; k < sortColumns_.size(); ++k) {
        fields.Add(columns_[static_cast<size_t>(sortColumns_[k])].Name);
        directions.Add(sortDescending_[k] ? "DESC" : "ASC");
        cases.Add(sortNoCase_[k] ? "NO_CASE" : "CASE");
      }
      std::string indexName;
      cursor_->FindIndexByFields(&fields, &directions, &cases, indexName);
      if (!indexName.empty()) {
        cursor_->SetIndexName(indexName);
        served = true;
      }
    }
    if (served) {
      HandFilterToCursor();
      if (!projection_.empty()) {
        std::vector<std::string> fields, aliases;
        const std::vector<std::string> names = ResultNames();
        for (size_t k = 0; k < projection_.size(); ++k) {
          fields.push_back(columns_[static_cast<size_t>(projection_[k])].Name);
          aliases.push_back(names[k]);
        }
        cursor_->SetProjection(fields, aliases);
      }
      cursor_->RecordBuffer = nullptr;
      cursor_->FreeRecordBuffer(buffer_);
      cursor_->SetToBegin();
      live_ = true;
      return std::move(cursor_);
    }
  }
  return TQuandraAO::TakeResultCursor(false);
}

// ---------------------------------------------------------------------------
// Top

TQuandraAOSQLTopRowCount::TQuandraAOSQLTopRowCount(std::unique_ptr<TQuandraAO> child) {
  left_ = std::move(child);
  CopyChildColumns(left_.get(), true);
}

void TQuandraAOSQLTopRowCount::Produce(TQuandraRowCallback emit) {
  for (left_->First(); !left_->Eof(); left_->Next()) emit();
}

// ---------------------------------------------------------------------------
// Join

TQuandraAOJoin::TQuandraAOJoin(std::unique_ptr<TQuandraAO> left, std::unique_ptr<TQuandraAO> right,
                               TQuandraJoinType type, bool natural,
                               const std::vector<TQuandraExprColumnName>* firstList,
                               const std::vector<TQuandraExprColumnName>* secondList)
    : type_(type) {
  left_ = std::move(left);
  right_ = std::move(right);
  CopyChildColumns(left_.get(), true);
  CopyChildColumns(right_.get(), true);
  const int32_t leftCount = left_->ColumnCount();
  if (type_ == TQuandraJoinType::Cross) {
    MakeUniqueColumnNames();
    return;
  }
  std::vector<int32_t> a, b;  // columns of this operator, pair by pair
  if (natural) {
    for (int32_t r = 0; r < right_->ColumnCount(); ++r)
      for (int32_t l = 0; l < leftCount; ++l)
        if (SameName(columns_[static_cast<size_t>(l)].Name, columns_[static_cast<size_t>(leftCount + r)].Name)) {
          a.push_back(l);
          b.push_back(leftCount + r);
        }
  } else {
    const size_t n1 = firstList ? firstList->size() : 0, n2 = secondList ? secondList->size() : 0;
    if (n1 != n2)
      QuandraRaiseFmt(10330, QuandraMsg::SListsLengthDiffer, {static_cast<int32_t>(n1), static_cast<int32_t>(n2)});
    for (size_t i = 0; i < n1; ++i) {
      for (int pass = 0; pass < 2; ++pass) {
        const TQuandraExprColumnName& name = pass == 0 ? (*firstList)[i] : (*secondList)[i];
        std::vector<int32_t> found;
        const int32_t count = FindFields(name.Name, name.Qualifier, &found, false);
        if (count != 1)
          QuandraRaiseFmt(pass == 0 ? 10331 : 10332, QuandraMsg::SInvalidJoinField,
                          {name.Qualifier, name.Name, static_cast<int32_t>(i), count});
        (pass == 0 ? a : b).push_back(found[0]);
      }
    }
  }
  if (a.size() != b.size())
    QuandraRaiseFmt(10332, QuandraMsg::SListsLengthDiffer,
                    {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())});
  if (a.empty()) QuandraRaiseFmt(10333, QuandraMsg::SEmptyFieldList, {0});
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] < leftCount) == (b[i] < leftCount))
      QuandraRaiseFmt(10334, QuandraMsg::SJoinFieldsSameTable,
                      {columns_[static_cast<size_t>(a[i])].Name, columns_[static_cast<size_t>(b[i])].Name, a[i], b[i]});
    if (a[i] >= leftCount) std::swap(a[i], b[i]);
    leftKeys_.push_back(a[i]);
    rightKeys_.push_back(b[i] - leftCount);
  }
  MakeUniqueColumnNames();
}

void TQuandraAOJoin::MakeUniqueColumnNames() {
  for (size_t i = 1; i < columns_.size(); ++i) {
    const std::string base = columns_[i].Name;
    auto taken = [&](const std::string& n) {
      for (size_t j = 0; j < i; ++j)
        if (SameName(columns_[j].Name, n)) return true;
      return false;
    };
    for (int n = 1; taken(columns_[i].Name); ++n) columns_[i].Name = base + "_" + std::to_string(n);
  }
}

TQuandraExprJoinKind TQuandraAOJoin::JoinKind() const {
  switch (type_) {
    case TQuandraJoinType::Cross: return TQuandraExprJoinKind::Cross;
    case TQuandraJoinType::Inner: return TQuandraExprJoinKind::Inner;
    case TQuandraJoinType::Left: return TQuandraExprJoinKind::LeftOuter;
    case TQuandraJoinType::Right: return TQuandraExprJoinKind::RightOuter;
    case TQuandraJoinType::Full: return TQuandraExprJoinKind::FullOuter;
  }
  return TQuandraExprJoinKind::None;
}

void TQuandraAOJoin::OpenInputs() {
  TQuandraAO* drive = type_ == TQuandraJoinType::Right ? right_.get() : left_.get();
  TQuandraAO* probe = drive == left_.get() ? right_.get() : left_.get();
  probe->Open();
  if (!drive->CanStream()) drive->Open();
}

const TQuandraVariant& TQuandraAOJoin::SourceValueRef(const TQuandraFieldLink& link, TQuandraVariant& scratch) {
  // As ReadSourceValue reads it: a side extended with NULLs gives NULL.
  if ((link.Owner == left_.get() && leftNull_) || (link.Owner == right_.get() && rightNull_) || !link.Owner) {
    scratch.Clear(FieldTypeToDataType(link.DataType));
    return scratch;
  }
  return link.Owner->ValueRef(link.SourceColumn, scratch);
}

bool TQuandraAOJoin::StoredColumnRef(int32_t column, TQuandraStoredColumn& ref) {
  ref.Stable = true;
  if (opened_ || aggregateOnly_ || column < 0 || column >= ColumnCount()) return false;
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (c.Computed || !c.Owner) return false;
  // Only an outer join extends a side with NULLs, row by row.
  const bool outer = type_ != TQuandraJoinType::Inner && type_ != TQuandraJoinType::Cross;
  if ((c.Owner == left_.get() && leftNull_) || (c.Owner == right_.get() && rightNull_)) {
    ref.Stable = false;
    return false;
  }
  const bool found = c.Owner->StoredColumnRef(c.SourceColumn, ref);
  ref.Stable = ref.Stable && !outer;
  return found;
}

const TQuandraAO* TQuandraAOJoin::KeptColumnRef(int32_t column, int32_t& keptColumn, bool& stable) {
  // As ValueRef and SourceValueRef read it: a side that keeps its rows (the
  // probed one) gives its current row's value.
  stable = true;
  if (opened_ || aggregateOnly_ || column < 0 || column >= ColumnCount()) return nullptr;
  const TQuandraFieldLink& c = columns_[static_cast<size_t>(column)];
  if (c.Computed || !c.Owner || !c.Owner->opened_) return nullptr;
  // Only an outer join extends a side with NULLs, row by row.
  stable = type_ == TQuandraJoinType::Inner || type_ == TQuandraJoinType::Cross;
  if ((c.Owner == left_.get() && leftNull_) || (c.Owner == right_.get() && rightNull_)) return nullptr;
  if (c.SourceColumn < 0 || c.SourceColumn >= c.Owner->ColumnCount()) return nullptr;
  keptColumn = c.SourceColumn;
  return c.Owner;
}

void TQuandraAOJoin::Produce(TQuandraRowCallback emit) {
  TQuandraAO* L = left_.get();
  TQuandraAO* R = right_.get();
  leftNull_ = rightNull_ = false;
  if (type_ == TQuandraJoinType::Cross) {
    L->Stream([&] {
      for (R->First(); !R->Eof(); R->Next()) emit();
    });
    return;
  }
  if (match_) match_->BindToOperator(this);
  // The right side drives a RIGHT join; otherwise the left does.
  const bool rightDrives = type_ == TQuandraJoinType::Right;
  TQuandraAO* drive = rightDrives ? R : L;
  TQuandraAO* probe = rightDrives ? L : R;
  const std::vector<int32_t>& driveKeys = rightDrives ? rightKeys_ : leftKeys_;
  const std::vector<int32_t>& probeKeys = rightDrives ? leftKeys_ : rightKeys_;
  bool& probeNull = rightDrives ? leftNull_ : rightNull_;
  bool& driveNull = rightDrives ? rightNull_ : leftNull_;
  const bool preserveDrive = type_ != TQuandraJoinType::Inner;
  const bool full = type_ == TQuandraJoinType::Full;

  // Probe rows by key, in row order; a NULL key never matches. While every
  // row's single key is an integer, the index keeps it, and a driving
  // integer key compares with it there instead of in the kept row.
  TJoinIndex index(probe->RecordCount());
  bool integerKeys = probeKeys.size() == 1;
  for (probe->First(); !probe->Eof(); probe->Next()) {
    uint64_t key = 0;
    bool null = false;
    int64_t integer = 0;
    for (int32_t k : probeKeys) {
      const TQuandraVariant& v = probe->KeptValue(k);
      if ((null = v.IsNull())) break;
      if (integerKeys && !FastInteger(v, integer)) integerKeys = false;
      key = key * 1000003u ^ KeyHash(v);
    }
    if (!null) index.Add(key, probe->cur_, integer);
  }
  const bool direct = integerKeys && index.MakeDirect();
  std::vector<bool> matched(full ? static_cast<size_t>(probe->RecordCount()) : 0, false);
  // The driving row's keys, read in place: they are used before it moves.
  // A stored 32- or 64-bit integer column is read straight from its record
  // buffer (what its value would hold); any other key as a value.
  struct DriveKey {
    const TQuandraVariant* Value = nullptr;
    TQuandraStoredColumn From;
    bool Direct = false;   // From holds an integer column
    bool Settled = false;  // Direct and From hold for the rest of the stream
    bool IsInteger = false;
    int64_t Integer = 0;
  };
  std::vector<TQuandraVariant> scratch(driveKeys.size());
  std::vector<DriveKey> keys(driveKeys.size());
  // The key as a value, for a compare that integers cannot decide.
  auto keyValue = [&](size_t k) -> const TQuandraVariant& {
    if (!keys[k].Value) keys[k].Value = &drive->ValueRef(driveKeys[k], scratch[k]);
    return *keys[k].Value;
  };
  drive->Stream([&] {
    bool any = false;
    uint64_t key = 0;
    bool null = false;
    for (size_t k = 0; k < driveKeys.size() && !null; ++k) {
      DriveKey& d = keys[k];
      d.Value = nullptr;
      if (!d.Settled) {
        TQuandraStoredColumn from;
        d.Direct = drive->StoredColumnRef(driveKeys[k], from) &&
                   ((from.Def->DataType() == TQuandraDataType::Integer && from.Def->DataSize() >= 4) ||
                    (from.Def->DataType() == TQuandraDataType::LargeInt && from.Def->DataSize() >= 8));
        if (d.Direct) d.From = from;
        d.Settled = from.Stable;
      }
      if (d.Direct) {
        null = IsRecordFieldNull(d.From.Buffer, d.From.FieldNo);
        if (null) break;
        const uint8_t* at = d.From.Buffer + d.From.Def->DataOffset();
        if (d.From.Def->DataType() == TQuandraDataType::Integer) {
          int32_t x;
          std::memcpy(&x, at, 4);
          d.Integer = x;
        } else {
          std::memcpy(&d.Integer, at, 8);
        }
        d.IsInteger = true;
        // The key table needs no hash.
        if (!direct) key = key * 1000003u ^ HashInteger(d.Integer);
        continue;
      }
      const TQuandraVariant& v = keyValue(k);
      null = v.IsNull();
      d.IsInteger = !null && FastInteger(v, d.Integer);
      key = key * 1000003u ^ (d.IsInteger ? HashInteger(d.Integer) : KeyHash(v));
    }
    if (!null && direct && keys[0].IsInteger) {
      // The only row the hashed walk below would find equal.
      if (const int64_t p = index.Direct(keys[0].Integer); p >= 0) {
        probe->cur_ = p;
        if (!match_ || match_->IsEmpty() || match_->EvaluateBoolean()) {
          any = true;
          if (full) matched[static_cast<size_t>(p)] = true;
          emit();
        }
      }
    } else if (!null) {
      for (int64_t p = index.First(key); p >= 0; p = index.Next(p)) {
        probe->cur_ = p;
        // Keys hashed alike must also compare equal.
        bool equal = true;
        if (integerKeys && keys[0].IsInteger) {
          equal = keys[0].Integer == index.IntegerKey(p);
        } else {
          for (size_t k = 0; k < driveKeys.size() && equal; ++k) {
            const TQuandraVariant& kept = probe->KeptValue(probeKeys[k]);
            if (int64_t y; keys[k].IsInteger && !kept.IsNull() && FastInteger(kept, y))
              equal = keys[k].Integer == y;
            else
              equal = keyValue(k).Compare(kept, true, false, false) == 0;
          }
        }
        if (!equal) continue;
        if (match_ && !match_->IsEmpty() && !match_->EvaluateBoolean()) continue;
        any = true;
        if (full) matched[static_cast<size_t>(p)] = true;
        emit();
      }
    }
    if (!any && preserveDrive) {
      probeNull = true;
      emit();
      probeNull = false;
    }
  });
  if (full) {
    driveNull = true;
    for (probe->First(); !probe->Eof(); probe->Next())
      if (!matched[static_cast<size_t>(probe->cur_)]) emit();
    driveNull = false;
  }
}

// ---------------------------------------------------------------------------
// Set operations

TQuandraAOUnion::TQuandraAOUnion(std::unique_ptr<TQuandraAO> left, std::unique_ptr<TQuandraAO> right,
                                 TQuandraSetOperation operation, bool corresponding, bool distinct,
                                 const std::vector<std::string>* byNames)
    : operation_(operation) {
  left_ = std::move(left);
  right_ = std::move(right);
  const std::vector<int32_t> lc = left_->ResultColumns(), rc = right_->ResultColumns();
  const std::vector<std::string> ln = left_->ResultNames(), rn = right_->ResultNames();
  auto findRight = [&](const std::string& name) -> int32_t {
    for (size_t j = 0; j < rn.size(); ++j)
      if (SameName(rn[j], name)) return static_cast<int32_t>(j);
    return -1;
  };
  std::vector<std::pair<int32_t, int32_t>> pairs;  // positions in lc / rc
  if (byNames) {
    if (byNames->empty()) QuandraRaiseFmt(10337, QuandraMsg::SEmptyFieldList, {0});
    for (const std::string& name : *byNames) {
      int32_t l = -1;
      for (size_t i = 0; i < ln.size(); ++i)
        if (SameName(ln[i], name)) l = static_cast<int32_t>(i);
      const int32_t r = findRight(name);
      if (l >= 0 && r >= 0) pairs.emplace_back(l, r);
    }
  } else if (corresponding) {
    for (size_t i = 0; i < ln.size(); ++i)
      if (int32_t r = findRight(ln[i]); r >= 0) pairs.emplace_back(static_cast<int32_t>(i), r);
  } else {
    // Columns pair by position, and both sides must have the same number.
    if (lc.size() != rc.size())
      QuandraRaiseFmt(10338, QuandraMsg::SListsLengthDiffer,
                      {static_cast<int32_t>(lc.size()), static_cast<int32_t>(rc.size())});
    for (size_t i = 0; i < lc.size(); ++i) pairs.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(i));
  }
  if (pairs.empty()) QuandraRaiseFmt(10339, QuandraMsg::SEmptyFieldList, {0});
  for (auto [l, r] : pairs) {
    const TQuandraFieldLink& a = left_->Column(lc[static_cast<size_t>(l)]);
    const TQuandraFieldLink& b = right_->Column(rc[static_cast<size_t>(r)]);
    TQuandraFieldType type = a.DataType;
    if (a.DataType != b.DataType) {
      type = CommonFieldType(PlainType(a.DataType), PlainType(b.DataType));
      if (type == TQuandraFieldType::Unknown)
        QuandraRaiseFmt(10340, QuandraMsg::SNoCommonType, {ln[static_cast<size_t>(l)], rn[static_cast<size_t>(r)]});
    }
    TQuandraFieldLink c;
    c.Name = c.DisplayName = c.SourceName = ln[static_cast<size_t>(l)];
    c.TableName = a.TableName;
    c.TableAlias = a.TableAlias;
    c.DataType = type;
    c.Size = std::max(a.Size, b.Size);
    c.CompressionAlgorithm = a.CompressionAlgorithm;
    c.CompressionMode = a.CompressionMode;
    c.BlobBlockSize = std::max(a.BlobBlockSize, b.BlobBlockSize);
    c.Hidden = false;
    c.Owner = left_.get();
    c.SourceColumn = lc[static_cast<size_t>(l)];
    columns_.push_back(std::move(c));
    leftPairs_.push_back(lc[static_cast<size_t>(l)]);
    rightPairs_.push_back(rc[static_cast<size_t>(r)]);
  }
  distinct_ = distinct;
}

void TQuandraAOUnion::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  const size_t k = static_cast<size_t>(&link - columns_.data());
  if (readingLeft_)
    left_->GetFieldValue(value, leftPairs_[k]);
  else
    right_->GetFieldValue(value, rightPairs_[k]);
}

void TQuandraAOUnion::OpenInputs() {
  if (operation_ != TQuandraSetOperation::Union || !right_->CanStream()) right_->Open();
  if (!left_->CanStream()) left_->Open();
}

bool TQuandraAOUnion::ColumnSizeKnown(int32_t column) const {
  const size_t k = static_cast<size_t>(column);
  const TQuandraFieldLink& a = left_->columns_[static_cast<size_t>(leftPairs_[k])];
  const TQuandraFieldLink& b = right_->columns_[static_cast<size_t>(rightPairs_[k])];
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
    std::vector<TQuandraAORow> given;
    THashSlots seen;
    std::vector<TQuandraVariant> values(n);
    auto side = [&](TQuandraAO* input, const std::vector<int32_t>& pairs) {
      auto give = [&] {
        const TRowKey key = KeyOf(values.data(), n);
        const int64_t found = seen.Find(key, [&](int64_t entry) {
          const TQuandraAORow& row = given[static_cast<size_t>(entry)];
          for (size_t k = 0; k < n; ++k)
            if (!SameValue(row[k], values[k])) return false;
          return true;
        });
        if (found >= 0) return;
        seen.Add(key, static_cast<int64_t>(given.size()));
        TQuandraAORow row = NewRow(static_cast<int32_t>(n));
        for (size_t k = 0; k < n; ++k) row[k].Assign(values[k], true);
        given.push_back(std::move(row));
        emit();
      };
      // A flowing table's stored columns come straight from its cursor (what
      // GetFieldValue comes to, without its checks on every row).
      std::vector<const TQuandraFieldLink*> direct;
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
          for (size_t k = 0; k < n; ++k) input->ReadSourceValue(values[k], *direct[k]);
          give();
        });
      } else {
        input->Stream([&] {
          for (size_t k = 0; k < n; ++k) input->GetFieldValue(values[k], pairs[k]);
          give();
        });
      }
    };
    side(left_.get(), leftPairs_);
    readingLeft_ = false;
    side(right_.get(), rightPairs_);
    readingLeft_ = true;
    return;
  }
  if (operation_ == TQuandraSetOperation::Union) {
    left_->Stream(emit);
    readingLeft_ = false;
    right_->Stream(emit);
    readingLeft_ = true;
    return;
  }
  // Rows compare by every paired value, NULL equal to NULL.
  std::unordered_multimap<uint64_t, int64_t> index;
  auto keyOf = [&](TQuandraAO* side, const std::vector<int32_t>& cols) {
    uint64_t key = 0;
    for (int32_t c : cols) key = key * 1000003u ^ HashValue(side->KeptValue(c));
    return key;
  };
  for (right_->First(); !right_->Eof(); right_->Next()) index.emplace(keyOf(right_.get(), rightPairs_), right_->cur_);
  std::vector<TQuandraVariant> values(leftPairs_.size());
  left_->Stream([&] {
    uint64_t key = 0;
    for (size_t k = 0; k < leftPairs_.size(); ++k) {
      left_->GetFieldValue(values[k], leftPairs_[k]);
      key = key * 1000003u ^ HashValue(values[k]);
    }
    bool found = false;
    auto range = index.equal_range(key);
    for (auto it = range.first; it != range.second && !found; ++it) {
      right_->cur_ = it->second;
      bool equal = true;
      for (size_t k = 0; k < leftPairs_.size() && equal; ++k)
        equal = CompareForOrder(values[k], right_->KeptValue(rightPairs_[k]), false) == 0;
      found = equal;
    }
    if (found == (operation_ == TQuandraSetOperation::Intersect)) emit();
  });
}

// ---------------------------------------------------------------------------
// Group by

TQuandraAOGroupBy::TQuandraAOGroupBy(std::unique_ptr<TQuandraAO> child, const TQuandraFields* groupBy) {
  left_ = std::move(child);
  refuseUnhide_ = true;
  CopyChildColumns(left_.get(), true);
  if (!groupBy) return;
  for (size_t i = 0; i < groupBy->size(); ++i) {
    const TQuandraSelectListItem& item = (*groupBy)[i];
    std::vector<int32_t> found;
    const int32_t count = TQuandraAO::FindFields(item.FieldName, item.TableName, &found, false);
    if (count != 1)
      QuandraRaiseFmt(10343, QuandraMsg::SInvalidJoinField,
                      {item.TableName, item.FieldName, static_cast<int32_t>(i), count});
    groupColumns_.push_back(found[0]);
  }
}

void TQuandraAOGroupBy::SetSelectList(TQuandraFields* items, bool /*distinct*/) {
  // Plain columns must be grouped (and are not allowed beside aggregates
  // over the whole input).
  if (items)
    for (const TQuandraSelectListItem& item : *items) {
      if (item.Expression || item.Star) continue;
      std::vector<int32_t> found;
      if (TQuandraAO::FindFields(item.FieldName, item.TableName, &found, false) == 0)
        QuandraRaiseFmt(10341, QuandraMsg::SCannotFindFieldInTable, {item.FieldName, item.TableName});
      if (std::find(groupColumns_.begin(), groupColumns_.end(), found[0]) == groupColumns_.end()) {
        const TQuandraFieldLink& c = columns_[static_cast<size_t>(found[0])];
        QuandraRaiseFmt(10342, QuandraMsg::SFieldNotInGroupBy, {c.TableName, item.FieldName, found[0], c.Name});
      }
    }
  TQuandraAO::SetSelectList(items, false);
}

void TQuandraAOGroupBy::CollectAggregates() {
  aggregates_.clear();
  keptColumns_.clear();
  slotOf_.assign(columns_.size(), -1);
  auto keep = [&](int32_t col) {
    if (col < 0 || col >= ColumnCount() || columns_[static_cast<size_t>(col)].Computed) return;
    if (slotOf_[static_cast<size_t>(col)] >= 0) return;
    slotOf_[static_cast<size_t>(col)] = static_cast<int32_t>(keptColumns_.size());
    keptColumns_.push_back(col);
  };
  for (int32_t g : groupColumns_) keep(g);
  // Columns outside aggregates are read when the group comes out; those
  // inside are read while the rows come.
  auto walk = [&](auto&& self, TQuandraExprNode* n) -> void {
    if (auto* a = dynamic_cast<TQuandraExprNodeAggregated*>(n)) {
      aggregates_.push_back(a);
      return;
    }
    if (auto* f = dynamic_cast<TQuandraExprNodeField*>(n); f && f->Operator() == this && f->IsBound())
      keep(f->ColumnNumber());
    for (auto& c : n->Children) self(self, c.get());
  };
  for (TQuandraFieldLink& c : columns_)
    if (c.Computed && c.Expression && c.Expression->Root) walk(walk, c.Expression->Root.get());
  if (filter_ && filter_->Root) walk(walk, filter_->Root.get());
  for (int32_t col : projection_) keep(col);
  for (int32_t col : sortColumns_) keep(col);
}

void TQuandraAOGroupBy::OpenInputs() {
  if (!left_->CanStream()) left_->Open();
}

void TQuandraAOGroupBy::ReadSourceValue(TQuandraVariant& value, const TQuandraFieldLink& link) {
  if (!groupValues_) {
    TQuandraAO::ReadSourceValue(value, link);
    return;
  }
  const int32_t slot = slotOf_[static_cast<size_t>(&link - columns_.data())];
  if (slot >= 0) value.Assign(groupValues_[slot], true);
}

void TQuandraAOGroupBy::Produce(TQuandraRowCallback emit) {
  CollectAggregates();
  const size_t keyCount = groupColumns_.size();
  const size_t keptCount = keptColumns_.size();
  const size_t aggregateCount = aggregates_.size();
  std::vector<size_t> keySlot;
  size_t firstPlain = 0;  // kept columns from here on are not keys
  for (int32_t g : groupColumns_) {
    keySlot.push_back(static_cast<size_t>(slotOf_[static_cast<size_t>(g)]));
    firstPlain = std::max(firstPlain, keySlot.back() + 1);
  }
  // Each group's kept columns (of its last row) and aggregate states.
  TBlockStore<TQuandraVariant> values(keptCount);
  TBlockStore<TQuandraAggregateState> states(aggregateCount);
  auto useStates = [&](TQuandraAggregateState* states) {
    for (size_t a = 0; a < aggregateCount; ++a) aggregates_[a]->UseState(states ? &states[a] : nullptr);
  };
  // The nodes go back to their own state however this ends.
  struct Restore {
    TQuandraAOGroupBy& op;
    ~Restore() {
      for (TQuandraExprNodeAggregated* a : op.aggregates_) a->UseState(nullptr);
      op.groupValues_ = nullptr;
    }
  } restore{*this};

  THashSlots groupOf;
  std::vector<TQuandraVariant> keys(keyCount);
  size_t current = SIZE_MAX;
  left_->Stream([&] {
    for (size_t k = 0; k < keyCount; ++k) GetFieldValue(keys[k], groupColumns_[k]);
    const TRowKey hash = KeyOf(keys.data(), keyCount);
    const int64_t found = groupOf.Find(hash, [&](int64_t g) {
      const TQuandraVariant* kept = values.At(static_cast<size_t>(g));
      for (size_t k = 0; k < keyCount; ++k)
        if (!SameValue(kept[keySlot[k]], keys[k])) return false;
      return true;
    });
    size_t group = found >= 0 ? static_cast<size_t>(found) : SIZE_MAX;
    TQuandraVariant* kept;
    if (group == SIZE_MAX) {
      group = values.Size();
      kept = values.Add();
      useStates(states.Add());
      groupOf.Add(hash, static_cast<int64_t>(group));
      current = group;
      for (TQuandraExprNodeAggregated* a : aggregates_) a->StartAggregation();
    } else {
      kept = values.At(group);
      if (group != current) {
        useStates(states.At(group));
        current = group;
      }
    }
    for (size_t k = 0; k < keyCount; ++k) kept[keySlot[k]].Assign(keys[k], true);
    for (size_t s = firstPlain; s < keptCount; ++s) GetFieldValue(kept[s], keptColumns_[s]);
    for (TQuandraExprNodeAggregated* a : aggregates_) a->Accumulate();
  });
  if (values.Size() == 0) {
    // Aggregates over no rows still give one row; plain columns read NULL.
    if (keyCount > 0 || !hasAggregate_) return;
    for (TQuandraExprNodeAggregated* a : aggregates_) a->StartAggregation();
    aggregateOnly_ = true;
    emit();
    aggregateOnly_ = false;
    return;
  }
  // Groups come out in key order.
  std::vector<size_t> order(values.Size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const TQuandraVariant* x = values.At(a);
    const TQuandraVariant* y = values.At(b);
    for (size_t k = 0; k < keyCount; ++k) {
      const int c = CompareForOrder(x[keySlot[k]], y[keySlot[k]], false);
      if (c != 0) return c < 0;
    }
    return false;
  });
  for (size_t g : order) {
    useStates(states.At(g));
    groupValues_ = values.At(g);
    emit();
  }
}
