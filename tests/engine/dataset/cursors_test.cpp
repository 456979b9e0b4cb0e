/*
 * Checks the cursor base class through StubCursor on a fixture table with one column of each
 * storage kind. The tests cover the record buffer layout that the column definitions give, reading
 * and writing values by table and by projected column number, text truncation, and BLOB reads
 * through streams. They also cover projections, saved positions, restriction predicates, index
 * lookup by name, and column renames that carry their constraints. Smaller tests check the
 * unsupported-operation errors of the cursor and session bases, session sequence values and the
 * base SQL processor, with errors compared by native code through EngineErrorCode.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "engine/sql/statements/QuandraSQLProcessor.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"
#include "tests/engine/storage/StubCursor.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;
using DT = TQuandraDataType;

// One column of every storage kind.
void AddColumns(TQuandraFieldDefs& defs) {
  struct Column {
    const char* name;
    FT type;
    int32_t size;
  };
  const Column columns[] = {
      {"id", FT::Integer, 0},     {"name", FT::Varchar, 10}, {"wname", FT::WideVarchar, 4},
      {"price", FT::Double, 0},   {"flag", FT::Boolean, 0},  {"day", FT::Date, 0},
      {"big", FT::LargeInt, 0},   {"data", FT::BLOB, 0},     {"note", FT::Memo, 0},
      {"wnote", FT::WideMemo, 0}, {"raw", FT::Bytes, 3},
  };
  // For Varchar, WideVarchar and Bytes the size is the column length; the other kinds take 0 and
  // have a fixed size.
  for (const auto& c : columns) {
    auto& def = defs.Add();
    def.SetName(c.name);
    def.SetFieldType(c.type, c.size);
  }
}

class CursorTest : public ::testing::Test {
 protected:
  // InitFieldDefs runs after the columns and table name are set and before the buffer is
  // allocated, because it computes the sizes the allocation uses; the cleared buffer then becomes
  // the cursor's current record.
  void SetUp() override {
    AddColumns(cursor.EditFieldDefs());
    cursor.TableName = "things";
    cursor.InitFieldDefs();
    buffer = cursor.AllocRecordBuffer();
    cursor.ClearRecordBuffer(buffer);
    cursor.RecordBuffer = buffer;
  }
  void TearDown() override { cursor.FreeRecordBuffer(buffer); }

  StubCursor cursor;
  uint8_t* buffer = nullptr;
};

TEST_F(CursorTest, RecordBufferLayoutFollowsTheColumnDefinitions) {
  // 11 columns: a 2-byte null bitmap, then the data sizes 4, 11, 10, 8, 2, 4,
  // 8, 8, 8, 8, 3 in column order.
  EXPECT_EQ(cursor.FirstFieldOffset, 2);
  // Worked sum: 4+11+10+8+2+4+8+8+8+8+3 makes 74, plus the 2-byte bitmap for 11 bits gives 76. The
  // Varchar(10) takes 11 bytes with its terminator and the WideVarchar(4) takes 10, five 2-byte
  // units. A key adds the 6-byte RecordID, giving 82, and a record adds the state byte, giving 83.
  EXPECT_EQ(cursor.FieldDataSize, 76);
  EXPECT_EQ(cursor.KeyBufferSize, 82);
  EXPECT_EQ(cursor.RecordSize, 83);
  const int32_t offsets[] = {2, 6, 17, 27, 35, 37, 41, 49, 57, 65, 73};
  // Each offset is the previous one plus that column's size, starting right after the bitmap.
  for (int32_t i = 0; i < 11; ++i) EXPECT_EQ(cursor.FieldDefs().GetItem(i).DataOffset(), offsets[i]) << i;

  // The allocations have exactly the record and key sizes.
  EXPECT_EQ(MemoryManager().GetMemSize(buffer), 83u);
  uint8_t* key = cursor.AllocKeyBuffer();
  EXPECT_EQ(MemoryManager().GetMemSize(key), 82u);
  MemoryManager().FreeAndNil(key);

  // A cleared buffer has every column NULL: bits 0..10 set, nothing else.
  EXPECT_EQ(buffer[0], 0xFF);
  EXPECT_EQ(buffer[1], 0x07);

  // The RecordID behind the columns, PageNo then PageItemNo, little-endian;
  // the state byte after it.
  cursor.SetBufferRecordID(buffer, RecordID{0x01020304, 0x0506});
  cursor.SetRecordState(buffer, TQuandraCursor::kStateInserted);
  const uint8_t expected[] = {0x04, 0x03, 0x02, 0x01, 0x06, 0x05, 3};
  EXPECT_EQ(std::memcmp(buffer + 76, expected, sizeof expected), 0);
  EXPECT_EQ(cursor.GetBufferRecordID(buffer), (RecordID{0x01020304, 0x0506}));
  EXPECT_EQ(cursor.GetRecordState(buffer), 3);
}

TEST_F(CursorTest, ScalarValuesRoundTripThroughTheBuffer) {
  TQuandraVariant in, out;
  in.SetAsInteger(-42);
  // The third argument true numbers columns by table, and false, used below, numbers them by
  // projection; writing a value clears the column's null bit, bit 0 of byte 0 for column 0.
  cursor.SetFieldValue(0, in, true);
  cursor.GetFieldValue(0, out, true);
  EXPECT_EQ(out.DataType(), DT::Integer);
  EXPECT_EQ(out.GetAsInteger(), -42);
  EXPECT_EQ(buffer[0] & 1, 0);

  // Clear(DT::Unknown) makes in untyped again, so the next setter gives it its own type instead of
  // converting into the previous one; out is reused, and each read gives it the column's type.
  in.Clear(DT::Unknown);
  in.SetAsString("garnet");
  cursor.SetFieldValue(1, in, false);
  cursor.GetFieldValue(1, out, false);
  EXPECT_EQ(out.GetAsString(), "garnet");

  in.Clear(DT::Unknown);
  in.SetAsWideString(u"Zoë");
  cursor.SetFieldValue(2, in, true);
  cursor.GetFieldValue(2, out, true);
  EXPECT_EQ(out.GetAsWideString(), u"Zoë");

  // A value of another type is converted to the column's type.
  in.Clear(DT::Unknown);
  in.SetAsInteger(7);
  cursor.SetFieldValue(3, in, true);
  cursor.GetFieldValue(3, out, true);
  EXPECT_EQ(out.DataType(), DT::Double);
  EXPECT_DOUBLE_EQ(out.GetAsDouble(), 7.0);

  in.Clear(DT::Unknown);
  in.SetAsLargeInt(int64_t(1) << 40);
  cursor.SetFieldValue(6, in, true);
  cursor.GetFieldValue(6, out, true);
  EXPECT_EQ(out.GetAsLargeInt(), int64_t(1) << 40);

  in.Clear(DT::Unknown);
  in.SetAsBoolean(true);
  cursor.SetFieldValue(4, in, true);
  cursor.GetFieldValue(4, out, true);
  EXPECT_TRUE(out.GetAsBoolean());

  // NULL sets the null bit and reads back as NULL of the column's type.
  TQuandraVariant null(DT::Integer);
  cursor.SetFieldValue(0, null, true);
  EXPECT_EQ(buffer[0] & 1, 1);
  cursor.GetFieldValue(0, out, true);
  EXPECT_TRUE(out.IsNull());
  EXPECT_EQ(out.DataType(), DT::Integer);
}

TEST_F(CursorTest, TextsAreCutAtTheColumnSizeWithoutSplittingACharacter) {
  TQuandraVariant in, out;
  // Varchar(10) holds 10 bytes; "é" takes two, so the tenth byte would split it.
  in.SetAsString("abcdefghié");
  cursor.SetFieldValue(1, in, true);
  cursor.GetFieldValue(1, out, true);
  // Worked: nine letters and the two-byte é make 11 bytes; a cut at ten would end inside é, so it
  // falls at 9.
  EXPECT_EQ(out.GetAsString(), "abcdefghi");

  // WideVarchar(4): a surrogate pair in the fourth and fifth unit is dropped whole.
  in.Clear(DT::Unknown);
  in.SetAsWideString(u"abc\U0001F600");
  cursor.SetFieldValue(2, in, true);
  cursor.GetFieldValue(2, out, true);
  EXPECT_EQ(out.GetAsWideString(), u"abc");

  // An empty text makes the column NULL.
  char empty[1] = {0};
  // A buffer holding only the terminator is an empty text, so SetFieldData marks the column NULL
  // and GetFieldData returns false.
  cursor.SetFieldData(1, buffer, empty);
  EXPECT_FALSE(cursor.GetFieldData(1, buffer, nullptr));
}

TEST_F(CursorTest, BlobColumnsAreReadWholeThroughAReadOnlyStream) {
  TQuandraVariant out;
  // NULL BLOB columns give a NULL of the column's type without opening a stream.
  cursor.GetFieldValue(7, out, true);
  EXPECT_TRUE(out.IsNull());
  EXPECT_EQ(out.DataType(), DT::BLOB);
  EXPECT_EQ(cursor.OpenedBlobs, 0);

  // Clearing the null bits of columns 7 and 9 makes the reads open a stream over the bytes stored
  // in Blobs.
  SetRecordFieldNull(buffer, 7, false);
  SetRecordFieldNull(buffer, 9, false);
  cursor.Blobs[7] = std::string("\x01\x00\x02", 3);
  cursor.GetFieldValue(7, out, true);
  ASSERT_EQ(out.DataSize(), 3);  // the bytes alone, as parameters give a BLOB value
  EXPECT_EQ(std::memcmp(out.Data(), "\x01\x00\x02", 3), 0);

  cursor.Blobs[9] = std::string("h\0i\0", 4);
  cursor.GetFieldValue(9, out, false);
  EXPECT_EQ(out.DataType(), DT::WideMemo);
  EXPECT_EQ(out.DataSize(), 6);  // two terminating bytes
  EXPECT_EQ(out.GetAsWideString(), u"hi");

  // An empty value is NULL.
  cursor.Blobs[7].clear();
  cursor.GetFieldValue(7, out, true);
  EXPECT_TRUE(out.IsNull());
  // Every stream opened so far has been closed again.
  EXPECT_EQ(cursor.OpenedBlobs, cursor.ClosedBlobs);

  // The stream is closed when reading fails too.
  cursor.FailOpenBlob = true;
  // FailOpenBlob makes the stream fail; the error reaches the caller, and no stream stays open or
  // listed.
  EXPECT_NE(EngineErrorCode([&] { cursor.GetFieldValue(7, out, true); }), 0);
  EXPECT_EQ(cursor.OpenedBlobs, cursor.ClosedBlobs);
  EXPECT_TRUE(cursor.BLOBStreams.empty());
}

TEST_F(CursorTest, BlobColumnsTakeOnlyNullThroughSetFieldValue) {
  TQuandraVariant null(DT::BLOB);
  SetRecordFieldNull(buffer, 8, false);
  // A NULL value sets the null bit of a BLOB column.
  cursor.SetFieldValue(8, null, true);
  EXPECT_TRUE(IsRecordFieldNull(buffer, 8));

  TQuandraVariant text;
  text.SetAsString("x");
  // Non-NULL values are refused, with a different code by table numbering than by projection
  // numbering.
  EXPECT_EQ(EngineErrorCode([&] { cursor.SetFieldValue(8, text, true); }), 11589);
  EXPECT_EQ(EngineErrorCode([&] { cursor.SetFieldValue(8, text, false); }), 11591);
  try {
    // The message names the column number and the table.
    cursor.SetFieldValue(8, text, true);
  } catch (const EQuandraException& e) {
    EXPECT_NE(std::string(e.what()).find("FieldNo = 8, TableName = things"), std::string::npos) << e.what();
  }
}

TEST_F(CursorTest, ProjectedColumnsReachTheTableColumnTheyShow) {
  TQuandraProjectedFieldDefs projection;
  auto& shown = projection.Add();
  // The single shown column copies the definition of table column 6, the LargeInt, under an alias,
  // so projected column 0 reaches it.
  shown.Assign(cursor.FieldDefs().GetItem(6));
  shown.TableFieldNo = 6;
  shown.SetName("alias");
  cursor.SetGivenProjection(&projection);
  EXPECT_TRUE(cursor.ProjectionGiven);

  TQuandraVariant in, out;
  in.SetAsLargeInt(99);
  // Written as projected column 0, the value reads back as table column 6, and GetFieldData gives
  // its raw 8 bytes.
  cursor.SetFieldValue(0, in, false);
  cursor.GetFieldValue(6, out, true);
  EXPECT_EQ(out.GetAsLargeInt(), 99);
  int64_t raw = 0;
  EXPECT_TRUE(cursor.GetFieldData(0, buffer, &raw));
  EXPECT_EQ(raw, 99);

  struct Case {
    std::function<void()> call;
    int32_t code;
  };
  // With one projected column, projected number 1 and -1 are out of range for each call, and table
  // number 11 is one past the 11 columns.
  const Case cases[] = {
      {[&] { cursor.GetFieldData(1, buffer, &raw); }, 10005},
      {[&] { cursor.SetFieldData(-1, buffer, &raw); }, 10006},
      {[&] { cursor.GetFieldValue(1, out, false); }, 10737},
      {[&] { cursor.SetFieldValue(1, in, false); }, 10738},
      {[&] { cursor.SetFieldValue(11, in, true); }, 10318},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineErrorCode(c.call), c.code);

  cursor.SetGivenProjection(nullptr);
  EXPECT_FALSE(cursor.ProjectionGiven);
}

// Every kind of stored column reads the same by either numbering, copied or
// borrowed, with the projection made or still to make; a bad number is told
// before a missing record buffer.
TEST_F(CursorTest, FieldValuesReadAlikeThroughEveryPath) {
  struct Value {
    int32_t column;
    std::function<void(TQuandraVariant&)> set;
  };
  // Every stored kind except the BLOBs and the date gets a value; the Bytes value is "ab" with its
  // terminator, filling the column's 3 bytes.
  const Value values[] = {
      {0, [](TQuandraVariant& v) { v.SetAsInteger(-42); }},
      {1, [](TQuandraVariant& v) { v.SetAsString("0123456789"); }},  // its longest
      {2, [](TQuandraVariant& v) { v.SetAsWideString(u"Zo\u00EB"); }},
      {3, [](TQuandraVariant& v) { v.SetAsDouble(0.5); }},
      {4, [](TQuandraVariant& v) { v.SetAsBoolean(true); }},  // 2 bytes
      {6, [](TQuandraVariant& v) { v.SetAsLargeInt(int64_t(1) << 40); }},
      {10, [](TQuandraVariant& v) { v.SetData("ab", 3, true, DT::Bytes); }},  // 3 raw bytes
  };
  for (const Value& value : values) {
    TQuandraVariant in;
    value.set(in);
    cursor.SetFieldValue(value.column, in, true);
  }
  // Type and bytes, exactly.
  auto text = [](const TQuandraVariant& v) {
    if (v.IsNull()) return std::string("NULL");
    std::string out = std::to_string(static_cast<int>(v.DataType())) + ":";
    out.append(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize()));
    return out;
  };
  // With pending true, the projection is made again just before each projected read, as on a
  // freshly opened cursor; with false, the fixture's projection serves.
  for (const bool pending : {false, true}) {
    // The projection left to make at the read (as a cursor opened has it).
    auto project = [&] {
      if (pending) cursor.ProjectAllColumns();
    };
    for (int32_t column = 0; column < 11; ++column) {
      if (column >= 7 && column <= 9) continue;  // BLOBs: their own test
      TQuandraVariant byTable, byProjection, borrowed;
      cursor.GetFieldValue(column, byTable, true);
      project();
      cursor.GetFieldValue(column, byProjection, false);
      project();
      // The fourth argument true borrows the buffer's bytes instead of copying them.
      cursor.GetFieldValue(column, borrowed, false, true);
      EXPECT_EQ(text(byProjection), text(byTable)) << column << " pending " << pending;
      EXPECT_EQ(text(borrowed), text(byTable)) << column << " pending " << pending;
      EXPECT_EQ(byTable.IsNull(), column == 5) << column;  // the date was not set
    }
  }
  // Without a record buffer, table numbering raises 10317 even for number 12, while projection
  // numbering checks the number first, so 11 and -1 give 10737.
  cursor.RecordBuffer = nullptr;
  TQuandraVariant out;
  const std::pair<std::function<void()>, int32_t> cases[] = {
      {[&] { cursor.GetFieldValue(0, out, true); }, 10317},
      {[&] { cursor.GetFieldValue(12, out, true); }, 10317},
      {[&] { cursor.GetFieldValue(0, out, false); }, 10317},
      {[&] { cursor.GetFieldValue(11, out, false); }, 10737},
      {[&] { cursor.GetFieldValue(-1, out, false); }, 10737},
  };
  for (const auto& [call, code] : cases) EXPECT_EQ(EngineErrorCode(call), code);
  cursor.RecordBuffer = buffer;
}

TEST_F(CursorTest, CopiedProjectionsKeepTheShownColumns) {
  TQuandraProjectedFieldDefs copy;
  // The fixture's projection covers all 11 columns, each pointing at the table column of its own
  // number.
  copy.Assign(cursor.ProjectedFieldDefs());
  ASSERT_EQ(copy.GetCount(), 11);
  EXPECT_EQ(copy.GetItem(10).TableFieldNo, 10);
  // Plain column definitions cannot be mixed in.
  EXPECT_EQ(EngineErrorCode([&] { copy.AddItem(std::make_unique<TQuandraFieldDef>()); }), 10681);
}

TEST_F(CursorTest, PositionsRestoreTheFlagsAndRecord) {
  // SetToEnd leaves BOF false and EOF true; the 8-byte position holds those two flags, then PageNo
  // 12 in four bytes and PageItemNo 3 in two, little-endian.
  cursor.SetToEnd();
  cursor.CurrentRecordID = RecordID{12, 3};
  void* position = cursor.GetPosition();
  EXPECT_EQ(MemoryManager().GetMemSize(position), 8u);
  const uint8_t expected[] = {0, 1, 12, 0, 0, 0, 3, 0};
  EXPECT_EQ(std::memcmp(position, expected, 8), 0);
  // The flags and record are changed before SetPosition, so the checks show that it restores all
  // three.
  cursor.SetToBegin();
  cursor.CurrentRecordID = RecordID{};
  cursor.SetPosition(position);
  EXPECT_FALSE(cursor.BOF);
  EXPECT_TRUE(cursor.EOF_);
  EXPECT_EQ(cursor.CurrentRecordID, (RecordID{12, 3}));
  // FreePosition takes the pointer by reference, frees the block and sets the pointer to nullptr.
  TQuandraCursor::FreePosition(position);
  EXPECT_EQ(position, nullptr);
}

TEST_F(CursorTest, RestrictionPredicatesFollowTheirState) {
  EXPECT_FALSE(cursor.IsRestricted());
  // Each restriction is switched on alone: a search key count above zero, a range end key, and a
  // filter callback; a range alone makes the cursor restricted.
  cursor.SearchKeyFieldCount = 1;
  EXPECT_TRUE(cursor.HasSearchKey());
  cursor.SearchKeyFieldCount = 0;
  // The key buffer has the fixture's KeyBufferSize of 82 bytes.
  uint8_t key[82] = {};
  cursor.RangeEndKey = key;
  EXPECT_TRUE(cursor.HasRange());
  EXPECT_TRUE(cursor.IsRestricted());
  cursor.RangeEndKey = nullptr;
  cursor.FilterRecordCallback = [](const uint8_t*) { return true; };
  EXPECT_TRUE(cursor.IsFiltered());
}

TEST_F(CursorTest, SetIndexNameFindsTheIndexID) {
  auto& index = cursor.EditIndexDefs().Add();
  index.SetName("ByName");
  index.SetObjectID(17);
  index.AddColumn("name");
  // The name is matched regardless of letter case and gives the index's object ID 17; an unknown
  // name is still kept, but the ID becomes -1.
  cursor.SetIndexName("BYNAME");
  EXPECT_EQ(cursor.CurrentIndexID, 17);
  EXPECT_TRUE(cursor.IsIndexActive());
  cursor.SetIndexName("missing");
  EXPECT_EQ(cursor.CurrentIndexID, -1);
  EXPECT_EQ(cursor.IndexName, "missing");
}

TEST_F(CursorTest, RenameFieldOnDefinitionsCarriesItsConstraints) {
  // The two constraints name the column in different letter cases, and the rename must reach both.
  auto& notNull = cursor.EditConstraintDefs().AddNotNull();
  notNull.SetTargetName("name");
  auto& check = cursor.EditConstraintDefs().AddCheck();
  check.SetTargetName("NAME");

  // An unknown column and a new name that clashes with "id" regardless of case are both refused.
  EXPECT_EQ(EngineErrorCode([&] { cursor.RenameField("nope", "x"); }), 30345);
  EXPECT_EQ(EngineErrorCode([&] { cursor.RenameField("name", "ID"); }), 30346);

  // The old name is matched regardless of case, and both constraint targets follow the rename.
  cursor.RenameField("NAME", "title");
  EXPECT_EQ(cursor.FieldDefs().GetItem(1).Name(), "title");
  EXPECT_EQ(notNull.TargetName(), "title");
  EXPECT_EQ(check.TargetName(), "title");

  // A change of letter case alone is a rename, not a clash.
  cursor.RenameField("title", "Title");
  EXPECT_EQ(cursor.FieldDefs().GetItem(1).Name(), "Title");

  // Long names are cut to 255 bytes; the constraints' form holds only 254, so
  // such a rename of a constrained column is refused whole.
  EXPECT_EQ(EngineErrorCode([&] { cursor.RenameField("Title", std::string(300, 'n')); }), 10190);
  EXPECT_EQ(cursor.FieldDefs().GetItem(1).Name(), "Title");
  EXPECT_EQ(check.TargetName(), "Title");
  cursor.RenameField("day", std::string(300, 'n'));
  // An unconstrained column takes the long name cut to 255 bytes.
  EXPECT_EQ(cursor.FieldDefs().GetItem(5).Name(), std::string(255, 'n'));
}

TEST(CursorBase, UnsupportedOperationsRaise) {
  StubCursor cursor;
  StubSession session;
  // Each unsupported cursor or session operation raises its own code, and so do the ignored
  // database operations.
  EXPECT_EQ(EngineErrorCode([&] { cursor.UnsupportedIndexOperation(0, 0); }), 11394);
  EXPECT_EQ(EngineErrorCode([&] { cursor.UnsupportedRecordOperation(0, 0); }), 11393);
  EXPECT_EQ(EngineErrorCode([&] { session.CreateDatabase(); }), 10888);
  EXPECT_EQ(EngineErrorCode([&] { session.IgnoredDatabaseOperation(); }), 10889);
  EXPECT_EQ(EngineErrorCode([&] { session.IgnoredNamedDatabaseOperation("x"); }), 10890);
}

TEST(SessionBase, SequenceValuesAreKeptByExactName) {
  StubSession session;
  // A new session has a SessionID of -1.
  EXPECT_EQ(session.SessionID, -1);
  // Setting the same name twice overwrites one named object, leaving the value 9.
  session.SetSequenceValue("$S_Autoinc$t$id", 4);
  session.SetSequenceValue("$S_Autoinc$t$id", 9);
  ASSERT_EQ(session.NamedObjects.size(), 1u);
  auto* value = dynamic_cast<TQuandraSessionNamedObjectSequenceValue*>(session.FindNamedObject("$S_Autoinc$t$id"));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value, 9);

  // Names are kept exactly: another letter case adds a second object, and a lowercase lookup finds
  // neither.
  session.SetSequenceValue("$S_AUTOINC$T$ID", 1);
  EXPECT_EQ(session.NamedObjects.size(), 2u);
  EXPECT_EQ(session.FindNamedObject("$s_autoinc$t$id"), nullptr);
}

TEST(SQLProcessorBase, ExecuteAffectsNoRows) {
  // A processor built with a null session: ExecuteSQL returns nullptr and sets RowsAffected from 5
  // to 0, while SetSQL stores the text as given.
  TQuandraSQLProcessor processor(nullptr);
  processor.RowsAffected = 5;
  processor.SetSQL("SELECT 1");
  EXPECT_EQ(processor.SQL, "SELECT 1");
  EXPECT_EQ(processor.ExecuteSQL(), nullptr);
  EXPECT_EQ(processor.RowsAffected, 0);
  EXPECT_EQ(processor.Params.Count(), 0);
}

}  // namespace
