// Scan search conditions: what the expression layer hands the table layer so
// it can drive a search by an index key or test an expression per record.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraTypes.h"

class TQuandraIndexDefs;
class TQuandraExprNode;
class TQuandraConditionExpression;
class TQuandraScanSearchCondition;
class TQuandraScanSearchConditionArray;

// Comparison of the record's index key with the condition's key, in index order.
enum class TQuandraScanKind : uint8_t { None = 0, Equal = 1, Less = 2, Greater = 3, LessOrEqual = 4, GreaterOrEqual = 5 };

// A comparison taken out of an expression while a search runs: it goes back
// into its expression afterwards, and the key buffer (an engine memory block)
// is freed.
struct TQuandraScanRestoreEntry {
  void* KeyBuffer = nullptr;
  TQuandraExprNode* Comparison = nullptr;
  TQuandraConditionExpression* Expression = nullptr;
  // false: the comparison stayed in its expression as well; only the key goes.
  bool Taken = true;
  // The key buffer's size when the expression may take it back for its next
  // search (0: it is freed).
  uint32_t KeySize = 0;
};
// The entries of one search, oldest first. A search mostly takes one or two
// comparisons: those live inside the list, so a search allocates no list.
class TQuandraScanRestoreList {
 public:
  TQuandraScanRestoreList() = default;
  TQuandraScanRestoreList(std::initializer_list<TQuandraScanRestoreEntry> entries) {
    for (const TQuandraScanRestoreEntry& e : entries) push_back(e);
  }
  TQuandraScanRestoreList(const TQuandraScanRestoreList&) = delete;
  TQuandraScanRestoreList& operator=(const TQuandraScanRestoreList&) = delete;

  bool empty() const { return first_ == count_; }
  size_t size() const { return count_ - first_; }
  TQuandraScanRestoreEntry& operator[](size_t i) { return data()[first_ + i]; }
  TQuandraScanRestoreEntry& front() { return data()[first_]; }
  void push_back(const TQuandraScanRestoreEntry& entry) {
    if (count_ < kInline) {
      ::new (&inline_.items[count_++]) TQuandraScanRestoreEntry(entry);
      return;
    }
    if (heap_.empty()) heap_.assign(inline_.items, inline_.items + kInline);
    heap_.push_back(entry);
    ++count_;
  }
  // Drops the oldest entry.
  void pop_front() {
    if (!empty()) ++first_;
  }

 private:
  static constexpr size_t kInline = 4;
  TQuandraScanRestoreEntry* data() { return heap_.empty() ? inline_.items : heap_.data(); }

  static_assert(std::is_trivially_copyable_v<TQuandraScanRestoreEntry> &&
                std::is_trivially_destructible_v<TQuandraScanRestoreEntry>);
  // Every search makes a list: only the entries pushed are made.
  union Slots {
    Slots() {}
    TQuandraScanRestoreEntry items[kInline];
  } inline_;
  std::vector<TQuandraScanRestoreEntry> heap_;
  size_t first_ = 0;
  size_t count_ = 0;
};

// A condition that is only a conjunction of "integer column op integer
// constant", tested on a record's bytes instead of through the expression
// tree.
enum class TQuandraRecordCompareOp : uint8_t { Equal, NotEqual, Less, Greater, LessOrEqual, GreaterOrEqual };
struct TQuandraRecordComparison {
  int32_t Column = 0;  // its null bit in the record buffer
  int32_t Offset = 0;  // of its data
  TQuandraDataType Type = TQuandraDataType::Integer;
  TQuandraRecordCompareOp Op = TQuandraRecordCompareOp::Equal;
  int64_t Constant = 0;
};
struct TQuandraCompiledCondition {
  std::vector<TQuandraRecordComparison> Conjuncts;
  // 1 every conjunct holds, 0 one does not; -1 when a column met before a
  // failing conjunct is NULL, which only the expression itself decides.
  // In line: a scan runs it for every record it walks.
  int Test(const uint8_t* buffer) const {
    using Op = TQuandraRecordCompareOp;
    bool sawNull = false;
    for (const TQuandraRecordComparison& c : Conjuncts) {
      const auto bit = static_cast<uint32_t>(c.Column);
      if (buffer[bit >> 3] & (1u << (bit & 7))) {
        sawNull = true;
        continue;
      }
      const int64_t v = ReadInteger(buffer + c.Offset, c.Type);
      bool holds = false;
      switch (c.Op) {
        case Op::Equal: holds = v == c.Constant; break;
        case Op::NotEqual: holds = v != c.Constant; break;
        case Op::Less: holds = v < c.Constant; break;
        case Op::Greater: holds = v > c.Constant; break;
        case Op::LessOrEqual: holds = v <= c.Constant; break;
        case Op::GreaterOrEqual: holds = v >= c.Constant; break;
      }
      if (!holds) return 0;
    }
    return sawNull ? -1 : 1;
  }

 private:
  static int64_t ReadInteger(const uint8_t* data, TQuandraDataType type) {
    switch (type) {
      case TQuandraDataType::ShortInt: return static_cast<int8_t>(*data);
      case TQuandraDataType::Byte: return *data;
      case TQuandraDataType::SmallInt: {
        int16_t x;
        std::memcpy(&x, data, 2);
        return x;
      }
      case TQuandraDataType::Word: {
        uint16_t x;
        std::memcpy(&x, data, 2);
        return x;
      }
      case TQuandraDataType::Integer: {
        int32_t x;
        std::memcpy(&x, data, 4);
        return x;
      }
      case TQuandraDataType::Cardinal: {
        uint32_t x;
        std::memcpy(&x, data, 4);
        return x;
      }
      default: {
        int64_t x;
        std::memcpy(&x, data, 8);
        return x;
      }
    }
  }
};

// The part of the expression class that the storage layer calls. The
// expression layer implements it.
class TQuandraConditionExpression {
 public:
  virtual ~TQuandraConditionExpression() = default;
  // Takes the usable comparison conjuncts out as index conditions appended to
  // conditions, recording each in pending.
  virtual void ExtractScanConditions(const TQuandraIndexDefs& indexDefs, TQuandraScanSearchConditionArray& conditions,
                                     TQuandraScanRestoreList& pending) = 0;
  // The same, where version (never 0) changes whenever indexDefs may have:
  // what was read of them may be kept while it stays.
  virtual void ExtractScanConditions(const TQuandraIndexDefs& indexDefs, uint64_t /*version*/,
                                     TQuandraScanSearchConditionArray& conditions, TQuandraScanRestoreList& pending) {
    ExtractScanConditions(indexDefs, conditions, pending);
  }
  // When the whole condition is one "=" between an indexed column and a value
  // of the column's own integer type: that index condition in KEY, its key
  // buffer kept by the expression and written from the value as it is now.
  // Nothing is taken out of the condition. False otherwise (extract then).
  virtual bool KeyEquality(const TQuandraIndexDefs& /*indexDefs*/, uint64_t /*version*/,
                           TQuandraScanSearchCondition& /*key*/) {
    return false;
  }
  // Gives a comparison back as a further conjunct.
  virtual void AddCondition(TQuandraExprNode* comparison) = 0;
  // Takes back a key buffer of one of its entries (size: the entry's
  // KeySize); by default it is freed.
  virtual void ReleaseKeyBuffer(void* keyBuffer, uint32_t size);
  // True when some conjunct can never hold, so a search needs no scan.
  virtual bool HasUnsatisfiableCondition() = 0;
  // True when nothing is left to test (every conjunct went to an index).
  virtual bool IsTriviallyTrue() const = 0;
  // The condition evaluated against one record buffer of its table.
  virtual bool EvaluateRecord(const void* buffer) = 0;
  // The condition as it stands as a compiled test; false when some part of it
  // needs the expression tree. The test holds until the expression changes.
  virtual bool CompileRecordTest(TQuandraCompiledCondition& /*test*/) { return false; }
};

class TQuandraScanSearchCondition {
 public:
  TQuandraScanKind Kind = TQuandraScanKind::None;
  // Record-layout buffer with the key in the index's columns; owned by whoever
  // built the condition.
  void* KeyBuffer = nullptr;
  int32_t KeyColumnCount = 0;
  int32_t IndexID = -1;
  // Evaluated per record; not owned.
  TQuandraConditionExpression* Expression = nullptr;

  // Usable: it names an index or carries an expression.
  bool IsValid() const { return IndexID != -1 || Expression != nullptr; }
};

static_assert(std::is_trivially_copyable_v<TQuandraScanSearchCondition> &&
              std::is_trivially_destructible_v<TQuandraScanSearchCondition>);

class TQuandraScanSearchConditionArray {
 public:
  TQuandraScanSearchConditionArray() = default;
  // A moved array's conditions are copied into this one, so pointers from
  // the other array do not carry over.
  TQuandraScanSearchConditionArray(TQuandraScanSearchConditionArray&& other) { TakeFrom(other); }
  TQuandraScanSearchConditionArray& operator=(TQuandraScanSearchConditionArray&& other);

  int32_t Count() const { return count_; }
  TQuandraScanSearchCondition* Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }

  // Appends a condition holding only the expression.
  TQuandraScanSearchCondition* AddExpression(TQuandraConditionExpression* expression);
  // Appends a copy; the given condition stays with the caller.
  TQuandraScanSearchCondition* Add(const TQuandraScanSearchCondition& condition);
  void Delete(int32_t index);

  // Lets each condition's expression add its index conditions (in order);
  // version as the expressions' ExtractScanConditions takes it, 0 if unknown.
  void ExtractIndexConditions(const TQuandraIndexDefs& indexDefs, TQuandraScanRestoreList& restore,
                              uint64_t version = 0);
  // Puts every recorded comparison back into its expression and frees its
  // key buffer; the list ends empty.
  static void RestoreConditions(TQuandraScanRestoreList& restore);

 private:
  static constexpr int32_t kInline = 8;
  void TakeFrom(TQuandraScanSearchConditionArray& other);
  void Clear();

  // Every search builds an array of a few conditions: the first ones and the
  // list of items live inside the array, later ones on the heap. A slot is
  // not reused after a Delete, so a condition's address stays fixed. Only the
  // slots and items in use are set: an array is made for every search.
  union Slots {
    Slots() {}
    TQuandraScanSearchCondition items[kInline];
  } slots_;
  int32_t slotsUsed_ = 0;
  std::vector<std::unique_ptr<TQuandraScanSearchCondition>> spilled_;
  std::array<TQuandraScanSearchCondition*, kInline> inlineItems_;
  std::vector<TQuandraScanSearchCondition*> heapItems_;
  TQuandraScanSearchCondition** items_ = inlineItems_.data();
  bool onHeap_ = false;
  int32_t count_ = 0;
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SInvalidScanCondition{"SInvalidScanCondition",
                                                       "Invalid scan condition - indexID = %d, count = %d"};
inline constexpr TQuandraMessage SPointerIsNil{"SPointerIsNil", "Pointer is nil"};
}  // namespace QuandraMsg
