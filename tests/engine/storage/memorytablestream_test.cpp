/*
 * Tests saving a memory table's data to a stream and loading it back, through TableCursor on a
 * TQuandraMemoryDatabaseData with one StubSession. The fixture builds an "items" table with an
 * auto-increment id, a varchar name, an integer qty and a zlib-compressed BLOB photo, plus two
 * indexes and two constraints. It then deletes the middle row, so slot numbers show a gap. Save
 * writes a table's data with a chosen compression, Load feeds bytes to OpenTableData and returns
 * the raised error code or 0, and Rows lists every row as text for comparison.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraTableStream.h"
#include "tests/engine/storage/StubCursor.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/StreamFixture.h"
#include "tests/engine/storage/TableCursor.h"

namespace {

using FT = TQuandraFieldType;
using Mode = TQuandraGetRecordMode;
using Result = TQuandraGetRecordResult;
using Alg = TQuandraCompressionAlgorithm;

// Column numbers follow the order in which Schema adds the fields, and GetFieldValue and
// SetFieldValue take them.
enum Col { kId, kName, kQty, kPhoto };

// The field, index and constraint definitions that MakeItems passes to Create.
struct Schema {
  Schema() {
    auto add = [&](const char* name, FT type, int32_t size = 0) -> TQuandraFieldDef& {
      auto& def = fields.Add();
      def.SetName(name);
      def.SetFieldType(type, size);
      return def;
    };
    add("id", FT::AutoIncInteger);
    add("name", FT::Varchar, 20);
    add("qty", FT::Integer);
    add("photo", FT::BLOB).SetCompressionAlgorithm(Alg::Zlib);
    auto& pk = indexes.Add();
    pk.SetName("pk");
    pk.SetPrimary(true);
    pk.SetUnique(true);
    pk.AddColumn("id");
    auto& byName = indexes.Add();
    byName.SetName("byname");
    // The true flag makes the column descending, which the "coral" before "amber" order read later
    // shows.
    byName.AddColumn("name", true);
    auto& primary = constraints.AddPrimary();
    primary.SetName("items_pk");
    primary.SetTargetName("pk");
    primary.Columns().Add("id");
    constraints.AddNotNull().SetTargetName("name");
  }
  TQuandraFieldDefs fields;
  TQuandraIndexDefs indexes;
  TQuandraConstraintDefs constraints;
};

std::string Bytes(TQuandraMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}

// One database with a session; cursors on its tables.
class MemoryTableStream : public ::testing::Test {
 protected:
  // The session is registered before any cursor is built on it.
  void SetUp() override { db.AddSession(&session); }

  std::unique_ptr<TableCursor> Cursor(const std::string& table) {
    return std::make_unique<TableCursor>(db, session, table);
  }

  // A table "items" with three rows, the middle one deleted.
  void MakeItems() {
    auto c = Cursor("items");
    Schema schema;
    c->Create(schema.fields, schema.indexes, schema.constraints);
    for (auto [name, photo] : {std::pair{"amber", "A-photo"}, {"beryl", ""}, {"coral", "C-photo"}}) {
      // Passing true to InitRecord assigns the next id from the auto-increment sequence, so the
      // rows get ids 1, 2 and 3.
      c->InitRecord(c->RecordBuffer, true);
      TQuandraVariant v;
      v.SetAsString(name);
      c->SetFieldValue(kName, v, true);
      v.Clear(TQuandraDataType::Unknown);
      // qty is the length of the name, so every row gets 5.
      v.SetAsInteger(static_cast<int32_t>(std::string(name).size()));
      c->SetFieldValue(kQty, v, true);
      // An empty photo opens no BLOB, so the "beryl" row keeps a NULL photo.
      if (*photo) {
        TQuandraStream* s = c->OpenBlob(false, kPhoto, TQuandraBlobOpenMode::Write);
        s->WriteBuffer(photo, static_cast<int32_t>(std::string(photo).size()));
        c->CloseBlob(kPhoto);
      }
      c->PostRecord(true);
      ASSERT_EQ(c->LastErrorCode, 0) << c->LastErrorText;
    }
    // The second row read is "beryl", with id 2, in slot 1; deleting it leaves slots 0 and 2.
    c->SetToBegin();
    ASSERT_EQ(c->GetRecord(Mode::Next), Result::OK);
    ASSERT_EQ(c->GetRecord(Mode::Next), Result::OK);
    c->DeleteRecord();
    ASSERT_EQ(c->LastErrorCode, 0);
  }

  std::string Save(const std::string& table, Alg algorithm = Alg::None) {
    auto c = Cursor(table);
    TQuandraTableData* data = db.FindTableData(c.get());
    EXPECT_NE(data, nullptr);
    TQuandraMemoryStream s;
    data->SaveToStream(s, algorithm, 0, 1);
    return Bytes(s);
  }

  // Loads into the table the cursor names (made when missing); the error code or 0.
  int32_t Load(const std::string& table, const std::string& bytes) {
    auto c = Cursor(table);
    return EngineErrorCode([&] {
      TQuandraMemoryStream s;
      s.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
      // Rewinding makes the load read from the first byte written.
      s.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
      db.OpenTableData(c.get())->LoadFromStream(c.get(), s);
    });
  }

  // "slot:id:name:qty:photo" for every row in slot order.
  std::vector<std::string> Rows(const std::string& table, const std::string& index = {}) {
    auto c = Cursor(table);
    c->OpenTable(nullptr, nullptr, nullptr);
    if (!index.empty()) c->SetIndexName(index);
    std::vector<std::string> rows;
    c->SetToBegin();
    while (c->GetRecord(Mode::Next) == Result::OK) {
      // The slot shown is the record ID's page number, and NULL values print as "-".
      std::string row = std::to_string(c->CurrentRecordID.PageNo);
      for (int32_t col : {kId, kName, kQty, kPhoto}) {
        TQuandraVariant v;
        c->GetFieldValue(col, v, true);
        row += ":" + (v.IsNull() ? std::string("-") : v.GetAsString());
      }
      rows.push_back(row);
    }
    return rows;
  }

  TQuandraMemoryDatabaseData db;
  StubSession session;
};

TEST_F(MemoryTableStream, TableSavesAndLoadsWhole) {
  MakeItems();
  const auto before = Rows("items");
  ASSERT_EQ(before, (std::vector<std::string>{"0:1:amber:5:A-photo", "2:3:coral:5:C-photo"}));
  // The database's object ID counter, which a load into another database must reproduce.
  const int64_t ids = db.ObjectIDValue();

  // An uncompressed stream and a Bzip-compressed stream must each round-trip.
  for (Alg algorithm : {Alg::None, Alg::Bzip}) {
    const std::string saved = Save("items", algorithm);
    TQuandraMemoryDatabaseData other;
    StubSession otherSession;
    other.AddSession(&otherSession);
    {
      TableCursor c(other, otherSession, "incoming");
      TQuandraMemoryStream s;
      s.WriteBuffer(saved.data(), static_cast<int32_t>(saved.size()));
      s.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
      TQuandraTableData* table = other.OpenTableData(&c);
      table->LoadFromStream(&c, s);
      // The cursor named "incoming", but the loaded table takes the name stored in the stream.
      EXPECT_EQ(table->Name(), "items");  // the stored name
      EXPECT_EQ(table->Blobs().Count(), 2);
    }
    EXPECT_EQ(other.ObjectIDValue(), ids);
    EXPECT_EQ(other.Tables().size(), 1u);

    // Rows keep their slots, the indexes their order, the sequence its value.
    TableCursor c(other, otherSession, "items");
    c.OpenTable(nullptr, nullptr, nullptr);
    c.SetIndexName("byname");
    std::vector<std::string> names;
    c.SetToBegin();
    while (c.GetRecord(Mode::Next) == Result::OK) {
      TQuandraVariant v;
      c.GetFieldValue(kName, v, true);
      names.push_back(v.GetAsString());
      // The first row in descending name order is "coral", whose photo must read back as written.
      if (names.size() == 1) {
        TQuandraStream* blob = c.OpenBlob(false, kPhoto, TQuandraBlobOpenMode::Read);
        std::string bytes(static_cast<size_t>(blob->Size()), '\0');
        blob->ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        c.CloseBlob(kPhoto);
        EXPECT_EQ(bytes, "C-photo");
      }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"coral", "amber"}));  // descending
    c.InitRecord(c.RecordBuffer, true);
    TQuandraVariant v;
    v.SetAsString("dune");
    c.SetFieldValue(kName, v, true);
    c.PostRecord(true);
    ASSERT_EQ(c.LastErrorCode, 0) << c.LastErrorText;
    c.GetFieldValue(kId, v, true);
    // The sequence continues from 3 to give id 4, and the new row takes slot 3 after the highest
    // slot rather than the freed slot 1.
    EXPECT_EQ(v.GetAsInteger(), 4);
    EXPECT_EQ(c.CurrentRecordID.PageNo, 3);
  }
}

// The hand-made stream loads into a real table and saves back byte for byte.
TEST_F(MemoryTableStream, FixtureLoadsAndSavesBackIdentically) {
  const std::string fixture = FixtureStream();
  // The data is loaded under "t1" but read under "T1", the stored name; table lookup ignores case.
  ASSERT_EQ(Load("t1", fixture), 0);
  // Columns ID, NAME, PIC, N.
  EXPECT_EQ(Rows("T1"), (std::vector<std::string>{"0:1:ab:HELLO:1", "2:3:-:-:2", "3:4:cdefg:XYZ:3"}));
  // The counter value 7 comes from the fixture stream.
  EXPECT_EQ(db.ObjectIDValue(), 7);
  EXPECT_EQ(Save("T1"), fixture);
}

// A stream that fails anywhere leaves the table as it was, its BLOB values
// included, and frees what the load had built.
TEST_F(MemoryTableStream, FailedLoadLeavesTheTableIntact) {
  MakeItems();
  const auto before = Rows("items");
  const std::string saved = Save("items");
  const std::string fixture = FixtureStream();
  // The fixture is cut after 10 bytes, at half its length and one byte before its end, so each
  // load fails at a different point.
  for (size_t cut : {size_t(10), fixture.size() / 2, fixture.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_NE(Load("items", fixture.substr(0, cut)), 0);
    EXPECT_EQ(Rows("items"), before);
    // Saving again gives the bytes saved before the failed load, a check stricter than the row
    // list.
    EXPECT_EQ(Save("items"), saved);
    auto c = Cursor("items");
    // The two photos of "amber" and "coral" are still held.
    EXPECT_EQ(db.FindTableData(c.get())->Blobs().Count(), 2);
  }
  // No half-built table is left behind.
  EXPECT_EQ(db.Tables().size(), 1u);
}

// A load over a table replaces it whole; its old BLOB values are freed.
TEST_F(MemoryTableStream, LoadReplacesTheTable) {
  MakeItems();
  // Loading the fixture over "items" leaves a single table, renamed "T1", with the fixture's four
  // fields and three rows.
  ASSERT_EQ(Load("items", FixtureStream()), 0);
  auto c = Cursor("T1");
  TQuandraTableData* table = db.FindTableData(c.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Name(), "T1");
  EXPECT_EQ(table->Blobs().Count(), 2);
  EXPECT_EQ(table->FieldDefs().GetCount(), 4);
  EXPECT_EQ(db.Tables().size(), 1u);
  EXPECT_EQ(Rows("T1").size(), 3u);
}

// The stored name may not be that of another table of the database.
TEST_F(MemoryTableStream, StoredNameOfAnotherTableIsRefused) {
  MakeItems();
  const auto before = Rows("items");
  const std::string items = Save("items");
  // The code is ignored; this load only creates a second table, which takes the stored name "T1".
  Load("other", FixtureStream());
  auto c = Cursor("t1");
  ASSERT_NE(db.FindTableData(c.get()), nullptr);
  // The stream's stored name "items" belongs to the other table, so the load into "T1" is refused
  // and both tables stay unchanged.
  EXPECT_EQ(Load("T1", items), 10423);
  EXPECT_EQ(Rows("T1").size(), 3u);
  EXPECT_EQ(Rows("items"), before);
}

TEST_F(MemoryTableStream, OpenTablesAreNeitherSavedNorLoaded) {
  MakeItems();
  const std::string saved = Save("items");
  auto open = Cursor("items");
  open->OpenTable(nullptr, nullptr, nullptr);
  TQuandraTableData* table = open->Table();
  TQuandraMemoryStream s;
  // An open table can neither be saved nor loaded over; each direction raises its own code.
  EXPECT_EQ(EngineErrorCode([&] { table->SaveToStream(s, Alg::None, 0, 1); }), 10153);
  EXPECT_EQ(Load("items", saved), 10152);
  open.reset();
  // With the cursor gone, a load given no cursor raises yet another code.
  EXPECT_EQ(EngineErrorCode([&] { table->LoadFromStream(nullptr, s); }), 11607);
}

}  // namespace
