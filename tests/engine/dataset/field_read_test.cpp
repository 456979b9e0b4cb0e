// Numbers read back through the table component's fields: values and NULLs,
// while scanning and while editing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/DBDataLinks.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/Variant.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraBaseEngine.h"

namespace {

using namespace classlib;

class FieldReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QuandraStartEngine();
    t.SetTableName("FieldReads");
    t.FieldDefs().Add("id", ftInteger, 0, true);
    t.FieldDefs().Add("big", ftLargeint);
    t.FieldDefs().Add("amount", ftFloat);
    t.FieldDefs().Add("small", ftSmallint);
    t.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
    t.CreateTable();
    t.Open();
  }
  void TearDown() override {
    t.Close();
    t.DeleteTable();
  }

  TQuandraTable t;
};

TEST_F(FieldReadTest, NumbersAndNullsReadBack) {
  struct Row {
    int32_t id;
    bool withValues;
    int64_t big;
    double amount;
    int16_t small;
  } rows[] = {{1, true, INT64_MIN, -0.5, -7}, {2, false, 0, 0, 0}, {3, true, INT64_MAX, 1e300, 32767}};
  for (const Row& r : rows) {
    t.Append();
    t.FieldByName("id").SetAsInteger(r.id);
    if (r.withValues) {
      t.FieldByName("big").SetAsLargeInt(r.big);
      t.FieldByName("amount").SetAsFloat(r.amount);
      t.FieldByName("small").SetAsInteger(r.small);
    }
    t.Post();
  }
  t.SetIndexName("pk");
  std::vector<int32_t> seen;
  size_t i = 0;
  for (t.First(); !t.Eof(); t.Next(), ++i) {
    const Row& r = rows[i];
    seen.push_back(t.FieldByName("id").AsInteger());
    EXPECT_EQ(t.FieldByName("big").IsNull(), !r.withValues) << r.id;
    EXPECT_EQ(t.FieldByName("amount").IsNull(), !r.withValues) << r.id;
    EXPECT_EQ(t.FieldByName("small").IsNull(), !r.withValues) << r.id;
    if (!r.withValues) {
      EXPECT_TRUE(t.FieldByName("amount").Value().IsNull());
      EXPECT_EQ(t.FieldByName("amount").AsFloat(), 0.0);
      continue;
    }
    EXPECT_EQ(t.FieldByName("big").AsLargeInt(), r.big);
    EXPECT_EQ(t.FieldByName("amount").AsFloat(), r.amount);
    EXPECT_EQ(t.FieldByName("amount").Value().AsDouble(), r.amount);
    EXPECT_EQ(t.FieldByName("small").AsInteger(), r.small);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3}));

  // The edit buffer is read, not the stored row.
  t.First();
  t.Edit();
  t.FieldByName("amount").SetAsFloat(2.25);
  t.FieldByName("big").Clear();
  EXPECT_EQ(t.FieldByName("amount").AsFloat(), 2.25);
  EXPECT_TRUE(t.FieldByName("big").IsNull());
  t.Cancel();
  EXPECT_EQ(t.FieldByName("amount").AsFloat(), -0.5);
  EXPECT_EQ(t.FieldByName("big").AsLargeInt(), INT64_MIN);
}

// A scan by index over several leaves sees the rows another component
// inserts ahead of it and not those it deletes ahead; a row changed ahead is
// read as it now stands.
TEST_F(FieldReadTest, ScanByIndexSeesChangesMadeDuringIt) {
  constexpr int32_t kRows = 3000;
  for (int32_t id = 2; id <= 2 * kRows; id += 2) {
    t.Append();
    t.FieldByName("id").SetAsInteger(id);
    t.FieldByName("amount").SetAsFloat(id * 0.5);
    t.Post();
  }
  TQuandraTable other;
  other.SetTableName("FieldReads");
  other.Open();
  other.SetIndexName("pk");
  const auto change = [&](int32_t id, auto&& what) {
    ASSERT_TRUE(other.FindKey({Variant(id)})) << id;
    what();
  };
  t.SetIndexName("pk");
  std::vector<int32_t> seen, expected;
  for (int32_t id = 2; id <= 2 * kRows; id += 2)
    if (id != 1004 && id != 5000) expected.push_back(id);
  expected.insert(std::find(expected.begin(), expected.end(), 1002) + 1, 1003);
  double amounts = 0, expectedAmounts = 0;
  for (int32_t id : expected) expectedAmounts += id == 4002 ? -1.0 : id * 0.5;
  for (t.First(); !t.Eof(); t.Next()) {
    const int32_t id = t.FieldByName("id").AsInteger();
    seen.push_back(id);
    amounts += t.FieldByName("amount").AsFloat();
    if (id == 1000) {
      other.Append();
      other.FieldByName("id").SetAsInteger(1003);
      other.FieldByName("amount").SetAsFloat(1003 * 0.5);
      other.Post();
      change(1004, [&] { other.Delete(); });
    } else if (id == 4000) {
      change(4002, [&] {
        other.Edit();
        other.FieldByName("amount").SetAsFloat(-1.0);
        other.Post();
      });
      change(5000, [&] { other.Delete(); });
    }
  }
  other.Close();
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(amounts, expectedAmounts);
}

// A scan along the index still serves whatever is attached to the table: a
// link attached partway hears every later move and none while controls are
// disabled, a calculated field is worked out for each row, and an edit left
// pending when the scan moves on is posted.
TEST_F(FieldReadTest, ScanServesLinksCalculatedFieldsAndPendingEdits) {
  class MoveCounter : public TDataLink {
   public:
    int checks = 0, scrolls = 0;

   protected:
    void CheckBrowseMode() override { ++checks; }
    void DataSetScrolled(int) override { ++scrolls; }
  };
  constexpr int32_t kRows = 600;
  for (int32_t id = 1; id <= kRows; ++id) {
    t.Append();
    t.FieldByName("id").SetAsInteger(id);
    t.FieldByName("amount").SetAsFloat(id);
    t.Post();
  }
  t.Close();
  for (int i = 0; i < t.FieldDefs().Count(); ++i) t.FieldDefs()[i].CreateField(t);
  TField* doubled = t.Fields().Add(std::make_unique<TFloatField>());
  doubled->SetFieldName("doubled");
  doubled->SetFieldKind(fkCalculated);
  t.OnCalcFields = [](TDataSet& ds) {
    ds.FieldByName("doubled").SetAsFloat(2 * ds.FieldByName("amount").AsFloat());
  };
  t.Open();
  t.SetIndexName("pk");
  TDataSource source;
  MoveCounter counter;
  counter.SetDataSource(&source);
  int rows = 0, wrongCalc = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    const int32_t id = t.FieldByName("id").AsInteger();
    ++rows;
    if (t.FieldByName("doubled").AsFloat() != 2.0 * t.FieldByName("amount").AsFloat()) ++wrongCalc;
    if (id == 100) source.SetDataSet(&t);
    if (id == 200) t.DisableControls();
    if (id == 300) t.EnableControls();
    if (id == 400) {
      t.Edit();
      t.FieldByName("amount").SetAsFloat(-1);
    }
  }
  EXPECT_EQ(rows, kRows);
  EXPECT_EQ(wrongCalc, 0);
  // Moves from rows 100-199 and 300-600 (the last one finds the end).
  EXPECT_EQ(counter.scrolls, 100 + 301);
  EXPECT_GE(counter.checks, counter.scrolls);
  ASSERT_TRUE(t.FindKey({Variant(400)}));
  EXPECT_EQ(t.FieldByName("amount").AsFloat(), -1.0);
  source.SetDataSet(nullptr);
}

}  // namespace
