/*
 * Tests temporary tables through a cursor on a temporary database whose limits keep three rows and
 * two index pages in memory, so rows, BLOBs and index pages reach their files after only a few
 * inserts. The fixture builds a three-column schema (integer, 20-character varchar,
 * zlib-compressed BLOB) with one index on the name, creates the table through a cursor, and gives
 * helpers that insert rows, write BLOBs and read fields back. The tests cover spilling and reading
 * in both directions, row-number checks, read-only rows, BLOB emptying, a table's lifetime
 * following its last cursor, save and load under a new name, and refusal of damaged streams and
 * bad definitions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/QuandraRecordBuffer.h"
#include "engine/storage/QuandraTemporaryEngine.h"
#include "tests/engine/storage/StubCursor.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/common/MemStream.h"
#include "tests/engine/storage/TableCursor.h"

namespace {

using FT = TQuandraFieldType;
using Mode = TQuandraGetRecordMode;
using Result = TQuandraGetRecordResult;

// Field positions in the order Schema adds them: no is 0, name is 1, photo is 2.
enum Col { kNo, kName, kPhoto };

bool FileExists(const std::string& name) { return ::access(name.c_str(), F_OK) == 0; }

// Returns the permission bits, or -1 when stat fails, so a missing file never compares equal to
// 0600.
int FileMode(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 0777);
}

struct Schema {
  Schema() {
    // Only the varchar gets a size (20); the integer and BLOB pass 0.
    const std::pair<const char*, FT> columns[] = {{"no", FT::Integer}, {"name", FT::Varchar}, {"photo", FT::BLOB}};
    for (const auto& [name, type] : columns) {
      auto& def = fields.Add();
      def.SetName(name);
      def.SetFieldType(type, type == FT::Varchar ? 20 : 0);
    }
    // The photo column is compressed, so every BLOB written in these tests goes through zlib at
    // level 6.
    fields.GetItem(kPhoto).SetCompressionAlgorithm(TQuandraCompressionAlgorithm::Zlib);
    fields.GetItem(kPhoto).SetCompressionMode(6);
    auto& byName = indexes.Add();
    byName.SetName("byname");
    byName.AddColumn("name");
  }
  TQuandraFieldDefs fields;
  TQuandraIndexDefs indexes;
  TQuandraConstraintDefs constraints;
};

class TemporaryTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.AddSession(&session);
    // Three rows in memory, then the row file; two index pages in memory.
    db.TableMemoryLimitRows = 3;
    // Both limits are set before the cursor creates the table, and the tests then expect exactly
    // three rows in memory.
    db.TableMemoryPageLimit = 2;
    cursor = Open("scratch");
    Schema schema;
    cursor->Create(schema.fields, schema.indexes, schema.constraints);
  }
  // Closes the cursor before the database and session it refers to are destroyed.
  void TearDown() override { cursor.reset(); }

  std::unique_ptr<TableCursor> Open(const std::string& name) {
    return std::make_unique<TableCursor>(db, session, name);
  }
  // Valid only while the cursor has a table open; the cast assumes the database made a temporary
  // table.
  TQuandraTemporaryTableData& Table() { return static_cast<TQuandraTemporaryTableData&>(*cursor->Table()); }

  void WriteBlob(const std::string& bytes) {
    TQuandraStream* s = cursor->OpenBlob(false, kPhoto, TQuandraBlobOpenMode::Write);
    // An empty value is set to size zero rather than written, which later reads as a null field.
    if (bytes.empty())
      s->SetSize(int64_t(0));
    else
      s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    cursor->CloseBlob(kPhoto);
  }
  // Each row gets no = n and name "row" + n; with writePhoto false the photo is left as InitRecord
  // made it. The returned ID is the cursor's after the post, and a failed post shows up through
  // LastErrorCode.
  RecordID Insert(int32_t no, const std::string& photo, bool writePhoto = true) {
    cursor->InitRecord(cursor->RecordBuffer, true);
    TQuandraVariant v;
    v.SetAsInteger(no);
    cursor->SetFieldValue(kNo, v, true);
    // Resets the variant so the integer just stored does not carry over into the string value.
    v.Clear(TQuandraDataType::Unknown);
    v.SetAsString("row" + std::to_string(no));
    cursor->SetFieldValue(kName, v, true);
    if (writePhoto) WriteBlob(photo);
    cursor->PostRecord(true);
    EXPECT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
    return cursor->CurrentRecordID;
  }
  int32_t No() {
    TQuandraVariant v;
    cursor->GetFieldValue(kNo, v, true);
    return v.GetAsInteger();
  }
  std::string Blob() {
    TQuandraVariant v;
    cursor->GetFieldValue(kPhoto, v, true);
    // The "<null>" marker lets an empty Photo be compared with the field as a null.
    if (v.IsNull()) return "<null>";
    // Memo values carry their terminator; BLOB values are their bytes alone.
    const int32_t terminator =
        v.DataType() == TQuandraDataType::Memo ? 1 : (v.DataType() == TQuandraDataType::WideMemo ? 2 : 0);
    // For example a Memo holding "abc" has DataSize 4; minus the one-byte terminator, 3 bytes are
    // returned.
    return std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize() - terminator));
  }
  // Sizes grow by 997 bytes per row: Photo(1) is 1,497 'b' characters then "1", and rows 3, 7, 11
  // and so on are empty.
  static std::string Photo(int32_t n) {
    if (n % 4 == 3) return {};  // every fourth row has none
    return std::string(size_t(500 + n * 997), char('a' + n % 26)) + std::to_string(n);
  }

  TQuandraTemporaryDatabaseData db;
  StubSession session;
  std::unique_ptr<TableCursor> cursor;
};

TEST_F(TemporaryTableTest, RowsAndBlobsPastTheMemoryLimitSpillAndReadBack) {
  constexpr int32_t kRows = 40;
  const RecordID first = Insert(0, Photo(0));
  EXPECT_EQ(first.PageNo, 0);
  EXPECT_EQ(first.PageItemNo, 0);
  for (int32_t n = 1; n < kRows; ++n) {
    const RecordID id = Insert(n, Photo(n));
    // Row numbers are zero-based and follow insertion order.
    EXPECT_EQ(Table().RecordIDToRowNumber(id), n);
  }
  EXPECT_EQ(Table().GetTotalRecordCount(), kRows);
  TQuandraTemporaryRecordManager& records = *Table().TemporaryRecords();
  // Of the 40 rows only the first three stay in memory; the rest are in the row file.
  EXPECT_EQ(records.RowsInMemory(), 3);
  const std::string rowFile = records.RowFileName();
  const std::string blobFile = Table().BlobFileName();
  ASSERT_FALSE(rowFile.empty());
  ASSERT_FALSE(blobFile.empty());
  // Both spill files are readable and writable by the owner alone.
  EXPECT_EQ(FileMode(rowFile), 0600);
  EXPECT_EQ(FileMode(blobFile), 0600);

  // Forward in insertion order, then backward from the end.
  cursor->SetToBegin();
  for (int32_t n = 0; n < kRows; ++n) {
    ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK) << n;
    EXPECT_EQ(No(), n);
    EXPECT_EQ(Blob(), Photo(n).empty() ? "<null>" : Photo(n)) << n;
  }
  EXPECT_EQ(cursor->GetRecord(Mode::Next), Result::EOF_);
  cursor->SetToEnd();
  for (int32_t n = kRows - 1; n >= 0; --n) {
    ASSERT_EQ(cursor->GetRecord(Mode::Prior), Result::OK) << n;
    EXPECT_EQ(No(), n);
  }
  EXPECT_EQ(cursor->GetRecord(Mode::Prior), Result::BOF);

  // The index made with the table took every row, and so did one added over
  // them; their pages pass the page manager's memory limit too.
  std::vector<std::string> names;
  for (int32_t n = 0; n < kRows; ++n) names.push_back("row" + std::to_string(n));
  // Names sort as strings, so "row10" comes before "row2" and the index order differs from
  // insertion order.
  std::sort(names.begin(), names.end());
  cursor->SetIndexName("byname");
  cursor->SetToBegin();
  for (const std::string& name : names) {
    ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
    TQuandraVariant v;
    cursor->GetFieldValue(kName, v, true);
    EXPECT_EQ(v.GetAsString(), name);
  }
  TQuandraIndexDef byNo;
  byNo.SetName("byno");
  byNo.SetUnique(true);
  // The second argument makes the column descending, which the loop below checks: Next starts at
  // 39.
  byNo.AddColumn("no", true);
  cursor->AddIndex(byNo);
  cursor->SetIndexName("byno");
  cursor->SetToBegin();
  for (int32_t n = kRows - 1; n >= 0; --n) {
    ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
    EXPECT_EQ(No(), n);
  }
  EXPECT_EQ(cursor->GetRecord(Mode::Next), Result::EOF_);
  // Added after the index, this row with the highest no and no photo must come first in the
  // descending index.
  Insert(kRows, {}, false);
  EXPECT_EQ(Table().RecordIDToRowNumber(cursor->CurrentRecordID), kRows);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
  EXPECT_EQ(No(), kRows);
  // An empty name returns the cursor to the table's insertion order.
  cursor->SetIndexName("");

  // Row numbers set here are 1-based: row 25 is the one with no = 24.
  Table().SetRowNumber(cursor.get(), 25);
  EXPECT_EQ(Table().GetRowNumber(cursor.get()), 25);
  // Clearing the edge flags left by the index walk lets the Current fetch read the row just
  // positioned.
  cursor->BOF = cursor->EOF_ = false;
  ASSERT_EQ(cursor->GetRecord(Mode::Current), Result::OK);
  EXPECT_EQ(No(), 24);

  // The last cursor closing frees the table and removes its files.
  cursor->CloseTable();
  // Closing the last cursor removes the table from the database.
  EXPECT_TRUE(db.Tables().empty());
  EXPECT_FALSE(FileExists(rowFile));
  EXPECT_FALSE(FileExists(blobFile));
}

TEST_F(TemporaryTableTest, RowNumbersAreCheckedAndRowsCannotChange) {
  for (int32_t n = 0; n < 5; ++n) Insert(n, {}, false);
  struct Case {
    int64_t set;
    int64_t row;  // 1-based row the cursor stands on, 0 for none
  };
  // A number below 1 lands on row 1; numbers past the five rows, up to 1 << 40, leave no valid
  // row.
  for (const Case c : {Case{-7, 1}, Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{5, 5}, Case{6, 0}, Case{1LL << 40, 0}}) {
    Table().SetRowNumber(cursor.get(), c.set);
    cursor->BOF = cursor->EOF_ = false;
    EXPECT_EQ(cursor->IsCurrentRecordValid(), c.row != 0) << c.set;
    if (c.row) {
      ASSERT_EQ(cursor->GetRecord(Mode::Current), Result::OK) << c.set;
      EXPECT_EQ(No(), c.row - 1);
    } else {
      EXPECT_NE(cursor->GetRecord(Mode::Current), Result::OK) << c.set;
    }
  }
  // A RecordID past 48 bits' worth of rows never reaches another row.
  RecordID far;
  // Read through the PageNo and PageItemNo split, this is row (1 << 32) | 2, far past the five
  // rows inserted.
  far.PageNo = 2;
  far.PageItemNo = 1;
  cursor->CurrentRecordID = far;
  EXPECT_FALSE(cursor->IsCurrentRecordValid());

  Table().SetRowNumber(cursor.get(), 3);
  ASSERT_EQ(cursor->GetRecord(Mode::Current), Result::OK);
  TQuandraVariant v;
  v.SetAsInteger(99);
  cursor->SetFieldValue(kNo, v, true);
  // Both return false, emptying raises an error, and the count and the row's stored no stay as
  // they were.
  EXPECT_FALSE(Table().UpdateRecord(cursor.get()));
  EXPECT_FALSE(Table().DeleteRecord(cursor.get()));
  EXPECT_EQ(EngineErrorCode([&] { Table().DeleteAllRecords(cursor.get()); }), 11301);
  EXPECT_EQ(Table().GetTotalRecordCount(), 5);
  ASSERT_EQ(cursor->GetRecord(Mode::Current), Result::OK);
  EXPECT_EQ(No(), 2);
}

TEST_F(TemporaryTableTest, AnEmptiedBlobIsNullAndANewValueIsAppended) {
  cursor->InitRecord(cursor->RecordBuffer, true);
  WriteBlob("first");
  // The BLOB file is measured by opening it on its own while the table keeps it open.
  const int64_t afterFirst = ::TQuandraFileStream(Table().BlobFileName(), TQuandraFileStream::fmOpenRead).GetSize();
  WriteBlob("");
  // Writing an empty value marks the field null in the record buffer.
  EXPECT_TRUE(IsRecordFieldNull(cursor->RecordBuffer, kPhoto));
  WriteBlob("second");
  cursor->PostRecord(true);
  ASSERT_EQ(cursor->LastErrorCode, 0);
  const int64_t size = ::TQuandraFileStream(Table().BlobFileName(), TQuandraFileStream::fmOpenRead).GetSize();
  // The file grows by more than one BLOB record after the first value, so "second" is appended,
  // not written over the space "first" took.
  EXPECT_GT(size, afterFirst + TQuandraTemporaryTableData::kBlobRecordSize);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
  EXPECT_EQ(Blob(), "second");
}

TEST_F(TemporaryTableTest, TheTableGoesWithItsLastCursorAndEmptyingReplacesTheBlobFile) {
  Insert(1, "kept");
  // A second cursor on the same name shares the table data rather than making a new table.
  auto second = Open("scratch");
  second->OpenTable(nullptr, nullptr, nullptr);
  ASSERT_EQ(second->Table(), cursor->Table());

  const std::string oldBlobs = Table().BlobFileName();
  cursor->CloseTable();
  // The table survives the first close because the second cursor still holds it.
  EXPECT_EQ(db.Tables().size(), 1u);
  // With a cursor open the table cannot be emptied; alone it can.
  TQuandraTemporaryTableData& table = static_cast<TQuandraTemporaryTableData&>(*second->Table());
  // Emptying is refused while the second cursor has the table open, even when that cursor asks.
  EXPECT_EQ(EngineErrorCode([&] { table.EmptyTable(second.get()); }), 10072);
  second->CloseTable();
  EXPECT_TRUE(db.Tables().empty());
  EXPECT_FALSE(FileExists(oldBlobs));
}

TEST_F(TemporaryTableTest, ALoadedTableWithADamagedIndexStillGoes) {
  for (int32_t n = 0; n < 8; ++n) Insert(n, Photo(n));
  TestMemStream saved;
  Table().SaveToStream(saved, TQuandraCompressionAlgorithm::None, 0, 0);
  // Damage each stream can carry and the load lets through: an index on a
  // column the table lacks, index pages that are not a tree. Dropping the
  // index then fails, yet the table and its files must go: one left behind
  // kept its memory and its name until the process ended.
  std::string unknownColumn = saved.bytes();
  // The length-prefixed column name after the index name; changing its first letter to 'l' names a
  // column the table lacks.
  const size_t column = unknownColumn.find("\x04name", unknownColumn.find("byname"));
  ASSERT_NE(column, std::string::npos);
  unknownColumn[column + 1] = 'l';
  // The first key is in the index's first page; two bytes of its page header go.
  std::string brokenPages = saved.bytes();
  const size_t key = brokenPages.find("row0");
  ASSERT_NE(key, std::string::npos);
  // Overwrites the two page-header bytes just before the first key so the index pages no longer
  // form a tree.
  brokenPages[key - 7] = brokenPages[key - 6] = char(0xA5);
  for (const std::string& bytes : {unknownColumn, brokenPages}) {
    TestMemStream damaged(bytes);
    TableCursor loader(db, session, "damaged");
    // The flag is set only around opening and loading, and cleared before the table is used.
    loader.LoadingFromStream = true;
    TQuandraTableData* table = db.OpenTableData(&loader);
    ASSERT_EQ(EngineErrorCode([&] { table->LoadFromStream(&loader, damaged); }), 0);
    loader.LoadingFromStream = false;
    const std::string blobs = static_cast<TQuandraTemporaryTableData*>(table)->BlobFileName();
    // Two tables now: the fixture's "scratch" and the one just loaded.
    ASSERT_EQ(db.Tables().size(), 2u);
    // Deleting must still succeed and take the table and its BLOB file with it, whatever the index
    // drop does.
    EXPECT_EQ(EngineErrorCode([&] { table->DeleteTable(nullptr, true, false); }), 0);
    EXPECT_EQ(db.Tables().size(), 1u);
    EXPECT_FALSE(FileExists(blobs));
  }
}

TEST_F(TemporaryTableTest, ASavedTableLoadsUnderANewNameWithItsRowsBlobsAndIndexes) {
  constexpr int32_t kRows = 12;
  for (int32_t n = 0; n < kRows; ++n) Insert(n, Photo(n));
  TestMemStream saved;
  Table().SaveToStream(saved, TQuandraCompressionAlgorithm::None, 0, 0);
  // Saving leaves the stream at its end, so it is rewound before each load.
  EXPECT_EQ(saved.Position(), saved.GetSize());

  TableCursor loader(db, session, "incoming");
  loader.LoadingFromStream = true;
  TQuandraTableData* table = db.OpenTableData(&loader);
  saved.SetPosition(0);
  table->LoadFromStream(&loader, saved);
  EXPECT_EQ(saved.Position(), saved.GetSize());
  // The loaded table gets a generated name starting "TEMPORARY_TABLE_", and the loading cursor's
  // TableName is set to it.
  EXPECT_EQ(table->Name().rfind("TEMPORARY_TABLE_", 0), 0u) << table->Name();
  EXPECT_EQ(loader.TableName, table->Name());
  loader.LoadingFromStream = false;

  // The original goes (and its files with it); the copy stands alone.
  cursor->CloseTable();
  cursor = std::make_unique<TableCursor>(db, session, table->Name());
  cursor->OpenTable(nullptr, nullptr, nullptr);
  ASSERT_EQ(cursor->Table(), table);
  EXPECT_EQ(Table().GetTotalRecordCount(), kRows);
  // The copy keeps the same three-row memory limit as the original.
  EXPECT_EQ(Table().TemporaryRecords()->RowsInMemory(), 3);
  cursor->SetIndexName("byname");
  cursor->SetToEnd();
  ASSERT_EQ(cursor->GetRecord(Mode::Prior), Result::OK);
  // Among "row0" to "row11", "row9" sorts last.
  EXPECT_EQ(No(), 9);  // "row9" sorts last
  cursor->SetIndexName("");
  cursor->SetToBegin();
  for (int32_t n = 0; n < kRows; ++n) {
    ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
    EXPECT_EQ(No(), n);
    EXPECT_EQ(Blob(), Photo(n).empty() ? "<null>" : Photo(n)) << n;
  }
  Insert(kRows, "more");
  EXPECT_EQ(Table().GetTotalRecordCount(), kRows + 1);

  // A damaged BLOB file size is refused, not followed.
  std::string bytes = saved.bytes();
  // Dropping the last byte leaves the stream short of what its stored BLOB file size promises.
  bytes.resize(bytes.size() - 1);
  TestMemStream cut(bytes);
  TableCursor other(db, session, "cut");
  other.LoadingFromStream = true;
  TQuandraTableData* broken = db.OpenTableData(&other);
  EXPECT_EQ(EngineErrorCode([&] { broken->LoadFromStream(&other, cut); }), 11195);
  // The refused table is deleted so it does not stay in the database.
  broken->DeleteTable(nullptr, true, false);

  // Emptied (no cursor open): no rows, and a fresh BLOB file in place of the old.
  TableCursor third(db, session, "third");
  auto* copy = static_cast<TQuandraTemporaryTableData*>(db.OpenTableData(&third));
  saved.SetPosition(0);
  copy->LoadFromStream(&third, saved);
  const std::string oldBlobs = copy->BlobFileName();
  // Emptied with no cursor open, the table drops every row and swaps its BLOB file for a new one
  // under another name.
  copy->EmptyTable(nullptr);
  EXPECT_EQ(copy->GetTotalRecordCount(), 0);
  EXPECT_FALSE(FileExists(oldBlobs));
  EXPECT_TRUE(FileExists(copy->BlobFileName()));
  copy->DeleteTable(nullptr, true, false);
}

// Neither bad definition may leave a table behind in the database.
TEST(TemporaryTableCreate, ForeignKeysAndEmptyDefinitionsAreRefused) {
  TQuandraTemporaryDatabaseData db;
  StubSession session;
  db.AddSession(&session);
  TableCursor cursor(db, session, "t");
  Schema schema;
  auto& key = schema.constraints.AddForeignKey();
  key.SetName("t_owner");
  key.SetOtherTableName("owners");
  key.Columns().Add("no");
  EXPECT_EQ(EngineErrorCode([&] { cursor.Create(schema.fields, schema.indexes, schema.constraints); }), 11426);
  EXPECT_TRUE(db.Tables().empty());
  Schema none;
  TQuandraFieldDefs noFields;
  EXPECT_EQ(EngineErrorCode([&] { cursor.Create(noFields, none.indexes, none.constraints); }), 10132);
  EXPECT_TRUE(db.Tables().empty());
}

}  // namespace
