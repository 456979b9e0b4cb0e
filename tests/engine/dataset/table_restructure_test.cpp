/*
 * Checks how restructuring a closed table changes its stored columns and indexes, and what it
 * keeps: rows, the primary index, the auto-increment sequence and other tables' foreign keys. Each
 * test builds a three-row table with MakeItems, edits the RestructureAdvFieldDefs or
 * RestructureIndexDefs, then calls RestructureTable with a log string. The helpers Rows and
 * AppendAndGetId open the table themselves and close it again. That matters because
 * RestructureTable throws on an open table. A failed restructure returns false and adds an error
 * line to the log, and the table is then checked for being unchanged.
 */
#include <gtest/gtest.h>

#include <string>

#include "classlib/DBDataSet.h"
#include "classlib/DBFieldDefs.h"
#include "classlib/DBFields.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

namespace {

using namespace classlib;
using FT = TQuandraFieldType;

class RestructureTest : public ::testing::Test {
 protected:
  void SetUp() override { QuandraStartEngine(); }
};

// FieldType holds the raw uint8_t of the enum; a size of 0 suits the fixed-width types.
void AddColumn(TQuandraAdvFieldDefs& defs, const std::string& name, FT type, int32_t size = 0,
               bool required = false) {
  TQuandraAdvFieldDef& def = defs.Add();
  def.Name = name;
  def.FieldType = static_cast<uint8_t>(type);
  def.Size = size;
  def.Required = required;
}

// The table must already be open; id is left unset so the auto-increment column assigns it.
void AppendItem(TQuandraTable& t, const std::string& name, int qty) {
  t.Append();
  t.FieldByName("name").SetAsString(name);
  t.FieldByName("qty").SetAsInteger(qty);
  t.Post();
}

// id (auto-increment, primary), name, qty; three rows, two sharing a name.
void MakeItems(TQuandraTable& t, const std::string& tableName) {
  t.SetTableName(tableName);
  AddColumn(t.AdvFieldDefs(), "id", FT::AutoIncInteger);
  AddColumn(t.AdvFieldDefs(), "name", FT::Varchar, 20);
  AddColumn(t.AdvFieldDefs(), "qty", FT::Integer);
  t.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
  t.CreateTable();
  t.Open();
  AppendItem(t, "nail", 10);
  AppendItem(t, "bolt", 20);
  AppendItem(t, "nail", 30);
  // Left closed, so that RestructureTable accepts the table.
  t.Close();
}

// Every row as id:name:qty, with the columns the table has.
std::string Rows(TQuandraTable& t) {
  // FindField returns null for an absent column, so the same text serves before and after a column
  // is added or dropped; a NULL note prints as "null", e.g. "1:nail:10:null,".
  std::string out;
  t.Open();
  for (t.First(); !t.Eof(); t.Next()) {
    out += t.FieldByName("id").AsString() + ":" + t.FieldByName("name").AsString();
    if (TField* qty = t.FindField("qty")) out += ":" + qty->AsString();
    if (TField* note = t.FindField("note")) out += note->IsNull() ? ":null" : ":" + note->AsString();
    out += ",";
  }
  t.Close();
  return out;
}

int32_t AppendAndGetId(TQuandraTable& t, const std::string& name) {
  t.Open();
  t.Append();
  t.FieldByName("name").SetAsString(name);
  t.Post();
  // With the pk index the new row has the highest id and sorts last; an expected 4 after three
  // rows shows the sequence went on from 3.
  t.Last();
  const int32_t id = t.FieldByName("id").AsInteger();
  t.Close();
  return id;
}

TEST_F(RestructureTest, AddedColumnKeepsRowsIndexAndSequence) {
  TQuandraTable t;
  MakeItems(t, "ItemsAdd");
  AddColumn(t.RestructureAdvFieldDefs(), "note", FT::Varchar, 30);
  int progressCalls = 0;
  t.OnProgress = [&](TDataSet&, double, TQuandraTableOperation op, bool&) {
    EXPECT_EQ(op, tbopRestructure);
    ++progressCalls;
  };
  // Filled in beforehand, so the test sees that RestructureTable appends to the log and, on
  // success, appends nothing.
  std::string log = "earlier\r\n";
  ASSERT_TRUE(t.RestructureTable(log)) << log;
  EXPECT_EQ(log, "earlier\r\n");
  EXPECT_GT(progressCalls, 0);
  EXPECT_EQ(t.TableName(), "ItemsAdd");
  EXPECT_FALSE(t.Exclusive());
  EXPECT_EQ(Rows(t), "1:nail:10:null,2:bolt:20:null,3:nail:30:null,");
  EXPECT_GE(t.IndexDefs().IndexOf("pk"), 0);
  // The sequence goes on from the copied rows, so no ID is handed out twice.
  EXPECT_EQ(AppendAndGetId(t, "screw"), 4);

  // A fresh component on the restructured table sees the new column.
  TQuandraTable other;
  other.SetTableName("ItemsAdd");
  other.InitFieldDefs();
  EXPECT_NE(other.AdvFieldDefs().Find("note"), nullptr);
}

TEST_F(RestructureTest, DroppedColumnIsGoneAndOtherColumnsKeepTheirValues) {
  TQuandraTable t;
  MakeItems(t, "ItemsDrop");
  t.RestructureAdvFieldDefs().Delete("qty");
  std::string log;
  ASSERT_TRUE(t.RestructureTable(log)) << log;
  EXPECT_EQ(Rows(t), "1:nail,2:bolt,3:nail,");
  EXPECT_EQ(t.AdvFieldDefs().Find("qty"), nullptr);
  EXPECT_EQ(AppendAndGetId(t, "screw"), 4);
}

TEST_F(RestructureTest, FailedRestructureLeavesTableAsItWas) {
  // Each change is one the existing rows cannot satisfy: a required note column that the old rows
  // have no value for, or a unique index on name while "nail" appears twice.
  struct Case {
    const char* table;
    void (*change)(TQuandraTable&);
  } cases[] = {
      {"ItemsRequired",
       [](TQuandraTable& t) { AddColumn(t.RestructureAdvFieldDefs(), "note", FT::Varchar, 30, true); }},
      {"ItemsUnique",
       [](TQuandraTable& t) { t.RestructureIndexDefs().Add("byname", "name", TIndexOptions{ixUnique}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TQuandraTable t;
    MakeItems(t, c.table);
    const std::string before = Rows(t);
    c.change(t);
    std::string log = "earlier\r\n";
    EXPECT_FALSE(t.RestructureTable(log));
    // rfind(head, 0) == 0 is a prefix test: the earlier text is kept and the error line follows it
    // directly.
    const std::string head = std::string("earlier\r\nError - restructure table '") + c.table +
                             "' failed. Cannot copy data due to error: \r\n";
    EXPECT_EQ(log.rfind(head, 0), 0u) << log;
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
    EXPECT_FALSE(t.Exclusive());
    EXPECT_EQ(t.TableName(), c.table);

    // Rows, columns and indexes as before, seen through a fresh component too.
    EXPECT_EQ(Rows(t), before);
    TQuandraTable other;
    other.SetTableName(c.table);
    other.InitFieldDefs();
    // The three columns id, name and qty, with no note column.
    EXPECT_EQ(other.AdvFieldDefs().Count(), 3);
    EXPECT_EQ(other.AdvFieldDefs().Find("note"), nullptr);
    other.UpdateIndexDefs();
    EXPECT_EQ(other.IndexDefs().Count(), 1);
    EXPECT_EQ(other.IndexDefs().IndexOf("byname"), -1);
    // The failed attempt did not advance the sequence either.
    EXPECT_EQ(AppendAndGetId(t, "screw"), 4);
  }
}

TEST_F(RestructureTest, OpenTableIsRefusedOutright) {
  TQuandraTable t;
  MakeItems(t, "ItemsOpen");
  t.Open();
  std::string log;
  // The refusal is a throw, not a false return, and it leaves the log and the exclusive flag
  // untouched.
  EXPECT_THROW(t.RestructureTable(log), EDatabaseError);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(t.Exclusive());
  t.Close();
}

TEST_F(RestructureTest, KeysOfOtherTablesStillReferenceTheRestructuredTable) {
  TQuandraTable parent;
  MakeItems(parent, "ItemsParent");
  TQuandraTable child;
  child.SetTableName("ItemsChild");
  AddColumn(child.AdvFieldDefs(), "item", FT::Integer);
  child.CreateTable();
  TQuandraForeignKeyDef key;
  key.Name = "fk_item";
  key.ReferenceTableName = "ItemsParent";
  key.Columns = "item";
  child.AddForeignKey(key);

  AddColumn(parent.RestructureAdvFieldDefs(), "note", FT::Varchar, 30);
  std::string log;
  ASSERT_TRUE(parent.RestructureTable(log)) << log;

  child.Open();
  child.Append();
  // Parent id 2 exists ("bolt") and 99 does not, so only the first Post succeeds and the count
  // stays at 1.
  child.FieldByName("item").SetAsInteger(2);
  child.Post();
  child.Append();
  child.FieldByName("item").SetAsInteger(99);
  EXPECT_ANY_THROW(child.Post());
  child.Cancel();
  EXPECT_EQ(child.RecordCount(), 1);
  child.Close();
  // Rereads the definitions from storage; the reference is compared in upper case so letter case
  // cannot fail the check.
  child.InitFieldDefs();
  ASSERT_EQ(child.ForeignKeyDefs().Count(), 1);
  EXPECT_EQ(AnsiUpperCase(child.ForeignKeyDefs().Items(0)->ReferenceTableName), "ITEMSPARENT");
}

}  // namespace
