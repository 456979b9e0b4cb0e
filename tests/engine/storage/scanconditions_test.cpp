/*
 * Checks the scan search condition array: adding plain and expression-backed conditions, deleting
 * by position, moving, and the round trip in which each expression turns its comparisons into
 * index conditions plus restore entries that RestoreConditions later hands back. FakeExpression
 * records two things. A static list, shared by every instance, holds the order in which
 * expressions were asked to extract, and each instance records which comparisons it got back. A
 * restore entry carries a key buffer, a comparison node and the owning expression. The last test
 * checks that an entry missing any one of them is refused and left in the caller's list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common/QuandraMemory.h"
#include "engine/storage/schema/QuandraScanConditions.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

// Stands in for an expression: each extraction turns its comparisons into
// index conditions; restored comparisons are recorded.
class FakeExpression : public TQuandraConditionExpression {
 public:
  // Each int in pending_ later serves as a comparison node: its address goes into the restore
  // entries and is read back in AddCondition, so pending_ must not grow or be replaced after an
  // extraction.
  FakeExpression(std::string name, std::vector<int> comparisons) : name_(std::move(name)), pending_(comparisons) {}

  void ExtractScanConditions(const TQuandraIndexDefs&, TQuandraScanSearchConditionArray& conditions,
                             TQuandraScanRestoreList& pending) override {
    // Records the call order in the shared static list, so a test can see which expressions the
    // array asked and in what sequence.
    calls.push_back(name_);
    // Iterating by reference makes &node point into pending_ rather than at a loop copy that would
    // be gone by the time the restore list is used.
    for (int& node : pending_) {
      TQuandraScanSearchCondition c;
      c.Kind = TQuandraScanKind::Greater;
      c.KeyBuffer = MemoryManager().GetMem(16);
      c.KeyColumnCount = 1;
      // IndexID carries the comparison's number so the test can find it in the array; the 16 bytes
      // from the memory manager become its key buffer, which the restore entry then carries.
      c.IndexID = node;
      conditions.Add(c);
      // The entry pairs the key buffer with the comparison and this expression, so restoring can
      // give the comparison back to the expression that gave it up.
      pending.push_back({c.KeyBuffer, reinterpret_cast<TQuandraExprNode*>(&node), this});
    }
  }
  void AddCondition(TQuandraExprNode* comparison) override {
    // The only pointers that reach here are addresses of pending_'s ints; the int is read back and
    // kept in restored.
    restored.push_back(*reinterpret_cast<int*>(comparison));
  }
  bool HasUnsatisfiableCondition() override { return false; }
  // With no comparisons left to hand over, the expression counts as trivially true.
  bool IsTriviallyTrue() const override { return pending_.empty(); }
  bool EvaluateRecord(const void*) override { return true; }

  // Shared by every instance, so a test that checks it clears it first.
  static inline std::vector<std::string> calls;
  std::vector<int> restored;

 private:
  std::string name_;
  std::vector<int> pending_;
};

// The index definitions pass through untouched here.
const TQuandraIndexDefs& NoIndexDefs() {
  static int placeholder;
  return *reinterpret_cast<const TQuandraIndexDefs*>(&placeholder);
}

// Many conditions, deletes among them and moves keep the order and the
// addresses handed out (a move copies).
TEST(ScanConditions, ManyConditionsDeletesAndMoves) {
  TQuandraScanSearchConditionArray a;
  std::vector<TQuandraScanSearchCondition*> added;
  for (int32_t id = 0; id < 20; ++id) {
    TQuandraScanSearchCondition c;
    c.IndexID = id;
    // Add returns the stored condition's address; the list keeps them so positions can be compared
    // after deletes.
    added.push_back(a.Add(c));
  }
  const auto ids = [](const TQuandraScanSearchConditionArray& array) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < array.Count(); ++i) out.push_back(array.Item(i)->IndexID);
    return out;
  };
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(a.Item(i), added[static_cast<size_t>(i)]);
  // Deleting the last, then a middle, then the first entry: each position still names the intended
  // ID because only later entries shift.
  a.Delete(19);
  a.Delete(8);
  a.Delete(0);
  EXPECT_EQ(ids(a), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
  // After the front entry goes, the surviving conditions keep the addresses Add returned; only
  // their positions move down by one.
  EXPECT_EQ(a.Item(0), added[1]);
  EXPECT_EQ(a.Item(16), added[18]);
  while (a.Count() > 2) a.Delete(a.Count() - 1);
  TQuandraScanSearchCondition c;
  c.IndexID = 30;
  a.Add(c);
  EXPECT_EQ(ids(a), (std::vector<int32_t>{1, 2, 30}));

  // Moving takes all three conditions and leaves the source empty but still usable, as the adds
  // that follow show.
  TQuandraScanSearchConditionArray moved(std::move(a));
  EXPECT_EQ(ids(moved), (std::vector<int32_t>{1, 2, 30}));
  EXPECT_EQ(a.Count(), 0);
  for (int32_t id = 40; id < 52; ++id) {
    c.IndexID = id;
    a.Add(c);
  }
  moved = std::move(a);
  EXPECT_EQ(moved.Count(), 12);
  EXPECT_EQ(moved.Item(11)->IndexID, 51);
  // Position 12 equals the count of 12, the first one out of range.
  EXPECT_EQ(EngineErrorCode([&] { moved.Delete(12); }), 10413);
}

TEST(ScanConditions, AddCopyAndDelete) {
  TQuandraScanSearchConditionArray a;
  try {
    // A default condition is refused; the message reports its IndexID of -1 and a count of 0.
    a.Add(TQuandraScanSearchCondition{});
    FAIL();
  } catch (const EQuandraException& e) {
    EXPECT_EQ(e.NativeError(), 10388);
    EXPECT_NE(e.Message().find("indexID = -1, count = 0"), std::string::npos);
  }

  TQuandraScanSearchCondition c;
  c.Kind = TQuandraScanKind::LessOrEqual;
  c.IndexID = 4;
  c.KeyColumnCount = 2;
  int key = 0;
  c.KeyBuffer = &key;
  TQuandraScanSearchCondition* stored = a.Add(c);
  // Add stored a copy, so changing the caller's condition afterwards does not reach it.
  c.IndexID = 9;  // the caller's condition stays its own
  EXPECT_EQ(stored->IndexID, 4);
  EXPECT_EQ(stored->KeyBuffer, &key);  // shared, not copied
  EXPECT_EQ(stored->Kind, TQuandraScanKind::LessOrEqual);

  FakeExpression e("e", {});
  // An expression entry gets no scan kind and IndexID -1, and only points at the expression.
  TQuandraScanSearchCondition* byExpression = a.AddExpression(&e);
  EXPECT_EQ(byExpression->Kind, TQuandraScanKind::None);
  EXPECT_EQ(byExpression->IndexID, -1);
  EXPECT_EQ(byExpression->Expression, &e);
  ASSERT_EQ(a.Count(), 2);

  // Both the count itself and -1 are out of range for Delete.
  EXPECT_EQ(EngineErrorCode([&] { a.Delete(2); }), 10413);
  EXPECT_EQ(EngineErrorCode([&] { a.Delete(-1); }), 10413);
  // Deleting the plain condition moves the expression entry to position 0.
  a.Delete(0);
  ASSERT_EQ(a.Count(), 1);
  EXPECT_EQ(a.Item(0)->Expression, &e);
}

TEST(ScanConditions, ExtractThenRestoreGivesEveryComparisonBack) {
  FakeExpression::calls.clear();
  FakeExpression first("first", {11, 12}), second("second", {21});
  TQuandraScanSearchConditionArray a;
  a.AddExpression(&first);
  TQuandraScanSearchCondition keyOnly;
  keyOnly.IndexID = 3;
  a.Add(keyOnly);
  // The plain condition between the two expressions takes no part in extraction.
  a.AddExpression(&second);

  TQuandraScanRestoreList restore;
  // Walking the array in order, each expression appends its comparisons at the end: first puts 11
  // and 12 at positions 3 and 4, and second puts 21 at 5; the three original entries stay, so the
  // count is 6.
  a.ExtractIndexConditions(NoIndexDefs(), restore);
  EXPECT_EQ(FakeExpression::calls, (std::vector<std::string>{"first", "second"}));
  ASSERT_EQ(a.Count(), 6);
  EXPECT_EQ(a.Item(3)->IndexID, 11);
  EXPECT_EQ(a.Item(5)->IndexID, 21);
  ASSERT_EQ(restore.size(), 3u);

  // Each entry goes back to its own expression in extraction order, and the list ends empty.
  TQuandraScanSearchConditionArray::RestoreConditions(restore);
  EXPECT_TRUE(restore.empty());  // the key buffers went with the entries
  EXPECT_EQ(first.restored, (std::vector<int>{11, 12}));
  EXPECT_EQ(second.restored, (std::vector<int>{21}));
}

TEST(ScanConditions, IncompleteRestoreEntries) {
  FakeExpression e("e", {});
  int node = 1;
  auto* comparison = reinterpret_cast<TQuandraExprNode*>(&node);
  struct Case {
    bool expression, comparison, key;
    int32_t code;
  };
  // Each case leaves out exactly one of expression, comparison and key buffer; each gap has its
  // own error code.
  for (Case c : {Case{false, true, true, 20060}, Case{true, false, true, 20061}, Case{true, true, false, 20062}}) {
    void* key = c.key ? MemoryManager().GetMem(8) : nullptr;
    TQuandraScanRestoreList list{{key, c.comparison ? comparison : nullptr, c.expression ? &e : nullptr}};
    EXPECT_EQ(EngineErrorCode([&] { TQuandraScanSearchConditionArray::RestoreConditions(list); }), c.code);
    ASSERT_EQ(list.size(), 1u);  // left with the caller
    // The refused entry stays with the caller, so the test frees its key buffer here.
    MemoryManager().FreeAndNillMem(key);
  }
  // No incomplete entry reached AddCondition.
  EXPECT_TRUE(e.restored.empty());
}

}  // namespace
