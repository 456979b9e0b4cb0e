/*
 * Checks a table search against an oracle that filters an in-memory copy of the rows. The fixture
 * builds a table of three integer columns with an ascending (a, b) index and a descending c index,
 * and records each inserted row's ID and values. Make turns oracle conditions into scan conditions
 * backed by key buffers. CheckAgainstOracle compares collecting, first, last and next-after
 * answers in record order and in each index's order. The later tests cover merging conditions,
 * splitting expressions and restoring them, searching after indexes change, long walks over
 * deleted rows, and GotoKey.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/expressions/QuandraExpressions.h"
#include "engine/sql/lexer/QuandraLexer.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraRecordBitmap.h"
#include "engine/storage/QuandraTableSearch.h"
#include "tests/engine/storage/StubCursor.h"
#include "tests/engine/storage/TableCursor.h"

namespace {

using K = TQuandraScanKind;
using FT = TQuandraFieldType;
// These match the field order MakeTable defines, so they double as column numbers for SetInt and
// GetFieldData and as indexes into Row::V.
enum Col { kA, kB, kC };

// The oracle's copy of one inserted row; Passes finds it by record ID, so a row missing from rows
// never matches.
struct Row {
  RecordID ID;
  int32_t V[3];
};

// A key condition as the oracle sees it: index 0 is (a, b), index 1 is c
// descending.
struct Cond {
  // 0 picks the (a, b) index in both Make and OracleCompare; 1 picks c.
  int Index;
  K Kind;
  // Leading key columns compared: 1 or 2 on (a, b), where Key[1] is ignored at 1; only Key[0] is
  // used for c.
  int32_t Count;
  int32_t Key[2];
};

bool SameID(const RecordID& x, const RecordID& y) { return x.PageNo == y.PageNo && x.PageItemNo == y.PageItemNo; }
// Page first, then item: the record order that expected lists are sorted into.
bool IDLess(const RecordID& x, const RecordID& y) {
  return x.PageNo != y.PageNo ? x.PageNo < y.PageNo : x.PageItemNo < y.PageItemNo;
}

// The row's key compared with the condition's, in index order.
int OracleCompare(const Row& row, const Cond& c) {
  // The c index is descending, so the sign is flipped: row c = 3 against key 1 gives -1, and a
  // Less condition on c keeps rows whose c is greater.
  if (c.Index == 1) return row.V[kC] == c.Key[0] ? 0 : (row.V[kC] > c.Key[0] ? -1 : 1);
  // Lexicographic over the first Count columns: row (2, 4) against key (2, 3) gives 1 at Count 2
  // but 0 at Count 1.
  for (int i = 0; i < c.Count; ++i)
    if (row.V[i] != c.Key[i]) return row.V[i] < c.Key[i] ? -1 : 1;
  return 0;
}

// Maps the comparison sign onto the condition kind; a kind outside these five matches nothing.
bool OraclePass(const Row& row, const Cond& c) {
  const int r = OracleCompare(row, c);
  switch (c.Kind) {
    case K::Equal: return r == 0;
    case K::Less: return r < 0;
    case K::Greater: return r > 0;
    case K::LessOrEqual: return r <= 0;
    case K::GreaterOrEqual: return r >= 0;
    default: return false;
  }
}

// Table columns as the expression layer reads them (integers only).
class ExprView : public TQuandraExprCursor {
 public:
  // Adapts the fixture's TableCursor to the expression layer, so parsed filters can find columns
  // and read or write integer values in record buffers.
  explicit ExprView(TableCursor& cursor) : cursor_(cursor) {}
  // Matches the name case-insensitively against the field definitions and fills the column's
  // number, name, offset and types; false when no field matches.
  bool FindColumn(std::string_view name, TQuandraExprColumn& column) const override {
    const TQuandraFieldDefs& defs = cursor_.Table()->FieldDefs();
    for (int32_t i = 0; i < defs.GetCount(); ++i)
      if (classlib::SameText(defs.GetItem(i).Name(), name)) {
        column.Number = i;
        column.Name = defs.GetItem(i).Name();
        column.Offset = defs.GetItem(i).DataOffset();
        column.FieldType = defs.GetItem(i).FieldType();
        column.DataType = FieldTypeToDataType(column.FieldType);
        return true;
      }
    return false;
  }
  bool FindColumnByID(int32_t, TQuandraExprColumn&) const override { return false; }
  void* RecordBuffer() const override { return cursor_.RecordBuffer; }
  void GetColumnValue(const void* buffer, int32_t column, TQuandraVariant& value) override {
    int32_t n = 0;
    // When the cursor gives no value for the field, the variant is cleared with integer type
    // instead of being set.
    if (!cursor_.GetFieldData(column, static_cast<const uint8_t*>(buffer), &n)) {
      value.Clear(TQuandraDataType::Integer);
      return;
    }
    value.SetAsInteger(n);
  }
  void* NewRecordBuffer() override {
    uint8_t* buffer = cursor_.AllocRecordBuffer();
    cursor_.InitRecord(buffer, false);
    return buffer;
  }
  void SetColumnValue(void* buffer, int32_t column, const TQuandraVariant& value) override {
    cursor_.SetFieldValue(column, value, true, static_cast<uint8_t*>(buffer));
  }

 private:
  TableCursor& cursor_;
};

// SetUp registers the session before the cursor is built on it. Tests that need a different table
// set uniqueAB and call MakeTable again.
class TableSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.AddSession(&session);
    cursor = std::make_unique<TableCursor>(db, session, "t");
    MakeTable();
  }
  void MakeTable() {
    // Rows of an earlier table are dropped so the oracle sees only the new one.
    rows.clear();
    TQuandraFieldDefs fields;
    for (const char* name : {"a", "b", "c"}) {
      auto& def = fields.Add();
      def.SetName(name);
      def.SetFieldType(FT::Integer, 0);
    }
    TQuandraIndexDefs indexes;
    auto& ab = indexes.Add();
    ab.SetName("ab");
    ab.AddColumn("a");
    ab.AddColumn("b");
    ab.SetUnique(uniqueAB);
    auto& c = indexes.Add();
    c.SetName("c");
    c.AddColumn("c", true);
    cursor->Create(fields, indexes, TQuandraConstraintDefs());
    // Conditions and CurrentIndexID name indexes by object ID, so the IDs are read back after
    // creation.
    indexAB = Table().IndexDefs().FindIndexDef("ab")->ObjectID();
    indexC = Table().IndexDefs().FindIndexDef("c")->ObjectID();
  }
  void TearDown() override {
    // Key buffers from Make and GotoKey live until here, so conditions built from them stay valid
    // across repeated searches in a test.
    for (uint8_t*& key : keys) MemoryManager().FreeAndNil(key);
    cursor.reset();
  }

  TQuandraTableData& Table() { return *cursor->Table(); }

  void SetInt(int32_t column, int32_t n, uint8_t* buffer = nullptr) {
    TQuandraVariant v;
    v.SetAsInteger(n);
    cursor->SetFieldValue(column, v, true, buffer);
  }

  // Posts the record and keeps its ID and values in rows, so every later oracle check mirrors the
  // table.
  void Insert(int32_t a, int32_t b, int32_t c) {
    cursor->InitRecord(cursor->RecordBuffer, true);
    SetInt(kA, a);
    SetInt(kB, b);
    SetInt(kC, c);
    cursor->PostRecord(true);
    ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
    rows.push_back({cursor->CurrentRecordID, {a, b, c}});
  }

  // Each condition gets its own initialised key buffer. For (a, b), key column i is written to
  // column i, which works because kA and kB are 0 and 1.
  TQuandraScanSearchCondition Make(const Cond& c) {
    uint8_t* key = cursor->AllocRecordBuffer();
    keys.push_back(key);
    cursor->InitRecord(key, false);
    TQuandraScanSearchCondition out;
    out.Kind = c.Kind;
    out.KeyColumnCount = c.Count;
    out.KeyBuffer = key;
    if (c.Index == 0) {
      out.IndexID = indexAB;
      for (int i = 0; i < c.Count; ++i) SetInt(i, c.Key[i], key);
    } else {
      out.IndexID = indexC;
      SetInt(kC, c.Key[0], key);
    }
    return out;
  }

  // The record IDs in the order the cursor's index (or record order) gives.
  std::vector<RecordID> CursorOrder(int32_t indexID) {
    // Leaves the cursor on this index (or on record order for -1), and the searches that follow in
    // CheckAgainstOracle run on that view.
    cursor->CurrentIndexID = indexID;
    std::vector<RecordID> ids;
    cursor->SetToBegin();
    while (cursor->GetRecord(TQuandraGetRecordMode::Next) == TQuandraGetRecordResult::OK)
      ids.push_back(cursor->CurrentRecordID);
    return ids;
  }

  // Linear lookup by ID; an ID not in rows, such as a deleted record's, fails.
  bool Passes(const RecordID& id, const std::vector<Cond>& conds) {
    for (const Row& row : rows)
      if (SameID(row.ID, id))
        return std::all_of(conds.begin(), conds.end(), [&](const Cond& c) { return OraclePass(row, c); });
    return false;
  }

  // Collects, and finds first, last and next in every cursor order, checking
  // each answer against the filtered rows.
  void CheckAgainstOracle(const std::vector<Cond>& conds, const std::string& label) {
    TQuandraTableSearch search(Table());
    std::vector<TQuandraScanSearchCondition> made;
    for (const Cond& c : conds) made.push_back(Make(c));
    // Each search gets a fresh array over the same key buffers, since normalizing can merge or
    // drop entries in the array it is given, as the normalizing test shows.
    const auto array = [&] {
      TQuandraScanSearchConditionArray a;
      for (const auto& c : made) a.Add(c);
      return a;
    };
    // Record-order list of all matches, independent of any view.
    std::vector<RecordID> expected;
    for (const Row& row : rows)
      if (Passes(row.ID, conds)) expected.push_back(row.ID);
    std::sort(expected.begin(), expected.end(), IDLess);

    // -1 is record order; then each index in turn.
    for (int32_t indexID : {-1, indexAB, indexC}) {
      const std::vector<RecordID> order = CursorOrder(indexID);
      // The view's order filtered by the oracle; its ends are the expected first and last, and
      // index views are compared against it.
      std::vector<RecordID> matchingInOrder;
      for (const RecordID& id : order)
        if (Passes(id, conds)) matchingInOrder.push_back(id);
      const std::string where = label + " cursor index " + std::to_string(indexID);

      TQuandraRecordBitmap set(&Table());
      // The set is told whether the cursor walks an index; the Sorted checks below depend on this.
      set.SetIndexOrdered(indexID != -1);
      RecordID found;
      auto conditions = array();
      // With a set the call collects every match and returns false. The final true starts from the
      // view's start (or end); the next-after loop passes false to continue from the current
      // record.
      EXPECT_FALSE(search.SearchConditions(cursor.get(), conditions, false, &set, found, true, true));
      std::vector<RecordID> got;
      for (int32_t i = 1; i <= set.Count(); ++i) got.push_back(set.ItemAt(i));
      std::vector<RecordID> sorted = got;
      std::sort(sorted.begin(), sorted.end(), IDLess);
      // Membership is checked first, ignoring order.
      ASSERT_TRUE(std::equal(sorted.begin(), sorted.end(), expected.begin(), expected.end(), SameID))
          << where << ": " << got.size() << " collected, " << expected.size() << " expected";
      if (indexID == -1) {
        // Record order, whatever order the index walk met them in.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end(), SameID)) << where;
        EXPECT_TRUE(set.Items().Sorted) << where;
      } else {
        // Index order: the keys ascend as the index orders them.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), matchingInOrder.begin(), matchingInOrder.end(),
                               [&](const RecordID& x, const RecordID& y) {
                                 // Keys are compared, not IDs, because rows with equal keys may
                                 // come in any order among themselves, e.g. two (2, 1) rows on the
                                 // non-unique ab index.
                                 return Table().GetIndex(indexID).CompareRecordKeys(RowBuffer(x), RowBuffer(y), 0) == 0;
                               }))
            << where;
      }

      // Forward must find the view's first match and backward its last; either finds something
      // exactly when any row matches.
      for (bool forward : {true, false}) {
        conditions = array();
        const bool hit = search.SearchConditions(cursor.get(), conditions, false, nullptr, found, forward, true);
        ASSERT_EQ(hit, !expected.empty()) << where;
        if (hit) {
          const RecordID& want = forward ? matchingInOrder.front() : matchingInOrder.back();
          EXPECT_TRUE(Passes(found, conds)) << where;
          if (indexID == -1) {
            EXPECT_TRUE(SameID(found, want)) << where;
          } else {
            // In an index view, a tie on the key is enough, since any row with the wanted key is a
            // valid answer.
            EXPECT_EQ(Table().GetIndex(indexID).CompareRecordKeys(RowBuffer(found), RowBuffer(want), 0), 0) << where;
          }
        }
      }
      // Next after each row of the view, in record order or within equal keys.
      for (size_t i = 0; i < order.size(); ++i) {
        // Positions the cursor on that record and clears both end flags, so the search continues
        // after it instead of from an end.
        cursor->CurrentRecordID = order[i];
        cursor->BOF = cursor->EOF_ = false;
        conditions = array();
        const bool hit = search.SearchConditions(cursor.get(), conditions, false, nullptr, found, true, false);
        // The expected answer is the next matching record later in the view; none later means the
        // search must miss.
        const auto next = std::find_if(order.begin() + static_cast<ptrdiff_t>(i) + 1, order.end(),
                                       [&](const RecordID& id) { return Passes(id, conds); });
        ASSERT_EQ(hit, next != order.end()) << where << " next after position " << i;
        if (hit) {
          EXPECT_TRUE(Passes(found, conds)) << where;
          if (indexID == -1) {
            EXPECT_TRUE(SameID(found, *next)) << where;
          }
        }
      }
    }
  }

  const uint8_t* RowBuffer(const RecordID& id) {
    // Zeroed to record size before fetching; a failed fetch is reported but still returns the
    // buffer.
    scratch.assign(static_cast<size_t>(cursor->RecordSize), 0);
    EXPECT_TRUE(Table().FetchRecord(0, id, scratch.data()));
    // Kept per call; the comparisons copy into their own slots.
    buffers.push_back(scratch);
    return buffers.back().data();
  }

  TQuandraMemoryDatabaseData db;
  StubSession session;
  std::unique_ptr<TableCursor> cursor;
  std::vector<Row> rows;
  // Raw buffers from AllocRecordBuffer, freed in TearDown.
  std::vector<uint8_t*> keys;
  std::vector<uint8_t> scratch;
  std::vector<std::vector<uint8_t>> buffers;
  int32_t indexAB = -1;
  int32_t indexC = -1;
  // Read only by MakeTable, so changing it has effect only with a following MakeTable call.
  bool uniqueAB = false;
};

// 4 × 3 grid with c = (a + b) % 3, so the single (2, 1) row has c = 0: the c = 0 condition holds
// for it and c = 1 fails.
TEST_F(TableSearchTest, EqualityOnAWholeUniqueKeyFindsItsOneRow) {
  uniqueAB = true;
  MakeTable();
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 3; ++b) Insert(a, b, (a + b) % 3);
  CheckAgainstOracle({{0, K::Equal, 2, {2, 1}}}, "whole key");
  CheckAgainstOracle({{1, K::Equal, 1, {0}}, {0, K::Equal, 2, {2, 1}}}, "whole key, c holds");
  CheckAgainstOracle({{0, K::Equal, 2, {2, 1}}, {1, K::Equal, 1, {1}}}, "whole key, c fails");
  // a ≥ 2 at Count 1 still admits (2, 1), so the bound narrows nothing.
  CheckAgainstOracle({{0, K::Equal, 2, {2, 1}}, {0, K::GreaterOrEqual, 1, {2, 0}}}, "whole key within a bound");
  CheckAgainstOracle({{0, K::Equal, 2, {9, 9}}}, "no such key");
  // Count 1 makes this a = 2, three rows on a unique index.
  CheckAgainstOracle({{0, K::Equal, 1, {2, 0}}}, "first column only");

  // The key alone skips the planning; the cursor's callback still judges the
  // row it finds (given a copy of it), and the set still takes the cursor's order.
  TQuandraTableSearch search(Table());
  // A lone whole-key equality, searched in record order below.
  const TQuandraScanSearchCondition key = Make({0, K::Equal, 2, {2, 1}});
  const auto collect = [&](bool forward) {
    TQuandraRecordBitmap set(&Table());
    TQuandraScanSearchConditionArray conditions;
    conditions.Add(key);
    RecordID found;
    EXPECT_FALSE(search.SearchConditions(cursor.get(), conditions, false, &set, found, forward, true));
    std::vector<RecordID> ids;
    for (int32_t i = 1; i <= set.Count(); ++i) ids.push_back(set.ItemAt(i));
    return std::make_pair(ids, set.Items().Sorted);
  };
  cursor->CurrentIndexID = -1;
  int32_t seen = -1;
  for (const bool pass : {true, false}) {
    // The callback reads b from the buffer it is given; seen = 1 shows it ran on the (2, 1) row,
    // and returning false empties the set.
    cursor->FilterRecordCallback = [&](const uint8_t* buffer) {
      int32_t b = 0;
      EXPECT_TRUE(cursor->GetFieldData(kB, buffer, &b));
      seen = b;
      return pass;
    };
    const auto [ids, sorted] = collect(true);
    EXPECT_EQ(seen, 1);
    ASSERT_EQ(ids.size(), pass ? 1u : 0u);
    if (pass) {
      EXPECT_TRUE(Passes(ids[0], {{0, K::Equal, 2, {2, 1}}}));
    }
    EXPECT_TRUE(sorted);
  }
  cursor->FilterRecordCallback = nullptr;
  // Collecting backward, or with KeepUnsorted set, leaves the set unsorted; forward collection
  // otherwise marks it sorted.
  EXPECT_FALSE(collect(false).second);
  cursor->KeepUnsorted = true;
  EXPECT_FALSE(collect(true).second);
  cursor->KeepUnsorted = false;
  EXPECT_TRUE(collect(true).second);
}

TEST_F(TableSearchTest, PlannedSearchMatchesPlainFilter) {
  // Fixed seed, so every run builds the same tables and conditions.
  std::mt19937 random(20240611);
  // Uniform-ish values 0..n-1 by modulo.
  const auto pick = [&](int n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); };
  const K kinds[] = {K::Equal, K::Less, K::Greater, K::LessOrEqual, K::GreaterOrEqual};
  for (int table = 0; table < 12; ++table) {
    MakeTable();
    // 1 to 14 rows with values 0..3, while keys range 0..4, so some conditions match no row.
    const int n = 1 + pick(14);
    for (int i = 0; i < n; ++i) Insert(pick(4), pick(4), pick(4));
    for (int trial = 0; trial < 25; ++trial) {
      std::vector<Cond> conds;
      for (int j = 0; j < 2; ++j) {
        Cond c{};
        // Mostly on (a, b), so both counts meet on one index.
        c.Index = pick(4) == 0 ? 1 : 0;
        c.Kind = kinds[pick(5)];
        c.Count = c.Index == 1 ? 1 : 1 + pick(2);
        // Key[1] is also drawn for c conditions but never read.
        c.Key[0] = pick(5);
        c.Key[1] = pick(5);
        conds.push_back(c);
      }
      CheckAgainstOracle(conds, "table " + std::to_string(table) + " trial " + std::to_string(trial));
      // Stops at the first fatal mismatch instead of repeating it for every remaining trial.
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(TableSearchTest, EqualityOnPrefixMeetsStrictBoundOnLongerKey) {
  // a = 2 and (a, b) < (2, 3): rows (2, 0..2) match, though the keys agree
  // on their shared column.
  for (int b = 0; b < 5; ++b) Insert(2, b, 0);
  // Rows are (2, 0..4) plus (1, 9) as a non-match for a = 2.
  Insert(1, 9, 0);
  // Expected (2, 0), (2, 1), (2, 2).
  CheckAgainstOracle({{0, K::Equal, 1, {2, 0}}, {0, K::Less, 2, {2, 3}}}, "= then <");
  // (a, b) > (2, 1) with a = 2 keeps (2, 2), (2, 3), (2, 4); the equality comes second to try the
  // other order.
  CheckAgainstOracle({{0, K::Greater, 2, {2, 1}}, {0, K::Equal, 1, {2, 0}}}, "> then =");
  // a ≤ 2 with (a, b) > (2, 3) keeps only (2, 4).
  CheckAgainstOracle({{0, K::LessOrEqual, 1, {2, 0}}, {0, K::Greater, 2, {2, 3}}}, "<= then >");
  // (a, b) < (2, 2) with a ≥ 2 keeps (2, 0), (2, 1).
  CheckAgainstOracle({{0, K::Less, 2, {2, 2}}, {0, K::GreaterOrEqual, 1, {2, 0}}}, "< then >=");
}

TEST_F(TableSearchTest, NormalizingMergesOrEmptiesKeyConditions) {
  Insert(1, 1, 1);
  TQuandraTableSearch search(Table());
  TQuandraScanSearchConditionArray conditions;
  conditions.Add(Make({0, K::GreaterOrEqual, 2, {1, 1}}));
  conditions.Add(Make({0, K::LessOrEqual, 2, {1, 1}}));
  // ≥ and ≤ on the same whole key (1, 1) merge into one Equal condition.
  ASSERT_TRUE(search.NormalizeConditions(conditions));
  ASSERT_EQ(conditions.Count(), 1);
  EXPECT_EQ(conditions.Item(0)->Kind, K::Equal);

  TQuandraScanSearchConditionArray clash;
  clash.Add(Make({0, K::Equal, 1, {1, 0}}));
  clash.Add(Make({0, K::Equal, 1, {2, 0}}));
  // a = 1 and a = 2 cannot both hold, so normalizing reports false; Key[1] is ignored at Count 1.
  EXPECT_FALSE(search.NormalizeConditions(clash));
}

TEST_F(TableSearchTest, ExpressionsAreTakenApartAndGivenBack) {
  // Rows have b = a % 2 and c = 5 − a. a = 3 (c 2) and a = 5 (c 0) match; a = 4 fails b = 1.
  for (int a = 0; a < 6; ++a) Insert(a, a % 2, 5 - a);
  ExprView view(*cursor);
  TQuandraExpression e;
  e.ParseFilter(&view, "a >= 2 AND b = 1 AND c < 3", false, false);
  e.BindToCursor(&view);
  TQuandraTableSearch search(Table());
  TQuandraRecordBitmap set(&Table());
  RecordID found;
  EXPECT_FALSE(search.Search(cursor.get(), &e, false, &set, found, true, true, nullptr));
  std::vector<int32_t> as;
  for (int32_t i = 1; i <= set.Count(); ++i)
    for (const Row& row : rows)
      if (SameID(row.ID, set.ItemAt(i))) as.push_back(row.V[kA]);
  EXPECT_EQ(as, (std::vector<int32_t>{3, 5}));
  // The comparisons went back: the expression still filters on its own.
  cursor->InitRecord(cursor->RecordBuffer, false);
  SetInt(kA, 1);
  SetInt(kB, 1);
  SetInt(kC, 0);
  EXPECT_FALSE(e.EvaluateRecord(cursor->RecordBuffer));
  SetInt(kA, 4);
  EXPECT_TRUE(e.EvaluateRecord(cursor->RecordBuffer));

  // A failing record test still gives the comparisons back.
  cursor->FilterRecordCallback = [](const uint8_t*) -> bool { throw std::runtime_error("stop"); };
  // The callback throws during Search; the evaluations after it show every comparison was still
  // restored.
  EXPECT_THROW(search.Search(cursor.get(), &e, false, &set, found, true, true, nullptr), std::runtime_error);
  cursor->FilterRecordCallback = nullptr;
  EXPECT_TRUE(e.EvaluateRecord(cursor->RecordBuffer));
  SetInt(kA, 1);
  EXPECT_FALSE(e.EvaluateRecord(cursor->RecordBuffer));
  SetInt(kA, 4);

  // Locate moves onto the first match; a failed one leaves the cursor.
  EXPECT_TRUE(search.LocateByExpression(cursor.get(), &e));
  EXPECT_TRUE(SameID(cursor->CurrentRecordID, rows[3].ID));
  TQuandraExpression none;
  none.ParseFilter(&view, "a > 100", false, false);
  none.BindToCursor(&view);
  EXPECT_FALSE(search.LocateByExpression(cursor.get(), &none));
  EXPECT_TRUE(SameID(cursor->CurrentRecordID, rows[3].ID));
}

// An expression searched with again after the table's indexes changed reads
// them anew: a dropped index is not asked for, a new one serves.
TEST_F(TableSearchTest, AKeptExpressionFollowsTheIndexesAsTheyAreNow) {
  // c = a % 3, so c = 1 holds for a = 1 and a = 4.
  for (int a = 0; a < 6; ++a) Insert(a, a % 2, a % 3);
  ExprView view(*cursor);
  TQuandraExpression e;
  e.ParseFilter(&view, "c = 1", false, false);
  e.BindToCursor(&view);
  TQuandraTableSearch search(Table());
  auto matches = [&] {
    TQuandraRecordBitmap set(&Table());
    RecordID found;
    search.Search(cursor.get(), &e, false, &set, found, true, true, nullptr);
    std::vector<int32_t> as;
    for (int32_t i = 1; i <= set.Count(); ++i)
      for (const Row& row : rows)
        if (SameID(row.ID, set.ItemAt(i))) as.push_back(row.V[kA]);
    std::sort(as.begin(), as.end());
    return as;
  };
  EXPECT_EQ(matches(), (std::vector<int32_t>{1, 4}));
  // A second search with the same expression must give the same answer.
  EXPECT_EQ(matches(), (std::vector<int32_t>{1, 4}));
  const uint64_t before = Table().DefinitionsVersion();
  Table().DeleteIndex(indexC, cursor.get());
  // Dropping an index changes the definitions version.
  EXPECT_NE(Table().DefinitionsVersion(), before);
  EXPECT_EQ(matches(), (std::vector<int32_t>{1, 4}));
  TQuandraIndexDef byC;
  byC.SetName("c2");
  byC.AddColumn("c");
  Table().AddIndex(byC, cursor.get());
  // Inserted after c2 exists, so it is indexed by it and must appear.
  Insert(7, 0, 1);
  EXPECT_EQ(matches(), (std::vector<int32_t>{1, 4, 7}));
  Table().DeleteIndex(Table().IndexDefs().FindIndexDef("c2")->ObjectID(), cursor.get());
  EXPECT_EQ(matches(), (std::vector<int32_t>{1, 4, 7}));
}

// Walks over many leaves, deleted rows among them, collect what the oracle
// keeps, in record order and in the walked index's order, with and without a
// filter callback (which gets a copy of each record).
TEST_F(TableSearchTest, LongWalksCollectWhatTheOracleKeeps) {
  // a = i % 50, b = i / 50 (0..29), c = i % 3; 1500 rows span many index leaves.
  for (int i = 0; i < 1500; ++i) Insert(i % 50, i / 50, i % 3);
  std::vector<Row> kept;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Every row with i % 7 == 3 is deleted: fetched into the record buffer, tagged with its ID,
    // then removed.
    if (i % 7 != 3) {
      kept.push_back(rows[i]);
      continue;
    }
    ASSERT_TRUE(Table().FetchRecord(0, rows[i].ID, cursor->RecordBuffer));
    cursor->SetBufferRecordID(cursor->RecordBuffer, rows[i].ID);
    cursor->DeleteRecord();
    ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
  }
  // Deleted rows leave the oracle, so Passes rejects their IDs.
  rows = kept;
  struct Case {
    std::vector<Cond> conds;
    bool callback;
  };
  // 5 ≤ a < 15 twice, with and without the callback; (a, b) > (40, 7); (a, b) ≤ (3, 20).
  const Case cases[] = {
      {{{0, K::GreaterOrEqual, 1, {5, 0}}, {0, K::Less, 1, {15, 0}}}, false},
      {{{0, K::GreaterOrEqual, 1, {5, 0}}, {0, K::Less, 1, {15, 0}}}, true},
      {{{0, K::Greater, 2, {40, 7}}}, false},
      {{{0, K::LessOrEqual, 2, {3, 20}}}, true},
  };
  TQuandraTableSearch search(Table());
  for (const Case& c : cases) {
    std::vector<RecordID> expected;
    for (const Row& row : rows)
      if (Passes(row.ID, c.conds) && !(c.callback && row.V[kC] == 2)) expected.push_back(row.ID);
    // Each case must keep some rows, so an empty result cannot pass unnoticed.
    ASSERT_FALSE(expected.empty());
    std::sort(expected.begin(), expected.end(), IDLess);
    if (c.callback)
      cursor->FilterRecordCallback = [&](const uint8_t* buffer) {
        int32_t v = 0;
        return cursor->GetFieldData(kC, buffer, &v) && v != 2;
      };
    for (int32_t indexID : {-1, indexAB}) {
      cursor->CurrentIndexID = indexID;
      TQuandraScanSearchConditionArray conditions;
      for (const Cond& cond : c.conds) conditions.Add(Make(cond));
      TQuandraRecordBitmap set(&Table());
      set.SetIndexOrdered(indexID != -1);
      RecordID found;
      EXPECT_FALSE(search.SearchConditions(cursor.get(), conditions, false, &set, found, true, true));
      std::vector<RecordID> got;
      for (int32_t i = 1; i <= set.Count(); ++i) got.push_back(set.ItemAt(i));
      // Only membership is checked here, so index-order results are sorted into record order
      // first.
      if (indexID != -1) std::sort(got.begin(), got.end(), IDLess);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin(), expected.end(), SameID))
          << "index " << indexID << " callback " << c.callback << ": " << got.size() << " of " << expected.size();
    }
    cursor->FilterRecordCallback = nullptr;
  }
}

TEST_F(TableSearchTest, GotoKeyFindsOrStays) {
  // a runs 0, 2, 4, 6, 8; no row has a = 5.
  for (int a = 0; a < 5; ++a) Insert(a * 2, 0, 0);
  TQuandraTableSearch search(Table());
  cursor->CurrentIndexID = indexAB;
  cursor->KeyBuffer = cursor->AllocRecordBuffer();
  keys.push_back(cursor->KeyBuffer);
  cursor->InitRecord(cursor->KeyBuffer, false);
  SetInt(kA, 5, cursor->KeyBuffer);
  cursor->CurrentRecordID = rows[0].ID;
  // An exact miss on a = 5 returns false and the cursor keeps rows[0].
  EXPECT_FALSE(search.GotoKey(cursor.get(), K::Equal));
  EXPECT_TRUE(SameID(cursor->CurrentRecordID, rows[0].ID));
  // The first key ≥ 5 is a = 6, inserted fourth, hence rows[3].
  EXPECT_TRUE(search.GotoKey(cursor.get(), K::GreaterOrEqual));
  EXPECT_TRUE(SameID(cursor->CurrentRecordID, rows[3].ID));
  // The buffer is freed through keys in TearDown, so the cursor drops its pointer to it here.
  cursor->KeyBuffer = nullptr;
}

}  // namespace
