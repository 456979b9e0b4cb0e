/*
 * Exercises an in-memory table through a TableCursor: rows of every column kind, constraint
 * refusals, updates, deletes, bulk operations, BLOB streams and whole-value reads, renames, index
 * changes, emptying, and the checks made before a table is created. The TableDataTest fixture
 * creates table "items" from Schema in SetUp, and its helpers wrap the InitRecord, SetFieldValue
 * and PostRecord sequence and forward scans over the rows. Table().Blobs().Count() is checked
 * throughout to confirm that stored BLOB values are freed along with the rows and values that own
 * them. The second group builds tables whose page manager can be armed to fail its next
 * allocation. It then checks that every index still holds exactly the stored rows after failed
 * inserts and updates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/storage/QuandraLocalBlobStream.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraBlobBlocks.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "tests/engine/storage/StubCursor.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "tests/engine/storage/TableCursor.h"

namespace {

using FT = TQuandraFieldType;
using DT = TQuandraDataType;
using Mode = TQuandraGetRecordMode;
using Result = TQuandraGetRecordResult;

// Field numbers in the order ItemColumns adds the columns; the tests pass these as column indexes,
// so the two lists must stay in step.
enum Col { kId, kName, kWName, kQty, kPrice, kActive, kDay, kPhoto, kNote, kStamp, kRaw };

// A column of every storage kind; the auto-increment column first.
void ItemColumns(TQuandraFieldDefs& defs) {
  struct Column {
    const char* name;
    FT type;
    int32_t size;
  };
  // A size is given only for the sized kinds (20 for name, 10 for wname, 4 for raw); every other
  // column passes 0.
  const Column columns[] = {{"id", FT::AutoIncInteger, 0}, {"name", FT::Varchar, 20}, {"wname", FT::WideVarchar, 10},
                            {"qty", FT::Integer, 0},       {"price", FT::Double, 0},  {"active", FT::Boolean, 0},
                            {"day", FT::Date, 0},          {"photo", FT::BLOB, 0},    {"note", FT::Memo, 0},
                            {"stamp", FT::DateTime, 0},    {"raw", FT::Bytes, 4}};
  for (const auto& c : columns) {
    auto& def = defs.Add();
    def.SetName(c.name);
    def.SetFieldType(c.type, c.size);
  }
  // Only photo is compressed (Zlib, mode 6) and note stays raw; the block-layout test depends on
  // this when it expects zero compressed blocks in note's stored block.
  defs.GetItem(kPhoto).SetCompressionAlgorithm(TQuandraCompressionAlgorithm::Zlib);
  defs.GetItem(kPhoto).SetCompressionMode(6);
}

// The primary unique "pk" on id and the unique "byname" on name; NamesIn, Names after SetIndexName
// and DeleteIndex all refer to these names.
void ItemIndexes(TQuandraIndexDefs& defs) {
  auto& pk = defs.Add();
  pk.SetName("pk");
  pk.SetPrimary(true);
  pk.SetUnique(true);
  pk.AddColumn("id");
  auto& byName = defs.Add();
  byName.SetName("byname");
  byName.SetUnique(true);
  byName.AddColumn("name");
}

// The primary and unique constraints bind to the indexes above by target name; the NOT NULL on
// name and the 0..1000 CHECK on qty are the rules ConstraintFailuresLeaveNothingStored trips.
void ItemConstraints(TQuandraConstraintDefs& defs) {
  auto& pk = defs.AddPrimary();
  pk.SetName("items_pk");
  pk.SetTargetName("pk");
  pk.Columns().Add("id");
  auto& unique = defs.AddUnique();
  unique.SetName("items_name");
  unique.SetTargetName("byname");
  unique.Columns().Add("name");
  auto& notNull = defs.AddNotNull();
  notNull.SetTargetName("name");
  auto& check = defs.AddCheck();
  check.SetName("qty_range");
  check.SetTargetName("qty");
  check.Minimum().SetAsInteger(0);
  check.Maximum().SetAsInteger(1000);
}

// Each construction builds fresh definitions, so a case can alter its own copy without touching
// the next one, as the create-check loop does.
struct Schema {
  Schema() {
    ItemColumns(fields);
    ItemIndexes(indexes);
    ItemConstraints(constraints);
  }
  TQuandraFieldDefs fields;
  TQuandraIndexDefs indexes;
  TQuandraConstraintDefs constraints;
};

class TableDataTest : public ::testing::Test {
 protected:
  // The session is registered before the cursor is built, and the table is created with the full
  // schema, so each test starts on an empty "items" table.
  void SetUp() override {
    db.AddSession(&session);
    cursor = std::make_unique<TableCursor>(db, session, "items");
    Schema schema;
    cursor->Create(schema.fields, schema.indexes, schema.constraints);
  }
  // Releases the cursor explicitly before the fixture's database and session are destroyed.
  void TearDown() override { cursor.reset(); }

  // Dereferenced without a check, so it is only valid while the cursor has the table open; tests
  // that close the table use db.FindTableData instead.
  TQuandraTableData& Table() { return *cursor->Table(); }

  // Writes through a variant into the cursor's current record buffer; the row is only stored once
  // PostRecord runs.
  void Set(int32_t column, const std::string& text) {
    TQuandraVariant v;
    v.SetAsString(text);
    cursor->SetFieldValue(column, v, true);
  }
  void SetInt(int32_t column, int32_t n) {
    TQuandraVariant v;
    v.SetAsInteger(n);
    cursor->SetFieldValue(column, v, true);
  }
  // The returned stream is used only between OpenBlob and CloseBlob, and the value reaches the
  // table only on the next PostRecord.
  void WriteBlob(int32_t column, const std::string& bytes) {
    TQuandraStream* s = cursor->OpenBlob(false, column, TQuandraBlobOpenMode::Write);
    if (bytes.empty())
      s->SetSize(int64_t(0));  // an emptied value, not an untouched one
    else
      s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    cursor->CloseBlob(column);
  }
  // Maps NULL to the "<null>" marker, so a single string comparison can check both value and
  // nullness.
  std::string Text(int32_t column) {
    TQuandraVariant v;
    cursor->GetFieldValue(column, v, true);
    return v.IsNull() ? "<null>" : v.GetAsString();
  }
  // Both Memo and BLOB values come back as raw data plus a size; for example, a Memo holding "a
  // note" with a DataSize of 7 yields its 6 bytes.
  std::string Blob(int32_t column) {
    TQuandraVariant v;
    cursor->GetFieldValue(column, v, true);
    if (v.IsNull()) return "<null>";
    // Memo values carry their terminator; BLOB values are their bytes alone.
    const int32_t terminator =
        v.DataType() == TQuandraDataType::Memo ? 1 : (v.DataType() == TQuandraDataType::WideMemo ? 2 : 0);
    return std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize() - terminator));
  }

  // Inserts a row and returns its RecordID.
  RecordID Insert(const std::string& name, int32_t qty, const std::string& photo = {}) {
    // id is left unset so the auto-increment column fills it. The photo is written only when
    // non-empty, so photo-less rows keep a NULL BLOB, and EXPECT is used because gtest's ASSERT
    // cannot return from a function with a value.
    cursor->InitRecord(cursor->RecordBuffer, true);
    Set(kName, name);
    SetInt(kQty, qty);
    if (!photo.empty()) WriteBlob(kPhoto, photo);
    cursor->PostRecord(true);
    EXPECT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
    return cursor->CurrentRecordID;
  }

  // The names of the rows in the cursor's order.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    // The order follows whichever index was last chosen with SetIndexName; with none, rows come in
    // the order they were stored.
    cursor->SetToBegin();
    while (cursor->GetRecord(Mode::Next) == Result::OK) names.push_back(Text(kName));
    return names;
  }

  // Moves the cursor onto the row of that name.
  void Seek(const std::string& name) {
    // A linear scan that leaves the cursor on the match, so the Set, WriteBlob and PostRecord
    // calls that follow edit that row; FAIL records the failure and returns with the cursor past
    // the end.
    cursor->SetToBegin();
    while (cursor->GetRecord(Mode::Next) == Result::OK)
      if (Text(kName) == name) return;
    FAIL() << "no row " << name;
  }

  TQuandraMemoryDatabaseData db;
  StubSession session;
  std::unique_ptr<TableCursor> cursor;
};

TEST_F(TableDataTest, RowsOfEveryColumnKindRoundTrip) {
  // The fixture's only session is expected to have been given ID 0 by AddSession.
  EXPECT_EQ(session.SessionID, 0);
  cursor->InitRecord(cursor->RecordBuffer, true);
  Set(kName, "amber");
  TQuandraVariant v;
  v.SetAsWideString(u"Łódź");
  cursor->SetFieldValue(kWName, v, true);
  SetInt(kQty, 12);
  v.Clear(DT::Unknown);
  v.SetAsDouble(2.5);
  cursor->SetFieldValue(kPrice, v, true);
  v.Clear(DT::Unknown);
  v.SetAsBoolean(true);
  cursor->SetFieldValue(kActive, v, true);
  v.Clear(DT::Unknown);
  v.SetAsDateNumber(738000);
  cursor->SetFieldValue(kDay, v, true);
  const std::string photo(300000, 'x');  // several compressed blocks
  WriteBlob(kPhoto, photo);
  WriteBlob(kNote, "a note");
  const uint8_t raw[4] = {1, 2, 3, 4};
  // The Bytes column is filled by a raw copy of the 4 bytes its definition declares.
  cursor->SetFieldData(kRaw, cursor->RecordBuffer, raw);
  cursor->PostRecord(true);
  ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
  EXPECT_EQ(cursor->GetRecordState(cursor->RecordBuffer), TQuandraCursor::kStateInserted);
  Insert("beryl", 3);

  // With no index chosen, rows read back in insertion order, so the auto-increment ids are 1 and
  // then 2.
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  cursor->SetToBegin();
  ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
  cursor->GetFieldValue(kId, v, true);
  EXPECT_EQ(v.GetAsInteger(), 1);
  EXPECT_EQ(Text(kName), "amber");
  cursor->GetFieldValue(kWName, v, true);
  EXPECT_EQ(v.GetAsWideString(), u"Łódź");
  cursor->GetFieldValue(kPrice, v, true);
  EXPECT_DOUBLE_EQ(v.GetAsDouble(), 2.5);
  cursor->GetFieldValue(kActive, v, true);
  EXPECT_TRUE(v.GetAsBoolean());
  cursor->GetFieldValue(kDay, v, true);
  EXPECT_EQ(v.GetAsDateNumber(), 738000);
  EXPECT_EQ(Blob(kPhoto), photo);
  EXPECT_EQ(Blob(kNote), "a note");
  // stamp was never set on this row, so it reads back as NULL.
  EXPECT_EQ(Text(kStamp), "<null>");
  uint8_t back[4] = {};
  EXPECT_TRUE(cursor->GetFieldData(kRaw, cursor->RecordBuffer, back));
  EXPECT_EQ(std::memcmp(back, raw, 4), 0);

  ASSERT_EQ(cursor->GetRecord(Mode::Next), Result::OK);
  cursor->GetFieldValue(kId, v, true);
  EXPECT_EQ(v.GetAsInteger(), 2);
  EXPECT_EQ(cursor->GetLastAutoIncValue(kId), 2);
  EXPECT_EQ(Blob(kPhoto), "<null>");
  EXPECT_EQ(cursor->GetRecord(Mode::Next), Result::EOF_);
  // Only the first row's photo and note are stored; the second row has no BLOB values.
  EXPECT_EQ(Table().Blobs().Count(), 2);
}

// Each case breaks one rule: a second "amber" hits the unique name, an empty name skips Set and so
// leaves name NULL, qty 1001 is above the CHECK maximum, and -1 is below its minimum.
TEST_F(TableDataTest, ConstraintFailuresLeaveNothingStored) {
  Insert("amber", 1);
  struct Case {
    const char* name;
    int32_t qty;
    int32_t code;
  } cases[] = {{"amber", 1, 30320}, {"", 1, 30026}, {"coral", 1001, 30030}, {"coral", -1, 30029}};
  for (const auto& c : cases) {
    cursor->InitRecord(cursor->RecordBuffer, false);
    if (*c.name) Set(kName, c.name);
    SetInt(kQty, c.qty);
    // An explicit id and an orphan photo are added to every refused row, so the final counts show
    // that neither leaks when the post fails.
    SetInt(kId, 99);
    WriteBlob(kPhoto, "orphan");
    cursor->PostRecord(true);
    // The post reports -8 in LastErrorCode, and the specific engine code must appear in the error
    // text.
    EXPECT_EQ(cursor->LastErrorCode, -8) << c.name;
    EXPECT_NE(cursor->LastErrorText.find(std::to_string(c.code)), std::string::npos) << cursor->LastErrorText;
    // Cancelling discards the refused buffer, including the orphan photo written into it.
    cursor->CancelRecord(false);
  }
  EXPECT_EQ(cursor->GetRecordCount(), 1);
  // The values written for the refused rows went with the cancel.
  EXPECT_EQ(Table().Blobs().Count(), 0);
}

TEST_F(TableDataTest, UpdatesReplaceValuesAndFreeReplacedBlobs) {
  Insert("amber", 1, "first photo");
  Insert("beryl", 2, "second photo");
  EXPECT_EQ(Table().Blobs().Count(), 2);

  Seek("amber");
  Set(kName, "apatite");
  WriteBlob(kPhoto, "replacement");
  WriteBlob(kPhoto, "replacement 2");  // the first replacement goes at once
  // The count is 3: both original photos plus "replacement 2". After the post, amber's original
  // "first photo" is freed, bringing it back to 2.
  EXPECT_EQ(Table().Blobs().Count(), 3);
  cursor->PostRecord(false);
  ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
  EXPECT_EQ(Table().Blobs().Count(), 2);
  EXPECT_EQ((std::vector<std::string>{"apatite", "beryl"}), Names());
  Seek("apatite");
  EXPECT_EQ(Blob(kPhoto), "replacement 2");

  // Clearing a BLOB through an empty stream frees the stored value on post.
  WriteBlob(kPhoto, "");
  cursor->PostRecord(false);
  // Only beryl's photo remains stored.
  EXPECT_EQ(Table().Blobs().Count(), 1);
  Seek("apatite");
  EXPECT_EQ(Blob(kPhoto), "<null>");

  // Index order follows the new names.
  cursor->SetIndexName("byname");
  Seek("beryl");
  Set(kName, "aaa");
  cursor->PostRecord(false);
  EXPECT_EQ((std::vector<std::string>{"aaa", "apatite"}), Names());
}

TEST_F(TableDataTest, DeletesMoveToTheFollowerAndKeepRowNumbers) {
  for (const char* name : {"a", "b", "c", "d", "e"}) Insert(name, 1, std::string("photo of ") + name);
  Seek("b");
  // After the delete, the cursor sits on the following row "c", which GetRecord(Current) reads.
  cursor->DeleteRecord();
  ASSERT_EQ(cursor->LastErrorCode, 0);
  ASSERT_EQ(cursor->GetRecord(Mode::Current), Result::OK);
  EXPECT_EQ(Text(kName), "c");
  Seek("d");
  cursor->DeleteRecord();
  // Five photos were stored and two rows were deleted, leaving 3.
  EXPECT_EQ(Table().Blobs().Count(), 3);
  EXPECT_EQ((std::vector<std::string>{"a", "c", "e"}), Names());

  // Row numbers count the live rows; SetRecNo beyond the count lands on the last.
  Seek("e");
  // Row numbers start at 1 over the live rows, so "e" is 3 once b and d are gone.
  EXPECT_EQ(cursor->GetRecNo(), 3);
  cursor->SetRecNo(2);
  ASSERT_EQ(cursor->GetRecord(Mode::Current), Result::OK);
  EXPECT_EQ(Text(kName), "c");
  cursor->SetRecNo(99);
  cursor->GetRecord(Mode::Current);
  EXPECT_EQ(Text(kName), "e");
  cursor->SetToBegin();
  // SetToBegin places the cursor before the first row, which GetRecNo reports as -1.
  EXPECT_EQ(cursor->GetRecNo(), -1);

  // In index order too.
  cursor->SetIndexName("byname");
  // Under byname the remaining rows a, c and e sort the same way, so record 2 is again "c".
  cursor->SetRecNo(2);
  cursor->GetRecord(Mode::Current);
  EXPECT_EQ(Text(kName), "c");
  EXPECT_EQ(cursor->GetRecNo(), 2);

  // Deleting the last row of the view leaves the cursor before the first.
  Seek("e");
  cursor->DeleteRecord();
  // The result is ignored; this only re-reads the current row after the delete.
  cursor->GetRecord(Mode::Current);
  Seek("a");
  cursor->DeleteRecord();
  Seek("c");
  cursor->DeleteRecord();
  // After the third delete the view is empty, so the cursor reports BOF.
  EXPECT_TRUE(cursor->BOF);
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(Table().Blobs().Count(), 0);
}

TEST_F(TableDataTest, UpdateAllRecordsChangesEveryRow) {
  for (const char* name : {"a", "b", "c"}) Insert(name, 1);
  TQuandraVariant five;
  five.SetAsInteger(5);
  // The column is named "QTY" while the schema uses "qty", so the lookup has to match regardless
  // of case.
  cursor->UpdateAllRecords({"QTY"}, {&five}, false);
  cursor->SetToBegin();
  int rows = 0;
  TQuandraVariant v;
  while (cursor->GetRecord(Mode::Next) == Result::OK) {
    cursor->GetFieldValue(kQty, v, true);
    EXPECT_EQ(v.GetAsInteger(), 5);
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  // An unknown column name raises an engine error, which EngineErrorCode captures.
  EXPECT_EQ(EngineErrorCode([&] { cursor->UpdateAllRecords({"nope"}, {&five}, false); }), 11447);
}

TEST_F(TableDataTest, AFailureInTheMiddleOfABulkUpdateLeavesTheTableUnchanged) {
  for (const char* name : {"a", "b", "c"}) Insert(name, 1, std::string("photo ") + name);
  TQuandraVariant same;
  same.SetAsString("same");
  // The first row takes the name; the second collides with it.
  EXPECT_EQ(EngineErrorCode([&] { cursor->UpdateAllRecords({"name"}, {&same}, false); }), 30320);
  TQuandraVariant big;
  big.SetAsInteger(5000);
  // 5000 is above the CHECK maximum of 1000.
  EXPECT_EQ(EngineErrorCode([&] { cursor->UpdateAllRecords({"qty"}, {&big}, false); }), 30030);
  // A variant given a type and no value, used here as a typed NULL for the photo column.
  TQuandraVariant nullName(DT::Varchar);
  // The name collision still fails this update, so the NULL photo must not free any row's stored
  // value.
  EXPECT_EQ(EngineErrorCode([&] { cursor->UpdateAllRecords({"name", "photo"}, {&same, &nullName}, false); }), 30320);

  // Physical order, index order, b's photo and qty, and the BLOB count must all match the state
  // before the three failed updates.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names());
  cursor->SetIndexName("byname");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names());
  Seek("b");
  EXPECT_EQ(Blob(kPhoto), "photo b");
  TQuandraVariant v;
  cursor->GetFieldValue(kQty, v, true);
  EXPECT_EQ(v.GetAsInteger(), 1);
  EXPECT_EQ(Table().Blobs().Count(), 3);

  // Setting a BLOB column to NULL for all rows frees their values.
  TQuandraVariant nullPhoto(DT::BLOB);
  cursor->UpdateAllRecords({"photo"}, {&nullPhoto}, false);
  EXPECT_EQ(Table().Blobs().Count(), 0);
}

TEST_F(TableDataTest, BulkDeletesFreeEveryBlob) {
  for (const char* name : {"a", "b", "c", "d"}) Insert(name, 1, std::string("photo ") + name);
  // Through a filtered view: the rows the filter keeps.
  cursor->FilterRecordCallback = [&](const uint8_t* buffer) {
    const auto& def = cursor->FieldDefs().GetItem(kName);
    return buffer[def.DataOffset()] == 'a' || buffer[def.DataOffset()] == 'c';
  };
  // Invalidated after each filter change so the count and the scan reflect the new view.
  cursor->InvalidateRecordSet();
  EXPECT_EQ(cursor->GetRecordCount(), 2);
  // Deletes only the two filtered rows, along with their photos.
  cursor->DeleteAllRecords();
  cursor->FilterRecordCallback = nullptr;
  cursor->InvalidateRecordSet();
  EXPECT_EQ((std::vector<std::string>{"b", "d"}), Names());
  EXPECT_EQ(Table().Blobs().Count(), 2);
  cursor->SetIndexName("byname");
  EXPECT_EQ((std::vector<std::string>{"b", "d"}), Names());

  // The whole table.
  cursor->DeleteAllRecords();
  EXPECT_EQ(cursor->GetRecordCount(), 0);
  EXPECT_EQ(Table().Blobs().Count(), 0);
  // An insert after the bulk delete must work on the emptied table.
  Insert("e", 1);
  EXPECT_EQ((std::vector<std::string>{"e"}), Names());
}

TEST_F(TableDataTest, StaleBlobHandlesAreDetected) {
  Insert("a", 1, "photo");
  Seek("a");
  // Keeps a copy of the row buffer, which still holds the photo's stored reference, before the
  // delete frees that value.
  std::vector<uint8_t> copy(cursor->RecordBuffer, cursor->RecordBuffer + cursor->RecordSize);
  cursor->DeleteRecord();
  EXPECT_EQ(Table().Blobs().Count(), 0);
  // A buffer still naming the freed value.
  std::memcpy(cursor->RecordBuffer, copy.data(), copy.size());
  // Both opening a read stream and freeing the value must detect that the reference in the
  // restored buffer names a freed value.
  EXPECT_EQ(EngineErrorCode([&] { cursor->OpenBlob(false, kPhoto, TQuandraBlobOpenMode::Read); }), 10112);
  EXPECT_EQ(EngineErrorCode([&] { Table().FreeBLOB(cursor->RecordBuffer, kPhoto); }), 10118);
}

// Edits through a read-write stream start from the stored value and store
// the result as a block of its own, for a raw and a compressed column alike.
TEST_F(TableDataTest, ReadWriteBlobEditsKeepTheStoredValueAndItsBlockLayout) {
  const std::string photo(250000, 'p');  // three compressed blocks
  Insert("a", 1, photo);
  Seek("a");
  // Gives row "a" a raw note alongside its compressed photo.
  WriteBlob(kNote, "a note");
  cursor->PostRecord(false);
  ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;

  struct Case {
    int32_t column;
    std::string before;
  };
  // Runs the same edit on the raw note and the compressed photo; each pass seeks again because the
  // post and the check leave the cursor elsewhere.
  for (const Case& c : {Case{kNote, "a note"}, Case{kPhoto, photo}}) {
    SCOPED_TRACE(c.column);
    Seek("a");
    // A ReadWrite stream starts from the stored value, so its size and first four bytes must match
    // it before anything is appended.
    TQuandraStream* s = cursor->OpenBlob(false, c.column, TQuandraBlobOpenMode::ReadWrite);
    ASSERT_EQ(s->Size(), int64_t(c.before.size()));
    std::string head(4, '\0');
    s->ReadBuffer(head.data(), 4);
    EXPECT_EQ(head, c.before.substr(0, 4));
    s->Seek(int64_t(0), classlib::TSeekOrigin::soEnd);
    // Appends the 9 bytes of " and more" at the end of the existing value.
    s->WriteBuffer(" and more", 9);
    cursor->CloseBlob(c.column);
    cursor->PostRecord(false);
    ASSERT_EQ(cursor->LastErrorCode, 0) << cursor->LastErrorText;
    Seek("a");
    EXPECT_EQ(Blob(c.column), c.before + " and more");

    // Cut back to three bytes.
    s = cursor->OpenBlob(false, c.column, TQuandraBlobOpenMode::ReadWrite);
    s->SetSize(int64_t(3));
    cursor->CloseBlob(c.column);
    cursor->PostRecord(false);
    Seek("a");
    EXPECT_EQ(Blob(c.column), c.before.substr(0, 3));
  }

  // The stored block: count of compressed blocks, raw size, then the bytes.
  Seek("a");
  // Builds the column descriptor that GetBlobReference needs to turn the record buffer into a key
  // for the stored block.
  const TQuandraBlobColumn note{kNote, Table().FieldDefs().GetItem(kNote).DataOffset()};
  const void* block = Table().Blobs().Find(GetBlobReference(cursor->RecordBuffer, note));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(QuandraBlobBlockCount(block), 0);
  EXPECT_EQ(QuandraBlobRawSize(block), 3);
  ASSERT_EQ(QuandraBlobStoredSize(block), 3);
  // "a n" is the first three bytes of the note after truncation; the raw column stores them with
  // no compressed blocks.
  EXPECT_EQ(std::memcmp(QuandraBlobStoredBytes(block), "a n", 3), 0);
  // The two remaining values are row a's note and its photo.
  EXPECT_EQ(Table().Blobs().Count(), 2);
}

// A whole value read without a stream gives what a read stream gives: the
// same bytes, or the same error for a damaged stored block.
TEST_F(TableDataTest, WholeBlobReadMatchesAStreamRead) {
  const std::string big(250000, 'q');  // three compressed blocks
  Insert("a", 1, big);
  Seek("a");
  WriteBlob(kNote, "a note");
  cursor->PostRecord(false);
  Insert("b", 2);
  Seek("b");
  WriteBlob(kPhoto, "");
  cursor->PostRecord(false);
  Insert("c", 3, "xyz");

  // The value through a stream, or "error N".
  auto viaStream = [&](int32_t column) {
    // Reads the whole value through a Read stream; on an engine error it returns "error " plus the
    // message, so it can be compared with a whole read.
    try {
      TQuandraStream* s = cursor->OpenBlob(false, column, TQuandraBlobOpenMode::Read);
      std::string out(static_cast<size_t>(s->Size()), '\0');
      if (!out.empty()) s->ReadBuffer(out.data(), static_cast<int32_t>(out.size()));
      cursor->CloseBlob(column);
      return out;
    } catch (const EQuandraException& e) {
      // Closes any stream the failed read left open so the next case can open one.
      cursor->CloseAllBlobs(false);
      return std::string("error ") + e.what();
    }
  };
  auto whole = [&](int32_t column) {
    try {
      // Starts as "stale", so an empty value passes only if ReadBLOB actually clears the string.
      std::string out = "stale";
      EXPECT_TRUE(Table().ReadBLOB(cursor.get(), column, out));
      return out;
    } catch (const EQuandraException& e) {
      return std::string("error ") + e.what();
    }
  };
  struct Case {
    std::string row;
    int32_t column;
    std::string expected;
  };
  // Row b's photo was emptied through a zero-size stream and its note was never written; both must
  // read as "" on either path.
  const Case cases[] = {{"a", kPhoto, big}, {"a", kNote, "a note"}, {"b", kPhoto, ""},
                        {"b", kNote, ""},   {"c", kPhoto, "xyz"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row + " " + std::to_string(c.column));
    Seek(c.row);
    EXPECT_EQ(whole(c.column), c.expected);
    EXPECT_EQ(viaStream(c.column), c.expected);
  }

  Seek("a");
  auto block = [&](int32_t column) {
    const TQuandraBlobColumn ref{column, Table().FieldDefs().GetItem(column).DataOffset()};
    // The const_cast gives a writable pointer into the stored block so each damage can be made,
    // and later undone, in place.
    return static_cast<uint8_t*>(const_cast<void*>(Table().Blobs().Find(GetBlobReference(cursor->RecordBuffer, ref))));
  };
  struct Damage {
    int32_t column;
    size_t at;  // into the block, its 12-byte header included
    uint8_t value;
    std::string intact;
  };
  // A compressed byte, a compressed block's header, a raw size beyond the
  // stored bytes.
  const Damage damages[] = {{kPhoto, 12 + 30, 0x5A, big}, {kPhoto, 12, 0xFF, big}, {kNote, 4, 0x7F, "a note"}};
  // Each damage is restored after its checks so the next case starts from an intact block, and
  // both read paths must give the same error text.
  for (const Damage& d : damages) {
    SCOPED_TRACE(std::to_string(d.column) + " " + std::to_string(d.at));
    uint8_t* b = block(d.column);
    ASSERT_NE(b, nullptr);
    const uint8_t old = b[d.at];
    b[d.at] = d.value;
    const std::string streamed = viaStream(d.column);
    // rfind with position 0 checks that the result starts with "error ".
    EXPECT_EQ(streamed.rfind("error ", 0), 0u) << streamed.substr(0, 40);
    EXPECT_EQ(whole(d.column), streamed);
    b[d.at] = old;
    EXPECT_EQ(whole(d.column), d.intact);
  }
}

TEST_F(TableDataTest, BlobStreamsOpenedForReadingRefuseWrites) {
  Insert("a", 1, "photo");
  Seek("a");
  TQuandraStream* s = cursor->OpenBlob(false, kPhoto, TQuandraBlobOpenMode::Read);
  // A Read stream refuses both writing and resizing, and the stored value must stay unchanged.
  EXPECT_EQ(EngineErrorCode([&] { s->WriteBuffer("x", 1); }), 10115);
  EXPECT_EQ(EngineErrorCode([&] { s->SetSize(int64_t(0)); }), 10116);
  cursor->CloseBlob(kPhoto);
  EXPECT_EQ(Blob(kPhoto), "photo");
  cursor->OpenBlob(false, kPhoto, TQuandraBlobOpenMode::ReadWrite);
  // While a ReadWrite stream is open on photo, opening a Write stream on the same column is
  // refused.
  EXPECT_EQ(EngineErrorCode([&] { cursor->OpenBlob(false, kPhoto, TQuandraBlobOpenMode::Write); }), 10115);
  cursor->CloseBlob(kPhoto);
}

TEST_F(TableDataTest, RenameFieldIgnoresCaseAndCarriesItsConstraints) {
  Insert("a", 5);
  // The table is closed first, and the table data is then reached through the database.
  cursor->CloseTable();
  TQuandraTableData& table = *db.FindTableData(cursor.get());
  EXPECT_EQ(EngineErrorCode([&] { table.RenameField(&session, "missing", "x"); }), 30343);
  // "PRICE" clashes with the existing "price" column regardless of case.
  EXPECT_EQ(EngineErrorCode([&] { table.RenameField(&session, "qty", "PRICE"); }), 30344);
  EXPECT_EQ(EngineErrorCode([&] { table.RenameField(&session, "NAME", "title"); }), 11489);
  table.RenameField(&session, "QTY", "amount");
  // A rename that changes only the letter case of the column is accepted.
  table.RenameField(&session, "amount", "Amount");
  EXPECT_EQ(table.FieldDefs().GetItem(kQty).Name(), "Amount");
  const TQuandraConstraintDefs& constraints = table.ConstraintManager()->Definitions();
  const auto& check = static_cast<const TQuandraConstraintDefCheck&>(*constraints.FindByName("qty_range"));
  // The CHECK constraint's target follows the column through both renames.
  EXPECT_EQ(check.TargetName(), "Amount");

  // The CHECK still applies to the renamed column.
  cursor->OpenTable(nullptr, nullptr, nullptr);
  cursor->InitRecord(cursor->RecordBuffer, true);
  Set(kName, "b");
  SetInt(kQty, 2000);
  cursor->PostRecord(true);
  EXPECT_EQ(cursor->LastErrorCode, -8);
}

TEST_F(TableDataTest, TablesAreRenamedOnlyWhenClosedAndTheNameIsFree) {
  TableCursor other(db, session, "other");
  Schema schema;
  // A second table named "other" is created with no indexes or constraints and then closed, so its
  // name is already taken.
  other.Create(schema.fields, TQuandraIndexDefs{}, TQuandraConstraintDefs{});
  other.CloseTable();
  // "items" is still open through the fixture cursor, so renaming it is refused.
  EXPECT_EQ(EngineErrorCode([&] { Table().RenameTable(nullptr, "stones"); }), 10150);
  cursor->CloseTable();
  TQuandraTableData& table = *db.FindTableData(cursor.get());
  // "OTHER" clashes with "other" regardless of case.
  EXPECT_EQ(EngineErrorCode([&] { table.RenameTable(nullptr, "OTHER"); }), 11491);
  table.RenameTable(nullptr, "Stones");
  // The new name is also found regardless of case, and the old one no longer exists.
  EXPECT_TRUE(db.TableExists("STONES"));
  EXPECT_FALSE(db.TableExists("items"));
}

TEST_F(TableDataTest, IndexesAreAddedOverExistingRowsAndDropped) {
  for (const char* name : {"c", "a", "b"}) Insert(name, 1);
  // qty descending, then name.
  Seek("a");
  // qty becomes a=3, b=2 and c=1, so a descending qty index lists a, b, c.
  SetInt(kQty, 3);
  cursor->PostRecord(false);
  Seek("b");
  SetInt(kQty, 2);
  cursor->PostRecord(false);
  TQuandraIndexDef byQty;
  byQty.SetName("byqty");
  // The true argument here gives the descending order the expected list depends on.
  byQty.AddColumn("qty", true);
  cursor->AddIndex(byQty);
  cursor->SetIndexName("byqty");
  EXPECT_NE(cursor->CurrentIndexID, -1);
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Names());

  // A unique index over duplicate keys is refused and leaves no definition.
  TQuandraIndexDef uniqueQty;
  uniqueQty.SetName("uq");
  uniqueQty.SetUnique(true);
  // Despite its name, the index is on active, which is NULL in every row, so the unique index
  // meets duplicate keys.
  uniqueQty.AddColumn("active");
  const int32_t before = Table().IndexDefs().GetCount();
  EXPECT_EQ(EngineErrorCode([&] { cursor->AddIndex(uniqueQty); }), 20041);
  EXPECT_EQ(Table().IndexDefs().GetCount(), before);

  // Dropping the index of a UNIQUE constraint drops the constraint.
  cursor->SetIndexName("");
  cursor->DeleteIndex("byname");
  EXPECT_EQ(Table().ConstraintManager()->Definitions().FindByName("items_name"), nullptr);
  Insert("c", 1);  // the name is no longer unique
  EXPECT_EQ(cursor->GetRecordCount(), 4);
  cursor->DeleteIndex("byqty");
  EXPECT_EQ(Table().IndexDefs().FindIndexDef("byqty"), nullptr);
}

TEST_F(TableDataTest, EmptyingATableFreesItsRowsBlobsAndIndexEntries) {
  for (const char* name : {"a", "b"}) Insert(name, 1, std::string("photo ") + name);
  // Emptying the table is refused while the cursor still has it open.
  EXPECT_EQ(EngineErrorCode([&] { Table().EmptyTable(cursor.get()); }), 10072);
  cursor->CloseTable();
  TQuandraTableData& table = *db.FindTableData(cursor.get());
  // Once the table is closed, emptying it with no cursor removes the rows, their BLOB values and
  // the index entries.
  table.EmptyTable(nullptr);
  EXPECT_EQ(table.GetTotalRecordCount(), 0);
  EXPECT_EQ(table.Blobs().Count(), 0);
  cursor->OpenTable(nullptr, nullptr, nullptr);
  // Succeeds only if byname no longer holds the old "a".
  Insert("a", 1);  // the unique index no longer holds the old "a"
  cursor->SetIndexName("byname");
  EXPECT_EQ((std::vector<std::string>{"a"}), Names());
}

TEST(TableDataCreate, DefinitionsAreCheckedBeforeAnythingIsCreated) {
  TQuandraMemoryDatabaseData db;
  StubSession session;
  db.AddSession(&session);
  TableCursor cursor(db, session, "t");
  struct Case {
    const char* what;
    std::function<void(TQuandraFieldDefs&, TQuandraIndexDefs&, TQuandraConstraintDefs&)> change;
    int32_t code;
  };
  // Every case alters a fresh Schema. Create must raise the listed code and leave no table "t"
  // behind, and the duplicate checks use differently cased names (NAME, BYNAME, QTY_RANGE) to show
  // that matching ignores case.
  const Case cases[] = {
      {"no columns", [](auto& f, auto&, auto&) { f.Clear(); }, 10025},
      {"unnamed column", [](auto& f, auto&, auto&) { f.Add().SetFieldType(FT::Integer, 0); }, 11432},
      {"duplicate column", [](auto& f, auto&, auto&) {
         auto& d = f.Add();
         d.SetName("NAME");
         d.SetFieldType(FT::Integer, 0);
       }, 11430},
      {"unnamed index", [](auto&, auto& i, auto&) { i.Add().AddColumn("id"); }, 11433},
      {"index without columns", [](auto&, auto& i, auto&) { i.Add().SetName("empty"); }, 11434},
      {"duplicate index", [](auto&, auto& i, auto&) {
         auto& d = i.Add();
         d.SetName("BYNAME");
         d.AddColumn("name");
       }, 11428},
      {"two primary indexes", [](auto&, auto& i, auto&) {
         auto& d = i.Add();
         d.SetName("pk2");
         d.SetPrimary(true);
         d.AddColumn("name");
       }, 11427},
      {"duplicate constraint", [](auto&, auto&, auto& c) {
         auto& d = c.AddNotNull();
         d.SetName("QTY_RANGE");
         d.SetTargetName("qty");
       }, 11431},
      {"BLOB block size 0", [](auto& f, auto&, auto&) { f.GetItem(kPhoto).SetBlobBlockSize(0); }, 10421},
  };
  for (const auto& c : cases) {
    Schema s;
    c.change(s.fields, s.indexes, s.constraints);
    EXPECT_EQ(EngineErrorCode([&] { cursor.Create(s.fields, s.indexes, s.constraints); }), c.code) << c.what;
    EXPECT_FALSE(db.TableExists("t")) << c.what;
  }
  // The unaltered schema creates one sequence for the auto-increment id, linked to the column
  // through its SequenceID.
  Schema s;
  cursor.Create(s.fields, s.indexes, s.constraints);
  const TQuandraSequenceDefs& sequences = cursor.Table()->SequenceManager()->Sequences();
  ASSERT_EQ(sequences.GetCount(), 1);
  EXPECT_EQ(sequences.GetItem(0).Name(), "$S_Autoinc$t$id");
  EXPECT_EQ(cursor.Table()->FieldDefs().GetItem(kId).SequenceID(), sequences.GetItem(0).ObjectID());
}

}  // namespace

namespace {

// Index pages whose next allocation can be made to fail.
class FaultyPages : public TQuandraMemoryPageManager {
 public:
  // Armed works once: the next allocation clears it, counts a failure and raises before
  // allocating. Otherwise the call goes straight to the base page manager.
  void AllocatePage(TQuandraPage& page) override {
    if (Armed) {
      Armed = false;
      ++Failures;
      QuandraRaise(30001, QuandraMsg::SNilPointer);
    }
    TQuandraMemoryPageManager::AllocatePage(page);
  }
  bool Armed = false;
  int Failures = 0;
};

class FaultyTable : public TQuandraMemoryTableData {
 public:
  using TQuandraMemoryTableData::TQuandraMemoryTableData;
  // Pages is destroyed before the base part, so the index manager held there is released first,
  // while Pages still exists.
  ~FaultyTable() override { indexManager_.reset(); }
  // Every page this table asks for comes from Pages, which lets a test make the next one fail.
  TQuandraPageManager* GetPageManager() override { return &Pages; }
  FaultyPages Pages;
};

class FaultyDatabase : public TQuandraMemoryDatabaseData {
 public:
  // Tables created through this database are FaultyTables, which the static_cast in SetUp relies
  // on.
  TQuandraTableData* CreateTableData(TQuandraCursor* cursor) override {
    return AdoptTableData(std::make_unique<FaultyTable>(this, cursor->TableName, cursor->AllocBy));
  }
};

class IndexFailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db.AddSession(&session);
    Schema schema;
    cursor.Create(schema.fields, schema.indexes, schema.constraints);
    pages = &static_cast<FaultyTable*>(cursor.Table())->Pages;
  }

  // The names are sorted so that scans in different index orders can be compared, and the cursor
  // is returned to unindexed order afterwards.
  std::vector<std::string> NamesIn(const std::string& index) {
    cursor.SetIndexName(index);
    std::vector<std::string> names;
    cursor.SetToBegin();
    TQuandraVariant v;
    while (cursor.GetRecord(Mode::Next) == Result::OK) {
      cursor.GetFieldValue(kName, v, true);
      names.push_back(v.GetAsString());
    }
    cursor.SetIndexName("");
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every index holds exactly the stored rows.
  std::vector<std::string> CheckedNames() {
    const std::vector<std::string> rows = NamesIn("");
    EXPECT_EQ(NamesIn("pk"), rows);
    EXPECT_EQ(NamesIn("byname"), rows);
    // The record count must also match the rows found by the scans.
    EXPECT_EQ(static_cast<int64_t>(rows.size()), cursor.GetRecordCount());
    return rows;
  }
  // Zero-padded so that string order matches numeric order; for example, "n0007" sorts before
  // "n0012".
  static std::string Name(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "n%04d", i);
    return text;
  }

  FaultyDatabase db;
  StubSession session;
  TableCursor cursor{db, session, "items"};
  FaultyPages* pages = nullptr;
};

TEST_F(IndexFailureTest, AFailedIndexInsertLeavesNoRowAndNoEntry) {
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    cursor.InitRecord(cursor.RecordBuffer, true);
    TQuandraVariant v;
    v.SetAsString(Name(i));
    cursor.SetFieldValue(kName, v, true);
    // Arms a failure for each post; only a post that needs a new page hits it, which is why the
    // code is checked only when non-zero.
    pages->Armed = true;
    const int32_t code = EngineErrorCode([&] { cursor.PostRecord(true); });
    if (code != 0) {
      EXPECT_EQ(code, 30001);
      // After a failed post, every index must hold exactly the rows posted before it, with no
      // partial row or entry.
      ASSERT_EQ(CheckedNames(), expected) << "after failing row " << i;
      // The failing allocation has already cleared Armed, so the retry after the cancel runs
      // unarmed and must succeed.
      cursor.CancelRecord(false);
      cursor.InitRecord(cursor.RecordBuffer, true);
      cursor.SetFieldValue(kName, v, true);
      cursor.PostRecord(true);
    }
    // Clears the flag when the post needed no new page, so it does not carry into the checks that
    // follow.
    pages->Armed = false;
    ASSERT_EQ(cursor.LastErrorCode, 0) << cursor.LastErrorText;
    expected.push_back(Name(i));
  }
  EXPECT_GT(pages->Failures, 0);
  EXPECT_EQ(CheckedNames(), expected);
  EXPECT_EQ(cursor.Table()->Blobs().Count(), 0);
}

TEST_F(IndexFailureTest, AFailedIndexUpdateLeavesTheRowAsItWas) {
  for (int i = 0; i < 300; ++i) {
    cursor.InitRecord(cursor.RecordBuffer, true);
    TQuandraVariant v;
    // Even names only, n0000 to n0598, which leaves room between them for the odd names.
    v.SetAsString(Name(i * 2));
    cursor.SetFieldValue(kName, v, true);
    cursor.PostRecord(true);
  }
  std::vector<std::string> expected = CheckedNames();
  int failures = 0;
  // Odd names land between the even ones and split the leaves they reach.
  for (int i = 0; i < 300; ++i) {
    cursor.SetToBegin();
    TQuandraVariant v;
    while (cursor.GetRecord(Mode::Next) == Result::OK) {
      cursor.GetFieldValue(kName, v, true);
      if (v.GetAsString() == Name(i * 2)) break;
    }
    TQuandraVariant renamed;
    renamed.SetAsString(Name(i * 2 + 1));
    cursor.SetFieldValue(kName, renamed, true);
    pages->Armed = true;
    // A failed update here is read from LastErrorCode rather than caught as an exception.
    cursor.PostRecord(false);
    pages->Armed = false;
    if (cursor.LastErrorCode != 0) {
      ++failures;
      // A failed update must leave every index and the row exactly as they were, so expected stays
      // unchanged.
      ASSERT_EQ(CheckedNames(), expected) << cursor.LastErrorText;
      continue;
    }
    // On success, the old name is replaced and the list re-sorted so it still matches the sorted
    // output of NamesIn.
    std::replace(expected.begin(), expected.end(), Name(i * 2), Name(i * 2 + 1));
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(CheckedNames(), expected);
}

}  // namespace
