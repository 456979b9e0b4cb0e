#include "engine/sql/operators/QuandraAOJoin.h"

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

namespace {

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
    if (rows >= int64_t(INT32_MAX))
      QuandraRaiseFmt(QuandraErr::JoinIndexTooLarge, QuandraMsg::SGetMemError, {std::string("join index")});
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

bool IsIntegerType(TQuandraDataType t) { return t >= TQuandraDataType::ShortInt && t <= TQuandraDataType::Cardinal; }
bool IsFloatType(TQuandraDataType t) {
  return (t >= TQuandraDataType::Single && t <= TQuandraDataType::Extended) || t == TQuandraDataType::Currency;
}

// Whether a value of type T hashes as it would once converted into TYPE, the
// type its key pair compares in: HashValue hashes every number by the double
// it equals and texts of one width by their characters.
bool HashesAs(TQuandraDataType t, TQuandraDataType type) {
  if (t == type || (IsIntegerType(t) && IsIntegerType(type))) return true;
  if ((IsIntegerType(t) || IsFloatType(t)) &&
      (type == TQuandraDataType::Double || type == TQuandraDataType::Extended || type == TQuandraDataType::Currency))
    return true;
  const bool text = IsTextDataType(t) && IsTextDataType(type);
  return text && IsWideTextDataType(t) == IsWideTextDataType(type);
}

// The hash of a key value as its pair compares it, in TYPE; false when the
// value does not convert into TYPE (only a compare can then tell, and it
// raises the error a filter would).
bool KeyHashIn(const TQuandraVariant& v, TQuandraDataType type, TQuandraVariant& scratch, uint64_t& hash) {
  if (HashesAs(v.DataType(), type)) {
    hash = KeyHash(v);
    return true;
  }
  if (type == TQuandraDataType::Unknown) return false;
  try {
    scratch.Assign(v, true);
    scratch.ConvertTo(type);
  } catch (const EQuandraException&) {
    return false;
  }
  hash = HashValue(scratch);
  return true;
}

}  // namespace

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
      QuandraRaiseFmt(QuandraErr::JoinFieldListsDiffer, QuandraMsg::SListsLengthDiffer,
                      {static_cast<int32_t>(n1), static_cast<int32_t>(n2)});
    for (size_t i = 0; i < n1; ++i) {
      for (int pass = 0; pass < 2; ++pass) {
        const TQuandraExprColumnName& name = pass == 0 ? (*firstList)[i] : (*secondList)[i];
        std::vector<int32_t> found;
        const int32_t count = FindFields(name.Name, name.Qualifier, &found, false);
        if (count != 1)
          QuandraRaiseFmt(pass == 0 ? QuandraErr::JoinFirstFieldInvalid : QuandraErr::JoinSecondFieldInvalid,
                          QuandraMsg::SInvalidJoinField, {name.Qualifier, name.Name, static_cast<int32_t>(i), count});
        (pass == 0 ? a : b).push_back(found[0]);
      }
    }
  }
  if (a.size() != b.size())
    QuandraRaiseFmt(QuandraErr::JoinKeyCountsDiffer, QuandraMsg::SListsLengthDiffer,
                    {static_cast<int32_t>(a.size()), static_cast<int32_t>(b.size())});
  if (a.empty()) QuandraRaiseFmt(QuandraErr::JoinNoKeyFields, QuandraMsg::SEmptyFieldList, {0});
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] < leftCount) == (b[i] < leftCount))
      QuandraRaiseFmt(QuandraErr::JoinFieldsSameTable, QuandraMsg::SJoinFieldsSameTable,
                      {columns_[static_cast<size_t>(a[i])].Name, columns_[static_cast<size_t>(b[i])].Name, a[i], b[i]});
    rightFirst_.push_back(a[i] >= leftCount);
    if (a[i] >= leftCount) std::swap(a[i], b[i]);
    leftKeys_.push_back(a[i]);
    rightKeys_.push_back(b[i] - leftCount);
  }
  if (natural) KeysByName();
  MakeUniqueColumnNames();
}

void TQuandraAOJoin::KeysByName() {
  // The joined column is the preserved side's: INNER and LEFT joins show the
  // left key, RIGHT joins the right one. A FULL join's key is either side's,
  // so its bare name stays ambiguous.
  if (type_ == TQuandraJoinType::Full || type_ == TQuandraJoinType::Cross) return;
  const int32_t leftCount = left_->ColumnCount();
  for (size_t i = 0; i < leftKeys_.size(); ++i) {
    const int32_t other = type_ == TQuandraJoinType::Right ? leftKeys_[i] : leftCount + rightKeys_[i];
    columns_[static_cast<size_t>(other)].QualifiedOnly = true;
  }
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

  // Each pair compares as its condition does: its first-named column's value
  // with the other's, in the type that comparison converts both into; a
  // value of another type is hashed in that type, so that equal values meet.
  const size_t keyCount = driveKeys.size();
  std::vector<TQuandraDataType> compareIn(keyCount);
  std::vector<bool> driveFirst(keyCount);
  for (size_t k = 0; k < keyCount; ++k) {
    const TQuandraDataType d = FieldTypeToDataType(drive->Column(driveKeys[k]).DataType);
    const TQuandraDataType p = FieldTypeToDataType(probe->Column(probeKeys[k]).DataType);
    driveFirst[k] = rightFirst_[k] == rightDrives;
    compareIn[k] = driveFirst[k] ? ComparisonType(d, p) : ComparisonType(p, d);
  }
  std::vector<TQuandraVariant> converted(keyCount);

  // Probe rows by key, in row order; a NULL key never matches. While every
  // row's single key is an integer, the index keeps it, and a driving
  // integer key compares with it there instead of in the kept row. A row
  // whose key does not convert is compared with every driving row instead.
  TJoinIndex index(probe->RecordCount());
  std::vector<int64_t> unhashed;
  bool integerKeys = keyCount == 1;
  for (probe->First(); !probe->Eof(); probe->Next()) {
    uint64_t key = 0;
    bool null = false, hashed = true;
    int64_t integer = 0;
    for (size_t k = 0; k < keyCount && hashed; ++k) {
      const TQuandraVariant& v = probe->KeptValue(probeKeys[k]);
      if ((null = v.IsNull())) break;
      if (integerKeys && !(FastInteger(v, integer) && HashesAs(v.DataType(), compareIn[k]))) integerKeys = false;
      uint64_t h = 0;
      hashed = KeyHashIn(v, compareIn[k], converted[k], h);
      key = key * 1000003u ^ h;
    }
    if (null) continue;
    if (hashed)
      index.Add(key, probe->cur_, integer);
    else
      unhashed.push_back(probe->cur_);
  }
  const bool direct = integerKeys && unhashed.empty() && index.MakeDirect();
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
  std::vector<TQuandraVariant> scratch(keyCount);
  std::vector<DriveKey> keys(keyCount);
  // The key as a value, for a compare that integers cannot decide.
  auto keyValue = [&](size_t k) -> const TQuandraVariant& {
    if (!keys[k].Value) keys[k].Value = &drive->ValueRef(driveKeys[k], scratch[k]);
    return *keys[k].Value;
  };
  // Whether the probed row's keys equal the driving row's, as the condition
  // compares them.
  auto keysEqual = [&] {
    for (size_t k = 0; k < keyCount; ++k) {
      const TQuandraVariant& kept = probe->KeptValue(probeKeys[k]);
      bool equal;
      if (int64_t y; keys[k].IsInteger && !kept.IsNull() && FastInteger(kept, y))
        equal = keys[k].Integer == y;
      else if (driveFirst[k])
        equal = keyValue(k).Compare(kept, true, false, false) == QuandraCmpEqual;
      else
        equal = kept.Compare(keyValue(k), true, false, false) == QuandraCmpEqual;
      if (!equal) return false;
    }
    return true;
  };
  drive->Stream([&] {
    bool any = false;
    uint64_t key = 0;
    bool null = false, hashed = true;
    for (size_t k = 0; k < keyCount && !null; ++k) {
      DriveKey& d = keys[k];
      d.Value = nullptr;
      if (!d.Settled) {
        TQuandraStoredColumn from;
        d.Direct = drive->StoredColumnRef(driveKeys[k], from) &&
                   ((from.Def->DataType() == TQuandraDataType::Integer && from.Def->DataSize() >= 4) ||
                    (from.Def->DataType() == TQuandraDataType::LargeInt && from.Def->DataSize() >= 8)) &&
                   HashesAs(from.Def->DataType(), compareIn[k]);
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
      if (null) break;
      d.IsInteger = FastInteger(v, d.Integer) && HashesAs(v.DataType(), compareIn[k]);
      uint64_t h = 0;
      if (d.IsInteger)
        h = HashInteger(d.Integer);
      else if (hashed)
        hashed = KeyHashIn(v, compareIn[k], converted[k], h);
      key = key * 1000003u ^ h;
    }
    // A probed row whose keys are equal: it matches when the match condition
    // holds too.
    auto take = [&](int64_t p) {
      if (match_ && !match_->IsEmpty() && !match_->EvaluateBoolean()) return;
      any = true;
      if (full) matched[static_cast<size_t>(p)] = true;
      emit();
    };
    if (!null && direct && keys[0].IsInteger) {
      // The only row the hashed walk below would find equal.
      if (const int64_t p = index.Direct(keys[0].Integer); p >= 0) {
        probe->cur_ = p;
        take(p);
      }
    } else if (!null && !hashed) {
      // A key that does not convert: compared with every probed row.
      for (int64_t p = 0; p < probe->RecordCount(); ++p) {
        probe->cur_ = p;
        if (keysEqual()) take(p);
      }
    } else if (!null) {
      for (int64_t p = index.First(key); p >= 0; p = index.Next(p)) {
        probe->cur_ = p;
        // Keys hashed alike must also compare equal.
        const bool equal = integerKeys && keys[0].IsInteger ? keys[0].Integer == index.IntegerKey(p) : keysEqual();
        if (equal) take(p);
      }
      for (const int64_t p : unhashed) {
        probe->cur_ = p;
        if (keysEqual()) take(p);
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
