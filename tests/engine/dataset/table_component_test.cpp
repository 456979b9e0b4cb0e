/*
 * Tests for the table component cover its generated default name, create, open and close, rename,
 * empty and delete, and reading field and index definitions from a closed table. They also cover
 * row order by index, key search, ranges, adding and dropping indexes and constraints,
 * auto-increment values, import, field renames, and saving and loading table files. The fixture
 * starts the engine before each test and has no teardown, so each test deletes the tables it made
 * before it ends. DefineImageTable, MakeImageTable and MakePeople build the shared tables, and the
 * tests rely on the row order those helpers insert.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/support/TempDir.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

namespace {

using namespace classlib;

// Starts the engine before every test; no teardown is defined.
class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { QuandraStartEngine(); }
};

// The picture table the picture server keeps.
void DefineImageTable(TQuandraTable& t) {
  // Only adds definitions and does not create the table. Callers set their own name afterwards and
  // then call CreateTable. It gives seven fields: five 80-character strings, one boolean and one
  // blob.
  t.SetTableName("ImageTable");
  for (const char* name : {"imagedate", "imagetitle", "imagetype", "imageextention", "imagesize"})
    t.FieldDefs().Add(name, ftString, 80);
  t.FieldDefs().Add("autosize", ftBoolean);
  t.FieldDefs().Add("imagedata", ftBlob);
}

// Byte i is (seed * 31 + i * 7) & 0xFF; seed 3 gives 93, 100, 107, and so on. Each seed gives its
// own start, so a row's blob can be matched to the seed that wrote it.
std::string Bytes(int seed, size_t size) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((seed * 31 + static_cast<int>(i) * 7) & 0xFF);
  return out;
}

// Sets only title, type, autosize and data; the other string columns stay unset.
void AppendImage(TQuandraTable& t, const std::string& title, const std::string& data) {
  t.Append();
  t.FieldByName("imagetitle").SetAsString(title);
  t.FieldByName("imagetype").SetAsString("png");
  t.FieldByName("autosize").SetAsBoolean(true);
  t.FieldByName("imagedata").SetAsString(data);
  t.Post();
}

// id, city, name with a compound index over city;name.
void MakePeople(TQuandraTable& t, const std::string& name) {
  // Leaves the table open with ids 1 to 5 in insertion order. Under bycity the order is Bern (Ann,
  // Cy), Oslo (Al, Bo), Rome (Di), which the tests below expect as "Ann,Cy,Al,Bo,Di,".
  t.SetTableName(name);
  t.FieldDefs().Add("id", ftInteger, 0, true);
  t.FieldDefs().Add("city", ftString, 20);
  t.FieldDefs().Add("name", ftString, 20);
  t.IndexDefs().Add("pk", "id", TIndexOptions{ixPrimary});
  t.IndexDefs().Add("bycity", "city;name", {});
  t.CreateTable();
  t.Open();
  const char* rows[][2] = {{"Oslo", "Bo"}, {"Bern", "Ann"}, {"Oslo", "Al"}, {"Bern", "Cy"}, {"Rome", "Di"}};
  int id = 1;
  for (auto& r : rows) {
    t.Append();
    t.FieldByName("id").SetAsInteger(id++);
    t.FieldByName("city").SetAsString(r[0]);
    t.FieldByName("name").SetAsString(r[1]);
    t.Post();
  }
}

TEST_F(TableTest, NewComponentHasGeneratedNameInMemoryDatabase) {
  TQuandraTable t;
  // A generated name must start with "Table", be longer than five characters and contain a digit.
  ASSERT_GT(t.TableName().size(), 5u);
  EXPECT_EQ(t.TableName().rfind("Table", 0), 0u);
  EXPECT_NE(t.TableName().find_first_of("0123456789"), std::string::npos);
  EXPECT_EQ(t.DatabaseName(), "MEMORY");
  EXPECT_FALSE(t.Exists());
  // Marking the component temporary switches its database from MEMORY to TEMP.
  t.SetTemporary(true);
  EXPECT_EQ(t.DatabaseName(), "TEMP");
}

TEST_F(TableTest, PictureTableKeepsBlobsAcrossReopen) {
  // A 70000-byte blob, next to a three-byte one and an empty one.
  const std::string big = Bytes(3, 70000);
  {
    TQuandraTable t;
    DefineImageTable(t);
    t.SetTableName("ImageTableBlobs");
    t.CreateTable();
    EXPECT_TRUE(t.Exists());
    t.Open();
    AppendImage(t, "small", "abc");
    AppendImage(t, "big", big);
    AppendImage(t, "empty", "");
    t.Close();
  }
  TQuandraTable t;
  t.SetTableName("ImageTableBlobs");
  t.Open();
  // Reopening by name alone reads the seven definitions back from the stored table.
  ASSERT_EQ(t.FieldCount(), 7);
  EXPECT_EQ(t.RecordCount(), 3);
  t.First();
  EXPECT_EQ(t.FieldByName("imagetitle").AsString(), "small");
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), "abc");
  EXPECT_TRUE(t.FieldByName("autosize").AsBoolean());
  t.Next();
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), big);
  // Editing one row's BLOB leaves the others alone.
  // An edit not yet posted reads as written; a cancelled one is gone.
  t.Edit();
  t.FieldByName("imagedata").SetAsString("dropped");
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), "dropped");
  // Cancel throws away the unposted value, and the field reads the stored 70000 bytes again.
  t.Cancel();
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), big);
  t.Edit();
  t.FieldByName("imagedata").SetAsString("replaced");
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), "replaced");
  t.Post();
  t.Next();
  EXPECT_EQ(t.FieldByName("imagetitle").AsString(), "empty");
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), "");
  // Going back after moving on shows the posted replacement, so the Post was stored and not only
  // buffered.
  t.Prior();
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), "replaced");
  t.Close();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
}

TEST_F(TableTest, CreateWithoutDefinitionsIsRefusedByTheEngine) {
  TQuandraTable t;
  // EngineErrorCode gives the engine's native code for the failure raised inside the lambda; a
  // table with no field definitions gets 10025.
  EXPECT_EQ(EngineErrorCode([&] { t.CreateTable(); }), 10025);
  EXPECT_FALSE(t.Exists());
  t.SetTableName("");
  // With an empty name the failure comes as EDatabaseError instead.
  EXPECT_THROW(t.CreateTable(), EDatabaseError);
}

TEST_F(TableTest, FieldAndIndexDefsReadBackFromClosedTable) {
  {
    TQuandraTable t;
    MakePeople(t, "PeopleDefs");
  }
  TQuandraTable t;
  t.SetTableName("PeopleDefs");
  // Run on a closed component, InitFieldDefs fills the definitions from the stored table in
  // declared order, so index 1 is city.
  t.InitFieldDefs();
  ASSERT_EQ(t.FieldDefs().Count(), 3);
  EXPECT_EQ(t.FieldDefs()[1].Name(), "city");
  EXPECT_EQ(t.FieldDefs()[1].DataType(), ftString);
  EXPECT_EQ(t.FieldDefs()[1].Size(), 20);
  t.UpdateIndexDefs();
  ASSERT_GE(t.IndexDefs().IndexOf("bycity"), 0);
  EXPECT_EQ(t.IndexDefs().Find("bycity").Fields(), "city;name");
  t.DeleteTable();
}

// Naming another table makes a component read that table's indexes, not
// keep the ones it read before.
TEST_F(TableTest, IndexDefsFollowAChangedTableName) {
  {
    TQuandraTable t;
    MakePeople(t, "PeopleDefsA");
  }
  {
    TQuandraTable t;
    t.SetTableName("PeopleDefsB");
    t.FieldDefs().Add("code", ftInteger, 0, true);
    t.IndexDefs().Add("bycode", "code", TIndexOptions{ixPrimary});
    t.CreateTable();
  }
  TQuandraTable t;
  t.SetTableName("PeopleDefsA");
  t.InitFieldDefs();
  t.UpdateIndexDefs();
  ASSERT_GE(t.IndexDefs().IndexOf("bycity"), 0);
  // The component is closed, so renaming is allowed; UpdateIndexDefs then replaces the list with
  // PeopleDefsB's one index.
  t.SetTableName("PeopleDefsB");
  t.UpdateIndexDefs();
  EXPECT_LT(t.IndexDefs().IndexOf("bycity"), 0);
  EXPECT_GE(t.IndexDefs().IndexOf("bycode"), 0);
  // Both tables are deleted through the same component by switching its name.
  t.DeleteTable();
  t.SetTableName("PeopleDefsA");
  t.DeleteTable();
}

TEST_F(TableTest, TableOperationsNeedClosedDataset) {
  TQuandraTable t;
  MakePeople(t, "PeopleOpen");
  // MakePeople leaves the table open, and every structural call on it, even renaming the
  // component, throws.
  EXPECT_THROW(t.CreateTable(), EDatabaseError);
  EXPECT_THROW(t.DeleteTable(), EDatabaseError);
  EXPECT_THROW(t.RenameTable("x"), EDatabaseError);
  EXPECT_THROW(t.EmptyTable(), EDatabaseError);
  EXPECT_THROW(t.SetTableName("other"), EDatabaseError);
  EXPECT_EQ(t.TableName(), "PeopleOpen");
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, EmptyRenameAndDelete) {
  TQuandraTable t;
  MakePeople(t, "PeopleOps");
  t.Close();
  // Renaming a closed table also changes the component's TableName; a second component under the
  // old name finds no table.
  t.RenameTable("PeopleRenamed");
  EXPECT_EQ(t.TableName(), "PeopleRenamed");
  EXPECT_TRUE(t.Exists());
  TQuandraTable old;
  old.SetTableName("PeopleOps");
  EXPECT_FALSE(old.Exists());
  t.Open();
  EXPECT_EQ(t.RecordCount(), 5);
  t.Close();
  // EmptyTable removes the rows but keeps the three-field structure.
  t.EmptyTable();
  t.Open();
  EXPECT_EQ(t.RecordCount(), 0);
  EXPECT_EQ(t.FieldCount(), 3);
  t.Close();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
}

// Walks from First to Eof, so the cursor ends past the last row, and every name is followed by a
// comma.
std::string Names(TQuandraTable& t) {
  std::string out;
  for (t.First(); !t.Eof(); t.Next()) out += t.FieldByName("name").AsString() + ",";
  return out;
}

TEST_F(TableTest, IndexNameAndFieldNamesOrderRows) {
  TQuandraTable t;
  MakePeople(t, "PeopleOrder");
  // With no index chosen the rows come in id order, which here is also insertion order.
  EXPECT_EQ(Names(t), "Bo,Ann,Al,Cy,Di,");
  t.SetIndexName("bycity");
  EXPECT_EQ(t.IndexName(), "bycity");
  EXPECT_EQ(Names(t), "Ann,Cy,Al,Bo,Di,");
  // Choosing by field names clears IndexName; only one of the two selectors is set at a time.
  t.SetIndexFieldNames("id");
  EXPECT_EQ(t.IndexName(), "");
  EXPECT_EQ(t.IndexFieldNames(), "id");
  EXPECT_EQ(Names(t), "Bo,Ann,Al,Cy,Di,");
  // No index over name alone: refused on an open table, selector unchanged.
  EXPECT_THROW(t.SetIndexFieldNames("name"), EDatabaseError);
  EXPECT_EQ(t.IndexFieldNames(), "id");
  t.Close();
  // A closed table takes the selector and refuses it at the next open.
  t.SetIndexFieldNames("name");
  EXPECT_THROW(t.Open(), EDatabaseError);
  EXPECT_FALSE(t.Active());
  t.SetIndexFieldNames("city;name");
  t.Open();
  EXPECT_EQ(Names(t), "Ann,Cy,Al,Bo,Di,");
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, FindKeyWithFullAndPartialCompoundKey) {
  TQuandraTable t;
  MakePeople(t, "PeopleKeys");
  t.SetIndexName("bycity");
  // Each case gives a key, whether it should be found, and the name expected after a hit.
  struct Case {
    std::vector<Variant> key;
    bool found;
    const char* name;
  } cases[] = {
      {{Variant("Oslo"), Variant("Bo")}, true, "Bo"},
      {{Variant("Oslo")}, true, "Al"},  // leading field only: first in index order
      {{Variant("Rome")}, true, "Di"},
      {{Variant("Bern"), Variant("Zed")}, false, nullptr},
      {{Variant("Paris")}, false, nullptr},
  };
  for (const Case& c : cases) {
    // Every case starts on Cy, the second row in bycity order, so a miss can be seen to leave the
    // cursor in place.
    t.First();
    t.Next();  // on "Cy"
    const bool found = t.FindKey(c.key);
    EXPECT_EQ(found, c.found) << c.key[0].AsString();
    EXPECT_EQ(t.FieldByName("name").AsString(), c.found ? c.name : "Cy");
  }
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, KeyEntryAndGotoKey) {
  TQuandraTable t;
  MakePeople(t, "PeopleGotoKey");
  t.SetIndexName("bycity");
  // In dsSetKey, field writes fill the key buffer and not the current row.
  t.SetKey();
  EXPECT_EQ(t.State(), dsSetKey);
  t.FieldByName("city").SetAsString("Bern");
  t.FieldByName("name").SetAsString("Cy");
  // Only index fields take key values.
  EXPECT_THROW(t.FieldByName("id").SetAsInteger(1), EQuandraException);
  EXPECT_TRUE(t.GotoKey());  // leaves key entry first
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 4);
  // The row's values are back in the fields, not the key's.
  t.SetKey();
  t.FieldByName("city").SetAsString("Bern");
  t.FieldByName("name").SetAsString("Zed");
  // Post leaves key entry, and GotoKey then searches for the Bern/Zed key; the miss leaves the row
  // on Cy, where the last hit put it.
  t.Post();
  EXPECT_FALSE(t.GotoKey());
  EXPECT_EQ(t.FieldByName("name").AsString(), "Cy");
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, RangesRestrictToKeyInterval) {
  TQuandraTable t;
  MakePeople(t, "PeopleRange");
  t.SetIndexName("bycity");
  // Entered keys compare on every index field.
  t.SetRangeStart();
  t.FieldByName("city").SetAsString("Bern");
  t.FieldByName("name").SetAsString("Cy");
  t.SetRangeEnd();
  t.FieldByName("city").SetAsString("Oslo");
  t.FieldByName("name").SetAsString("Al");
  // Both bounds count as inside the range: Bern;Cy up to Oslo;Al keeps exactly Cy and Al.
  t.ApplyRange();
  EXPECT_EQ(Names(t), "Cy,Al,");
  // Given fewer values, on the leading ones.
  t.SetKeyFields(TQuandraKeyIndex::RangeStart, {Variant("Oslo")});
  t.SetKeyFields(TQuandraKeyIndex::RangeEnd, {Variant("Oslo")});
  t.ApplyRange();
  // ApplyRange moves to the range's first row, Al.
  EXPECT_EQ(t.FieldByName("name").AsString(), "Al");
  EXPECT_EQ(Names(t), "Al,Bo,");
  // Only a start: open to the end.
  t.SetKeyFields(TQuandraKeyIndex::RangeStart, {Variant("Oslo")});
  // The end key is entered with no values and posted, which leaves the range open above Oslo and
  // includes Rome's Di.
  t.SetRangeEnd();
  t.Post();
  t.ApplyRange();
  EXPECT_EQ(Names(t), "Al,Bo,Di,");
  t.CancelRange();
  EXPECT_EQ(Names(t), "Ann,Cy,Al,Bo,Di,");
  // Switching the index drops the range.
  t.SetKeyFields(TQuandraKeyIndex::RangeStart, {Variant("Rome")});
  t.ApplyRange();
  EXPECT_EQ(Names(t), "Di,");
  // Selecting another index drops the range, so all five rows come back in pk order.
  t.SetIndexName("pk");
  EXPECT_EQ(Names(t), "Bo,Ann,Al,Cy,Di,");
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, FindKeyNeedsActiveIndex) {
  TQuandraTable t;
  MakePeople(t, "PeopleNoIndex");
  // On an open table with no index chosen FindKey throws EDatabaseError; on a closed table the
  // engine codes are 10289 for FindKey and 10290 for GotoKey.
  EXPECT_THROW(t.FindKey({Variant(1)}), EDatabaseError);
  t.Close();
  EXPECT_EQ(EngineErrorCode([&] { t.FindKey({Variant(1)}); }), 10289);
  EXPECT_EQ(EngineErrorCode([&] { t.GotoKey(); }), 10290);
  t.DeleteTable();
}

TEST_F(TableTest, AddAndDeleteIndexOnClosedTable) {
  TQuandraTable t;
  MakePeople(t, "PeopleAddIndex");
  t.Close();
  t.AddIndex("byname", "name");
  // An index chosen while closed takes effect at the next Open and orders the rows by name.
  t.SetIndexName("byname");
  t.Open();
  EXPECT_EQ(Names(t), "Al,Ann,Bo,Cy,Di,");
  t.Close();
  // The selector is cleared before the index it names is dropped.
  t.SetIndexName("");
  t.DeleteIndex("byname");
  t.UpdateIndexDefs();
  EXPECT_LT(t.IndexDefs().IndexOf("byname"), 0);
  // An empty index name gives 20046, and an empty field list gives 20047.
  EXPECT_EQ(EngineErrorCode([&] { t.AddIndex("", "name"); }), 20046);
  EXPECT_EQ(EngineErrorCode([&] { t.AddIndex("x", ""); }), 20047);
  t.DeleteTable();
}

// A unique index added to a table that already holds rows guards later
// inserts and updates as one declared with the table does; one that the rows
// already break is refused and leaves nothing behind.
TEST_F(TableTest, UniqueIndexAddedLaterRefusesDuplicates) {
  TQuandraTable t;
  MakePeople(t, "PeopleUniqueLater");
  // Oslo and Bern each appear twice, so a unique index over city is refused with 20041; the check
  // below shows that no definition of it remains.
  EXPECT_EQ(EngineErrorCode([&] { t.AddIndex("bycityonly", "city", TIndexOptions{ixUnique}); }), 20041);
  // All five names differ, so this unique index is accepted on the open table.
  t.AddIndex("byname", "name", TIndexOptions{ixUnique});
  int nextId = 100;
  auto appendName = [&](const char* name) {
    t.Append();
    t.FieldByName("id").SetAsInteger(nextId++);
    t.FieldByName("name").SetAsString(name);
    t.Post();
  };
  // The dataset reports the engine's refusal in its own error.
  auto refused = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return std::string(e.what()).find("Native error: 30320") != std::string::npos;
    }
    return false;
  };
  EXPECT_TRUE(refused([&] { appendName("Bo"); }));
  // Cancel drops the refused append, so the row count stays at five until Ed is added.
  t.Cancel();
  appendName("Ed");
  t.First();
  // First in pk order is Bo (id 1); renaming it to Cy would duplicate Cy under the unique index.
  t.Edit();
  t.FieldByName("name").SetAsString("Cy");
  EXPECT_TRUE(refused([&] { t.Post(); }));
  t.Cancel();
  // Five original rows plus Ed; neither refused change was stored.
  EXPECT_EQ(t.RecordCount(), 6);
  t.Close();
  t.UpdateIndexDefs();
  EXPECT_LT(t.IndexDefs().IndexOf("bycityonly"), 0);
  // Dropping the index drops its guard with it.
  t.DeleteIndex("byname");
  t.Open();
  // With the unique index gone a second "Bo" is stored, making seven rows.
  appendName("Bo");
  EXPECT_EQ(t.RecordCount(), 7);
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, IndexOnOpenInMemoryTableAndSearchByFields) {
  TQuandraTable t;
  MakePeople(t, "PeopleOpenIndex");
  // In memory: no exclusive open needed.
  t.AddIndex("byname", "name", {}, "name");
  EXPECT_EQ(t.FindIndexForFields("city;name"), "bycity");
  EXPECT_EQ(t.FindIndexForFields("name", "name"), "byname");
  // No index covers exactly id;city, and an empty string means none was found.
  EXPECT_EQ(t.FindIndexForFields("id;city"), "");
  t.SetIndexName("byname");
  EXPECT_EQ(Names(t), "Di,Cy,Bo,Ann,Al,");
  t.Close();
  // On a closed table the search gives native error 11382.
  EXPECT_EQ(EngineErrorCode([&] { t.FindIndexForFields("id"); }), 11382);
  t.DeleteTable();
}

TEST_F(TableTest, LastAutoIncValueByFieldNumber) {
  TQuandraTable t;
  t.SetTableName("AutoIncTable");
  t.FieldDefs().Add("name", ftString, 10);
  t.FieldDefs().Add("id", ftAutoInc);
  t.CreateTable();
  // Persistent fields in another order than the table's columns.
  auto* id = t.FieldDefs()[1].CreateField(t);
  auto* name = t.FieldDefs()[0].CreateField(t);
  t.Open();
  for (const char* n : {"a", "b", "c"}) {
    t.Append();
    name->SetAsString(n);
    t.Post();
  }
  // Three appends gave 1, 2 and 3, so this column starts at 1 and steps by 1.
  EXPECT_EQ(id->AsInteger(), 3);
  EXPECT_EQ(t.GetLastAutoIncValue("id"), 3);
  EXPECT_EQ(t.GetLastAutoIncValue(1), 3);
  // After the last value is set to 10 the next append gets 11.
  t.SetLastAutoIncValue(1, 10);
  t.Append();
  name->SetAsString("d");
  t.Post();
  EXPECT_EQ(id->AsInteger(), 11);
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, ImportCopiesStructureAndRows) {
  TQuandraTable source;
  MakePeople(source, "PeopleImportSource");
  TQuandraTable copy;
  copy.SetTableName("PeopleImported");
  int progressCalls = 0;
  // Every progress report must name the import operation, and at least one must come.
  copy.OnProgress = [&](classlib::TDataSet&, double, TQuandraTableOperation op, bool&) {
    EXPECT_EQ(op, tbopImport);
    ++progressCalls;
  };
  std::string log = "earlier\r\n";
  EXPECT_TRUE(copy.ImportTable(source, log));
  // A successful import adds nothing to the log, so the earlier line is all that is left.
  EXPECT_EQ(log, "earlier\r\n");
  EXPECT_GT(progressCalls, 0);
  copy.SetIndexName("bycity");
  copy.Open();
  // The copy has the source's indexes as well, so bycity orders it the same way.
  EXPECT_EQ(Names(copy), "Ann,Cy,Al,Bo,Di,");
  // The table is in use: re-creating it fails, into the log.
  TQuandraTable again;
  again.SetTableName("PeopleImported");
  std::string failed;
  // A second component importing under the same name while the copy is open returns false. It adds
  // one message to the log, starting with the shown text and ending in CRLF, and the copy's five
  // rows stay.
  EXPECT_FALSE(again.ImportTable(source, failed));
  EXPECT_EQ(failed.rfind("Error importing table. Cannot create table due to error: ", 0), 0u) << failed;
  EXPECT_EQ(failed.substr(failed.size() - 2), "\r\n");
  EXPECT_EQ(copy.RecordCount(), 5);
  copy.Close();
  // An open component is refused outright.
  copy.Open();
  // An open component throws instead of returning false.
  EXPECT_THROW(copy.ImportTable(source, log), EDatabaseError);
  copy.Close();
  source.Close();
  source.DeleteTable();
  copy.DeleteTable();
}

TEST_F(TableTest, ForeignKeyAddedAndDropped) {
  TQuandraTable people;
  MakePeople(people, "PeopleFkParent");
  people.Close();
  TQuandraTable pets;
  pets.SetTableName("PetsFk");
  pets.FieldDefs().Add("owner", ftInteger);
  pets.FieldDefs().Add("pet", ftString, 10);
  pets.CreateTable();
  TQuandraForeignKeyDef fk;
  fk.Name = "pets_owner";
  fk.ReferenceTableName = "PeopleFkParent";
  fk.Columns = "owner";
  pets.AddForeignKey(fk);
  pets.Open();
  pets.Append();
  pets.FieldByName("owner").SetAsInteger(99);
  pets.FieldByName("pet").SetAsString("cat");
  // Parent ids are 1 to 5, so owner 99 breaks the foreign key and Post fails.
  EXPECT_ANY_THROW(pets.Post());
  pets.Cancel();
  pets.Close();
  pets.DropConstraint("pets_owner");
  pets.Open();
  pets.Append();
  pets.FieldByName("owner").SetAsInteger(99);
  // Once the constraint is dropped the same orphan row is accepted, with pet left unset.
  pets.Post();
  EXPECT_EQ(pets.RecordCount(), 1);
  pets.Close();
  TQuandraTable missing;
  missing.SetTableName("NoSuchTableFk");
  // Dropping a constraint on a table that does not exist throws EDatabaseError.
  EXPECT_THROW(missing.DropConstraint("x"), EDatabaseError);
  pets.DeleteTable();
  people.DeleteTable();
}

// Row i has title "p" followed by i and a 5000-byte blob from Bytes(i, 5000); the table is closed
// on return.
void MakeImageTable(TQuandraTable& t, const std::string& name, int rows) {
  DefineImageTable(t);
  t.SetTableName(name);
  t.CreateTable();
  t.Open();
  for (int i = 0; i < rows; ++i) AppendImage(t, "p" + std::to_string(i), Bytes(i, 5000));
  t.Close();
}

// Whether this build has table streams; without them every load and save
// is refused with 10154.
bool StreamsAvailable() {
  TQuandraTable probe;
  probe.SetTableName("StreamProbe");
  probe.FieldDefs().Add("a", ftInteger);
  probe.CreateTable();
  classlib::TMemoryStream stream;
  // Only the code 10154 counts as missing streams; a successful save or any other error counts as
  // available.
  const bool available = EngineErrorCode([&] { probe.SaveToStream(stream); }) != 10154;
  probe.DeleteTable();
  return available;
}

TEST_F(TableTest, RenameFieldKeepsValues) {
  TQuandraTable t;
  MakeImageTable(t, "ImageTableRenameField", 2);
  // The component's definitions are emptied before the rename; the Open below then shows kind in
  // place of imagetype.
  t.FieldDefs().Clear();
  t.RenameField("imagetype", "kind");
  t.Open();
  ASSERT_NE(t.FindField("kind"), nullptr);
  EXPECT_EQ(t.FindField("imagetype"), nullptr);
  t.First();
  EXPECT_EQ(t.FieldByName("kind").AsString(), "png");
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), Bytes(0, 5000));
  t.Close();
  t.DeleteTable();
}

// Every column kind written through its field reads back as written; texts
// are cut at the column size without splitting a character, and an empty
// text is NULL.
TEST_F(TableTest, FieldWritesOfEachKindReadBack) {
  TQuandraTable t;
  t.SetTableName("FieldKinds");
  t.FieldDefs().Add("id", ftInteger, 0, true);
  t.FieldDefs().Add("small", ftSmallint);
  t.FieldDefs().Add("big", ftLargeint);
  t.FieldDefs().Add("real", ftFloat);
  t.FieldDefs().Add("name", ftString, 6);
  t.FieldDefs().Add("flag", ftBoolean);
  t.CreateTable();
  t.Open();
  struct Row {
    int32_t id;
    int16_t small;
    int64_t big;
    double real;
    std::string name;
    std::string storedName;  // empty: NULL
  };
  // Row 2 is cut from eight bytes to six. Row 4 is "ab" plus two two-byte characters, exactly six
  // bytes, and is kept whole. Row 5 would need seven bytes, and cutting at six would split the
  // last character, so only "abcde" is stored. Row 3's empty text is read back as NULL.
  const Row rows[] = {
      {1, -32768, -5000000000LL, -0.5, "abc", "abc"},
      {2, 32767, 9000000000000000000LL, 1e300, "abcdefgh", "abcdef"},
      {3, 0, 0, 0.25, "", ""},
      {4, 7, 1, 3.0, "ab\xC3\xA9\xC3\xA9", "ab\xC3\xA9\xC3\xA9"},
      {5, 8, 2, 4.0, "abcde\xC3\xA9", "abcde"},
  };
  for (const Row& r : rows) {
    t.Append();
    t.FieldByName("id").SetAsInteger(r.id);
    t.FieldByName("small").SetAsInteger(r.small);
    t.FieldByName("big").SetAsLargeInt(r.big);
    t.FieldByName("real").SetAsFloat(r.real);
    t.FieldByName("name").SetAsString(r.name);
    t.FieldByName("flag").SetAsBoolean(r.id % 2 == 0);
    t.Post();
  }
  // Kinds that differ from the column's own: text into numbers, an integer
  // into the float column.
  t.Append();
  // The text "6" goes into the integer id and "-12" into the smallint; big and name are never
  // written and read back as NULL.
  t.FieldByName("id").SetAsString("6");
  t.FieldByName("small").SetAsString("-12");
  t.FieldByName("real").SetValue(Variant(3));
  t.Post();
  t.Close();

  t.Open();
  t.First();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_FALSE(t.Eof());
    EXPECT_EQ(t.FieldByName("id").AsInteger(), r.id);
    EXPECT_EQ(t.FieldByName("small").AsInteger(), r.small);
    EXPECT_EQ(t.FieldByName("big").AsLargeInt(), r.big);
    // The comparison is exact, so the float column must return each double bit for bit, 1e300
    // included.
    EXPECT_EQ(t.FieldByName("real").AsFloat(), r.real);
    EXPECT_EQ(t.FieldByName("name").IsNull(), r.storedName.empty());
    EXPECT_EQ(t.FieldByName("name").AsString(), r.storedName);
    EXPECT_EQ(t.FieldByName("flag").AsBoolean(), r.id % 2 == 0);
    t.Next();
  }
  ASSERT_FALSE(t.Eof());
  EXPECT_EQ(t.FieldByName("id").AsInteger(), 6);
  EXPECT_EQ(t.FieldByName("small").AsInteger(), -12);
  EXPECT_EQ(t.FieldByName("real").AsFloat(), 3.0);
  EXPECT_TRUE(t.FieldByName("big").IsNull());
  EXPECT_TRUE(t.FieldByName("name").IsNull());
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, FailedSaveKeepsPreviousFile) {
  testsupport::TempDir dir;
  const auto target = dir / "data.dat";
  const std::string previous = "previous contents of data.dat";
  testsupport::WriteFileBytes(target, previous);
  TQuandraTable t;
  MakeImageTable(t, "ImageTableSaveFail", 20);
  // A file size limit far below the table's size: the write fails halfway.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // 4096 bytes is far below twenty rows of 5000-byte blobs.
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  bool raised = false;
  std::string message;
  try {
    t.SaveToFile(target.string());
  } catch (const EQuandraException& e) {
    raised = true;
    message = e.what();
  }
  // The limit and the signal handler are put back before any check runs, so later writes are not
  // limited.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_TRUE(raised);
  // The message names the file and the system's reason, then where it stopped.
  EXPECT_EQ(message.rfind("Cannot write to file \"" + target.string() + "\": " + std::strerror(EFBIG) + ". ", 0), 0u)
      << message;
  EXPECT_NE(message.find("Cannot write to stream."), std::string::npos) << message;
  // The failed save must leave the old bytes of data.dat as they were.
  EXPECT_EQ(testsupport::ReadFileBytes(target), previous);
  // Nothing left beside it either.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file() ? 1 : 0;
  // Exactly one regular file must remain in the folder, so the failed save left no second file.
  EXPECT_EQ(files, 1);
  // A folder that is not there.
  try {
    t.SaveToFile((dir / "missing" / "data.dat").string());
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("data.dat"), std::string::npos) << e.what();
    // The message must name the file and give the system's text for ENOENT.
    EXPECT_NE(std::string(e.what()).find(std::strerror(ENOENT)), std::string::npos) << e.what();
  }
  t.DeleteTable();
}

TEST_F(TableTest, FailedLoadKeepsCurrentTable) {
  testsupport::TempDir dir;
  TQuandraTable t;
  MakeImageTable(t, "ImageTable", 3);
  const auto damaged = dir / "damaged.dat";
  // 64 identical bytes that are not a table file; the load must throw EQuandraException.
  testsupport::WriteFileBytes(damaged, std::string(64, '\x5A'));
  EXPECT_THROW(t.LoadFromFile(damaged.string()), EQuandraException);
  EXPECT_ANY_THROW(t.LoadFromFile((dir / "absent.dat").string()));
  // Neither failed load changes the component's name or the stored rows.
  EXPECT_EQ(t.TableName(), "ImageTable");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 3);
  t.Last();
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), Bytes(2, 5000));
  t.Close();
  t.DeleteTable();
}

TEST_F(TableTest, SaveAndLoadPictureTableFile) {
  if (!StreamsAvailable()) GTEST_SKIP() << "table streams are not in this build yet";
  testsupport::TempDir dir;
  const auto file = dir / "pictures.dat";
  {
    TQuandraTable t;
    MakeImageTable(t, "ImageTable", 4);
    t.SaveToFile(file.string());
    // The loaded table replaces the one of the same name.
    t.Open();
    t.First();
    t.Delete();
    t.Close();
  }
  TQuandraTable t;
  // Loading under another name must not replace or duplicate the different
  // table that already holds the stored name.
  t.SetTableName("SomethingElse");
  try {
    t.LoadFromFile(file.string());
    ADD_FAILURE() << "the load replaced another table";
  } catch (const EQuandraException& e) {
    // The file stores "ImageTable", which already exists, and loading it under a different
    // component name is refused with 10423.
    EXPECT_EQ(e.NativeError(), 10423);
  }
  EXPECT_EQ(t.TableName(), "SomethingElse");
  // Under its own name the loaded table replaces the one there.
  t.SetTableName("ImageTable");
  // Under the stored name the load replaces the three-row table with the file's four rows, p0 to
  // p3 in order.
  t.LoadFromFile(file.string());
  EXPECT_EQ(t.TableName(), "ImageTable");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 4);
  for (int i = 0; i < 4; ++i, t.Next()) {
    EXPECT_EQ(t.FieldByName("imagetitle").AsString(), "p" + std::to_string(i));
    EXPECT_EQ(t.FieldByName("imagedata").AsString(), Bytes(i, 5000));
  }
  t.Close();
  // A second load over the now existing table.
  t.LoadFromFile(file.string());
  t.Open();
  EXPECT_EQ(t.RecordCount(), 4);
  t.Close();
  t.DeleteTable();
}

// Two files that both store "ImageTable", loaded side by side under names of
// their own: neither load touches the other table, and a load into an
// existing table of the own name replaces its rows.
TEST_F(TableTest, LoadUnderOwnNameKeepsTablesApart) {
  testsupport::TempDir dir;
  const auto fileA = dir / "a.img";
  const auto fileB = dir / "b.img";
  {
    TQuandraTable source;
    MakeImageTable(source, "ImageTable", 2);
    // fileA holds two rows; fileB, written after the extra append, holds three.
    source.SaveToFile(fileA.string());
    source.Open();
    AppendImage(source, "extra", "xyz");
    source.Close();
    source.SaveToFile(fileB.string());
    source.DeleteTable();
  }
  TQuandraTable main;
  MakeImageTable(main, "ImageTable", 1);
  TQuandraTable first;
  first.SetTableName("PicturesA");
  // TQuandraLoadName::Own loads the file under the component's name rather than the name stored in
  // the file.
  first.LoadFromFile(fileA.string(), TQuandraLoadName::Own);
  TQuandraTable second;
  second.SetTableName("PicturesB");
  second.LoadFromFile(fileB.string(), TQuandraLoadName::Own);
  EXPECT_EQ(first.TableName(), "PicturesA");
  EXPECT_EQ(second.TableName(), "PicturesB");
  // The expected counts are 1 for main, 2 for first and 3 for second.
  for (auto [table, rows] : {std::pair{&main, 1}, std::pair{&first, 2}, std::pair{&second, 3}}) {
    table->Open();
    EXPECT_EQ(table->RecordCount(), rows) << table->TableName();
  }
  second.Last();
  EXPECT_EQ(second.FieldByName("imagedata").AsString(), "xyz");
  // A change to one is seen in no other.
  first.First();
  // Deleting in PicturesA leaves the other two tables at their own counts.
  first.Delete();
  EXPECT_EQ(main.RecordCount(), 1);
  EXPECT_EQ(second.RecordCount(), 3);
  for (TQuandraTable* table : {&main, &first, &second}) table->Close();
  // Loading again over an own-named table replaces its rows and keeps the name.
  first.LoadFromFile(fileB.string(), TQuandraLoadName::Own);
  first.Open();
  EXPECT_EQ(first.RecordCount(), 3);
  EXPECT_EQ(first.TableName(), "PicturesA");
  first.Close();
  // The stored name is still the default, and here it is taken.
  TQuandraTable other;
  other.SetTableName("PicturesC");
  // A load without Own uses the stored name "ImageTable", which main holds, so it is refused with
  // 10423.
  EXPECT_EQ(EngineErrorCode([&] { other.LoadFromFile(fileA.string()); }), 10423);
  for (TQuandraTable* table : {&main, &first, &second}) table->DeleteTable();
}

}  // namespace

namespace {

// A file the picture server's build wrote (version 3.3) is refused by the
// catalogue's build and read by the picture server's; the table stays as it was.
TEST_F(TableTest, TableStreamVersionsOfTheTwoBuilds) {
  testsupport::TempDir dir;
  const auto file = dir / "pictures.img";
  struct Restore {
    // Saves the current versions, and the destructor restores them even when an assertion ends the
    // test early.
    TQuandraTableStreamVersions saved = QuandraTableStreamVersions();
    ~Restore() { SetQuandraTableStreamVersions(saved); }
  } restore;
  TQuandraTable t;
  MakeImageTable(t, "ImageTable", 2);
  SetQuandraTableStreamVersions(kQuandraPictureServerTableStreams);
  t.SaveToFile(file.string());

  SetQuandraTableStreamVersions(kQuandraCatalogueTableStreams);
  // Under the catalogue versions the file is refused with 10162, and the existing two rows stay.
  EXPECT_EQ(EngineErrorCode([&] { t.LoadFromFile(file.string()); }), 10162);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  t.Close();

  SetQuandraTableStreamVersions(kQuandraPictureServerTableStreams);
  // Under the picture server versions the same file loads, and the table again has two rows.
  t.LoadFromFile(file.string());
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  t.Close();
  t.DeleteTable();
}

}  // namespace

namespace {

// A temporary table lives in "TEMP" while it is open and goes when it closes.
TEST_F(TableTest, TemporaryTableInTempDatabase) {
  TQuandraTable t;
  t.SetTemporary(true);
  t.SetTableName("TempPictures");
  // DefineImageTable sets the name to "ImageTable", so the name is set to "TempPictures" again
  // after it.
  DefineImageTable(t);
  t.SetTableName("TempPictures");
  t.CreateTable();
  t.Open();
  AppendImage(t, "one", Bytes(1, 3000));
  AppendImage(t, "two", Bytes(2, 10));
  EXPECT_EQ(t.RecordCount(), 2);
  t.First();
  EXPECT_EQ(t.FieldByName("imagedata").AsString(), Bytes(1, 3000));
  // The test ends with Close and calls DeleteTable nowhere.
  t.Close();
}

}  // namespace
