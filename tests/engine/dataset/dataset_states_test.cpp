/*
 * Tests dataset states and navigation, read-only refusals, bulk updates, projections, BLOB and
 * memo storage, and CopyTableData. The tests run on MemDataSet, which opens an in-memory table
 * built from a Column list and optional NOT NULL constraints. Each dataset is opened and closed
 * inside its test, and the fixture's TearDown deactivates the default session so no connection
 * carries over. DataSetBlobs and TableCopy are aliases of the same fixture. CopyTableData takes a
 * source and a destination dataset and writes into a log string, and the tests check that log
 * alongside the copied rows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/QuandraDataSet.h"
#include "engine/dataset/QuandraDataSetBlobStream.h"
#include "engine/dataset/QuandraLocalCursor.h"
#include "engine/dataset/QuandraTableCopy.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/common/QuandraException.h"
#include "tests/engine/common/EngineErrorCode.h"

namespace {

using FT = TQuandraFieldType;
using namespace classlib;

// size defaults to 0 for types without a length. increment is used only when negative.
struct Column {
  const char* name;
  FT type;
  int32_t size = 0;
  int64_t increment = 1;
};

// A dataset over an in-memory table made from a column list.
class MemDataSet : public TQuandraDataSet {
 public:
  MemDataSet(std::string table, const std::vector<Column>& columns, std::vector<std::string> notNull = {})
      : table_(std::move(table)) {
    for (const Column& c : columns) {
      auto& d = defs_.Add();
      d.SetName(c.name);
      d.SetFieldType(c.type, c.size);
      // A negative increment gives a descending sequence limited to -1000 through 0. Other
      // increments keep the field's default auto-increment settings.
      if (c.increment < 0) {
        d.SetAutoIncIncrement(c.increment);
        d.SetAutoIncMinimum(-1000);
        d.SetAutoIncMaximum(0);
      }
    }
    // Each name in notNull adds a NOT NULL constraint targeting that column.
    for (const auto& n : notNull) constraints_.AddNotNull().SetTargetName(n);
  }
  // Closes the dataset before defs_ and constraints_ are destroyed, because the cursor was given
  // their addresses.
  ~MemDataSet() override { CloseOnDestroy(); }
  using TQuandraDataSet::SetState;

 protected:
  // Passes no index definitions, so rows keep their insertion order.
  std::unique_ptr<TQuandraCursor> CreateHandle() override {
    auto cursor = std::make_unique<TQuandraLocalCursor>();
    cursor->TableName = table_;
    cursor->InMemory = true;
    cursor->Session = Database()->Handle();
    cursor->OpenTable(&defs_, nullptr, &constraints_);
    return cursor;
  }

 private:
  std::string table_;
  TQuandraFieldDefs defs_;
  TQuandraConstraintDefs constraints_;
};

// Leaves no database kept open in the default session for the tests after.
class DataSetStates : public ::testing::Test {
 protected:
  void TearDown() override { QuandraDefaultSession().SetActive(false); }
};
using DataSetBlobs = DataSetStates;
using TableCopy = DataSetStates;

// Appends and posts one row per id, naming it "n" followed by the id. The dataset needs columns
// named id and name.
void AddIds(TQuandraDataSet& ds, std::initializer_list<int> ids) {
  for (int id : ids) {
    ds.Append();
    ds.FieldByName("id").SetAsInteger(id);
    ds.FieldByName("name").SetAsString("n" + std::to_string(id));
    ds.Post();
  }
}

TEST_F(DataSetStates, NavigationAndEditingStepByStep) {
  MemDataSet ds("states", {{"id", FT::Integer}, {"name", FT::Varchar, 20}});
  ds.Open();
  // Edit on an empty dataset inserts.
  ds.Edit();
  EXPECT_EQ(ds.State(), dsInsert);
  // Cancelling the insert that Edit started leaves no row behind.
  ds.Cancel();
  EXPECT_TRUE(ds.IsEmpty());
  AddIds(ds, {10, 20, 30});

  // The steps share one dataset, so each starts where the previous one left off. In this engine
  // Last reports Eof true while on the last row, and Insert shows RecNo -1.
  const struct {
    const char* step;
    std::function<void()> action;
    TDataSetState state;
    int id;  // 0: not checked
    bool bof, eof;
    int recNo;
  } steps[] = {
      {"First", [&] { ds.First(); }, dsBrowse, 10, true, false, 1},
      {"Next", [&] { ds.Next(); }, dsBrowse, 20, false, false, 2},
      {"Next", [&] { ds.Next(); }, dsBrowse, 30, false, false, 3},
      {"Next past the end", [&] { ds.Next(); }, dsBrowse, 30, false, true, 3},
      {"Prior", [&] { ds.Prior(); }, dsBrowse, 20, false, false, 2},
      {"MoveBy -5", [&] { ds.MoveBy(-5); }, dsBrowse, 10, true, false, 1},
      {"Last", [&] { ds.Last(); }, dsBrowse, 30, false, true, 3},
      {"RecNo := 2", [&] { ds.SetRecNo(2); }, dsBrowse, 20, false, false, 2},
      {"Edit", [&] { ds.Edit(); }, dsEdit, 20, false, false, 2},
      {"change, Cancel",
       [&] {
         // The change to 99 is discarded, so id reads 20 again.
         ds.FieldByName("id").SetAsInteger(99);
         ds.Cancel();
       },
       dsBrowse, 20, false, false, 2},
      {"Insert", [&] { ds.Insert(); }, dsInsert, 0, false, false, -1},
      {"Cancel insert", [&] { ds.Cancel(); }, dsBrowse, 20, false, false, 2},
      {"Edit, Post",
       [&] {
         ds.Edit();
         ds.FieldByName("id").SetAsInteger(21);
         ds.Post();
       },
       dsBrowse, 21, false, false, 2},
      {"Next after Post", [&] { ds.Next(); }, dsBrowse, 30, false, false, 3},
      {"Append, Post",
       [&] {
         // Append places 40 at the end, at RecNo 4.
         ds.Append();
         ds.FieldByName("id").SetAsInteger(40);
         ds.Post();
       },
       dsBrowse, 40, false, false, 4},
      {"Delete first", [&] {
         // Deleting id 10 makes 21 the first row.
         ds.First();
         ds.Delete();
       },
       dsBrowse, 21, false, false, 1},
      {"Edit, Delete cancels the edit", [&] {
         // Delete during an edit drops the pending 77 and deletes the current row, 21. That moves
         // 30 to RecNo 1.
         ds.Edit();
         ds.FieldByName("id").SetAsInteger(77);
         ds.Delete();
       },
       dsBrowse, 30, false, false, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.action();
    EXPECT_EQ(ds.State(), s.state);
    // A step with id 0 skips this check, as the blank inserted row does.
    if (s.id) {
      EXPECT_EQ(ds.FieldByName("id").AsInteger(), s.id);
    }
    EXPECT_EQ(ds.Bof(), s.bof);
    EXPECT_EQ(ds.Eof(), s.eof);
    EXPECT_EQ(ds.RecNo(), s.recNo);
  }
  // Of 10, 21, 30 and 40, the two deletes removed 10 and 21, which leaves 30 and 40.
  EXPECT_EQ(ds.RecordCount(), 2);
  ds.First();
  EXPECT_EQ(ds.FieldByName("id").AsInteger(), 30);
  ds.Close();
  EXPECT_EQ(ds.State(), dsInactive);
}

TEST_F(DataSetStates, ReadOnlyDatasetRefusesPostAndBlobWrites) {
  MemDataSet ds("readonly", {{"id", FT::Integer}, {"name", FT::Varchar, 20}, {"pic", FT::BLOB}});
  ds.Open();
  AddIds(ds, {1});
  ds.Edit();
  ds.FieldByName("id").SetAsInteger(2);
  // Read-only is switched on while the dataset is already in dsEdit. Post then fails with 10032,
  // and opening a write stream on a BLOB fails with 10107.
  ds.SetReadOnly(true);
  EXPECT_EQ(EngineErrorCode([&] { ds.Post(); }), 10032);
  EXPECT_EQ(EngineErrorCode([&] { ds.CreateBlobStream(&ds.FieldByName("pic"), bmWrite); }), 10107);
  // After Cancel the stored id is still 1.
  ds.Cancel();
  ds.First();
  EXPECT_EQ(ds.FieldByName("id").AsInteger(), 1);
  // Deleting and updating every record are refused with codes of their own.
  EXPECT_EQ(EngineErrorCode([&] { ds.DeleteAllRecords(); }), 11305);
  EXPECT_EQ(EngineErrorCode([&] { ds.UpdateAllRecords({"id"}, {}); }), 11464);
  ds.Close();
}

TEST_F(DataSetStates, UpdateAllRecordsChangesEveryRow) {
  MemDataSet ds("updall", {{"id", FT::Integer}, {"name", FT::Varchar, 20}});
  ds.Open();
  AddIds(ds, {1, 2, 3});
  TQuandraVariant name;
  name.SetAsString("same");
  // Column names and value pointers pair up by position.
  ds.UpdateAllRecords({"name"}, {&name});
  ds.Refresh();
  int rows = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++rows) EXPECT_EQ(ds.FieldByName("name").AsString(), "same");
  EXPECT_EQ(rows, 3);
  ds.Close();
  // On a closed dataset the bulk update fails with 11463, a different code from the read-only
  // refusal.
  EXPECT_EQ(EngineErrorCode([&] { ds.UpdateAllRecords({"name"}, {&name}); }), 11463);
}

TEST_F(DataSetStates, ProjectionRenamesAndReordersAndKeepsTheDatabase) {
  // Turned off while the projection is applied. The test then checks that the dataset stays active
  // on the same database.
  QuandraDefaultSession().KeepConnections = false;
  MemDataSet ds("proj", {{"id", FT::Integer}, {"name", FT::Varchar, 20}, {"note", FT::Varchar, 10}});
  ds.Open();
  AddIds(ds, {7});
  TQuandraDatabase* db = ds.Database();
  // Selects name and then id. A non-empty alias renames its field, so name becomes "label", while
  // an empty alias keeps "id". note is dropped.
  ds.SetProjection({"name", "id"}, {"label", ""});
  EXPECT_TRUE(ds.Active());
  EXPECT_EQ(ds.Database(), db);
  ASSERT_EQ(ds.FieldCount(), 2);
  EXPECT_EQ(ds.Fields()[0].FieldName(), "label");
  EXPECT_EQ(ds.Fields()[1].FieldName(), "id");
  ds.First();
  EXPECT_EQ(ds.FieldByName("label").AsString(), "n7");
  EXPECT_EQ(ds.FieldByName("id").AsInteger(), 7);
  EXPECT_EQ(ds.FindField("note"), nullptr);
  TQuandraVariant v;
  // Field index 0 now refers to "label".
  ds.GetFieldValue(v, 0);
  EXPECT_EQ(v.GetAsString(), "n7");
  // The same names in the same order change nothing.
  ds.SetProjection({"label", "id"}, {"label", "id"});
  EXPECT_EQ(ds.Fields()[0].FieldName(), "label");
  ds.Close();
  // Restores the session setting for later tests.
  QuandraDefaultSession().KeepConnections = true;
}

TEST_F(DataSetBlobs, StreamWritesAndReadsBackAndValueArraysSeeIt) {
  MemDataSet ds("blobs", {{"id", FT::Integer}, {"pic", FT::BLOB}, {"memo", FT::Memo}});
  ds.Open();
  // Six bytes, including zeros. The explicit length keeps the embedded zeros that a plain C-string
  // constructor would cut off.
  const std::string bytes("\x00\x01\xff\x7f\x00z", 6);
  std::string seenInEvent;
  // The handler receives one value per column, and index 1 is pic. Its raw bytes are copied out to
  // show that the event sees the streamed content.
  ds.Database()->AfterInsertRecord = [&](TQuandraDataSet&, const std::string&, TQuandraArrayOfTQuandraVariant& v) {
    ASSERT_EQ(v.size(), 3u);
    ASSERT_FALSE(v[1]->IsNull());
    seenInEvent.assign(static_cast<const char*>(v[1]->Data()), static_cast<size_t>(v[1]->DataSize()));
  };
  ds.Append();
  ds.FieldByName("id").SetAsInteger(1);
  {
    // Scoped so the stream is destroyed before Post.
    TQuandraBlobStream out(&ds.FieldByName("pic"), bmWrite);
    out.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  ds.FieldByName("memo").SetAsString("hello");
  ds.Post();
  // Cleared so the lambda, which captures seenInEvent by reference, cannot be called after the
  // test.
  ds.Database()->AfterInsertRecord = nullptr;
  EXPECT_EQ(seenInEvent, bytes);

  ds.First();
  {
    TQuandraBlobStream in(&ds.FieldByName("pic"), bmRead);
    ASSERT_EQ(in.GetSize(), 6);
    std::string back(6, '?');
    in.ReadBuffer(back.data(), 6);
    EXPECT_EQ(back, bytes);
  }
  TQuandraVariant v;
  // Read by column index, a BLOB value carries its raw data and size.
  ds.GetFieldValue(v, 1);
  ASSERT_FALSE(v.IsNull());
  EXPECT_EQ(std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize())), bytes);
  ds.GetFieldValue(v, 2);
  EXPECT_EQ(v.GetAsString(), "hello");

  // A write stream replaces the content; a value writes the BLOB whole.
  ds.Edit();
  {
    // Writing 2 bytes replaces all six, not just the first two.
    TQuandraBlobStream out(&ds.FieldByName("pic"), bmWrite);
    out.WriteBuffer("ab", 2);
  }
  ds.Post();
  EXPECT_EQ(ds.FieldByName("pic").AsString(), "ab");
  ds.Edit();
  TQuandraVariant memo;
  memo.SetAsString("set whole");
  // SetFieldValue replaces the memo in column 2 whole.
  ds.SetFieldValue(memo, 2);
  ds.Post();
  EXPECT_EQ(ds.FieldByName("memo").AsString(), "set whole");
  // Emptied: reads as null.
  ds.Edit();
  ds.FieldByName("pic").Clear();
  ds.Post();
  ds.GetFieldValue(v, 1);
  EXPECT_TRUE(v.IsNull());

  // Browse mode refuses a write stream; a field outside the cursor's is refused.
  EXPECT_EQ(EngineErrorCode([&] { TQuandraBlobStream s(&ds.FieldByName("pic"), bmWrite); }), 10111);
  ds.Close();
}

// Every way of writing an empty value makes the column NULL and frees what it
// held, whether stored or written earlier in the same edit.
TEST_F(DataSetBlobs, EmptyingABlobOrMemoMakesItNull) {
  MemDataSet ds("emptied", {{"id", FT::Integer}, {"data", FT::BLOB}, {"note", FT::Memo}});
  ds.Open();
  // The table's BLOB registry counts stored BLOB values, so each emptying can be seen to free one.
  const TQuandraBlobRegistry& blobs = dynamic_cast<TQuandraLocalCursor*>(ds.Cursor())->TableData->Blobs();
  struct Case {
    const char* what;
    std::function<void(TField&)> empty;
  };
  const std::vector<Case> cases = {
      {"empty string", [](TField& f) { f.SetAsString(""); }},
      {"written then emptied", [](TField& f) {
         f.SetAsString("xyz");
         f.SetAsString("");
       }},
      {"write stream closed unwritten", [](TField& f) { TQuandraBlobStream unwritten(&f, bmWrite); }},
  };
  // Every case runs on both a BLOB column and a memo column. Each run appends a fresh row holding
  // a stored value.
  for (const Case& c : cases) {
    for (const char* column : {"data", "note"}) {
      SCOPED_TRACE(std::string(c.what) + " / " + column);
      ds.Append();
      ds.FieldByName("id").SetAsInteger(1);
      ds.FieldByName(column).SetAsString("old value");
      ds.Post();
      // The count includes the value just posted.
      const int64_t before = blobs.Count();
      ds.Edit();
      c.empty(ds.FieldByName(column));
      // The field reads NULL before Post as well as after it.
      EXPECT_TRUE(ds.FieldByName(column).IsNull());
      ds.Post();
      EXPECT_TRUE(ds.FieldByName(column).IsNull());
      EXPECT_EQ(ds.FieldByName(column).AsString(), "");
      // Posting frees exactly one stored value.
      EXPECT_EQ(blobs.Count(), before - 1);
      ds.Refresh();
      EXPECT_TRUE(ds.FieldByName(column).IsNull());
      // Deleting the row leaves the registry at zero, so every run starts from an empty registry.
      ds.Delete();
      EXPECT_EQ(blobs.Count(), 0);
    }
  }
  ds.Close();
}

// ---- table copy ----

void FillSource(MemDataSet& src, const std::vector<std::pair<int, const char*>>& rows) {
  // Opens the source and appends the rows. A null name leaves that row's name NULL.
  src.Open();
  for (const auto& [id, name] : rows) {
    src.Append();
    src.FieldByName("id").SetAsInteger(id);
    if (name) src.FieldByName("name").SetAsString(name);
    src.Post();
  }
}

// Returns the ids in row order, separated by spaces.
std::string Ids(TQuandraDataSet& ds) {
  std::string out;
  for (ds.First(); !ds.Eof(); ds.Next()) out += (out.empty() ? "" : " ") + ds.FieldByName("id").AsString();
  return out;
}

TEST_F(TableCopy, AutoIncSequencesFollowWhatWasCopiedAndOnlyThat) {
  // last is the extreme id copied: the highest (9) for the ascending case and the lowest (-9) for
  // the descending one.
  const struct {
    const char* table;
    int64_t increment;
    std::vector<std::pair<int, const char*>> rows;
    int64_t last;
  } cases[] = {
      {"copy_up", 1, {{5, "a"}, {9, "b"}, {7, "c"}}, 9},
      {"copy_down", -1, {{-5, "a"}, {-9, "b"}, {-7, "c"}}, -9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    MemDataSet src(std::string(c.table) + "_src",
                   {{"id", FT::Integer}, {"name", FT::Varchar, 20}, {"extra", FT::Varchar, 5}});
    FillSource(src, c.rows);
    // id is an auto-increment using the case's increment. seq is an ascending auto-increment that
    // has no source column.
    MemDataSet dst(c.table, {{"id", FT::AutoIncInteger, 0, c.increment}, {"name", FT::Varchar, 20},
                             {"seq", FT::AutoIncInteger}});
    dst.Open();
    TQuandraCursor& cursor = *dst.Cursor();
    // Field 2, counting from zero, is seq. Its sequence is set to 42 before the copy.
    cursor.SetLastAutoIncValue(2, 42);
    // The log starts non-empty, so an empty log after the copy shows that the copy replaced it
    // rather than appending.
    std::string log = "old";
    CopyTableData(src, dst, false, log, tbopImport);
    EXPECT_EQ(log, "");  // "extra" has no destination column: ignored silently
    EXPECT_EQ(dst.RecordCount(), 3);
    // The next row goes on from the copied extreme; "seq" was not copied,
    // so its sequence goes on from where it stood (42, then three rows).
    dst.Append();
    dst.FieldByName("name").SetAsString("new");
    dst.Post();
    // Ascending: 9 + 1 = 10. Descending: -9 + (-1) = -10.
    EXPECT_EQ(dst.FieldByName("id").AsLargeInt(), c.last + c.increment);
    EXPECT_EQ(dst.FieldByName("seq").AsLargeInt(), 46);
    dst.Close();
    src.Close();
  }
}

TEST_F(TableCopy, FailedRowIsCancelledAndTheNextOneArrives) {
  MemDataSet src("fail_src", {{"id", FT::Integer}, {"name", FT::Varchar, 20}});
  // Row 2 has a NULL name, which the destination's NOT NULL constraint on name refuses.
  FillSource(src, {{1, "a"}, {2, nullptr}, {3, "c"}});
  MemDataSet dst("fail_dst", {{"id", FT::Integer}, {"name", FT::Varchar, 20}}, {"name"});
  dst.Open();
  std::string log;
  // With tbopRestructure, the failing row is logged and skipped, and the copy goes on to row 3.
  CopyTableData(src, dst, true, log, tbopRestructure);
  EXPECT_NE(log.find("Error copying table. Record #2 was not imported due to error: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Record #3"), std::string::npos) << log;
  // Searches again after the first "Record #2" to show that the row is logged only once.
  EXPECT_EQ(log.find("Record #2", log.find("Record #2") + 1), std::string::npos) << log;
  EXPECT_EQ(Ids(dst), "1 3");
  EXPECT_EQ(dst.State(), dsBrowse);
  // The source is back where it stood.
  EXPECT_EQ(src.FieldByName("id").AsInteger(), 3);
}

TEST_F(TableCopy, BytesGoAcrossRaw) {
  MemDataSet src("bytes_src", {{"id", FT::Integer}, {"raw", FT::Bytes, 5}});
  src.Open();
  // Five bytes, including zeros and high bytes. The explicit length keeps the zeros.
  const std::string bytes("\x00\xff\x10\x80\x00", 5);
  src.Append();
  src.FieldByName("id").SetAsInteger(1);
  src.FieldByName("raw").SetValue(Variant::FromBytes(bytes));
  src.Post();
  MemDataSet dst("bytes_dst", {{"id", FT::Integer}, {"raw", FT::Bytes, 5}});
  dst.Open();
  std::string log;
  CopyTableData(src, dst, false, log, tbopImport);
  EXPECT_EQ(log, "");
  dst.First();
  // The bytes arrive unchanged, zeros included.
  EXPECT_EQ(dst.FieldByName("raw").Value().AsBytes(), bytes);
}

TEST_F(TableCopy, ProgressAbortStopsBeforeAnyRow) {
  class Aborting : public MemDataSet {
   public:
    using MemDataSet::MemDataSet;
    std::vector<double> seen;
    // Records every progress value and asks to abort once progress reaches abortAt. A negative
    // abortAt never aborts.
    void DoProgress(double progress, TQuandraTableOperation, bool& abort) override {
      seen.push_back(progress);
      abort = abortAt >= 0 && progress >= abortAt;
    }
    double abortAt = -1;
  };
  MemDataSet src("prog_src", {{"id", FT::Integer}, {"name", FT::Varchar, 20}});
  FillSource(src, {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}});
  Aborting dst("prog_dst", {{"id", FT::Integer}, {"name", FT::Varchar, 20}});
  dst.Open();
  std::string log;
  // A full copy reports progress from 0 through 100.
  CopyTableData(src, dst, false, log, tbopImport);
  EXPECT_EQ(log, "");
  ASSERT_FALSE(dst.seen.empty());
  EXPECT_EQ(dst.seen.front(), 0);
  EXPECT_EQ(dst.seen.back(), 100);
  dst.seen.clear();
  // Aborting at the first report, 0, stops before any row is copied. The four rows from the first
  // copy remain.
  dst.abortAt = 0;
  CopyTableData(src, dst, false, log, tbopImport);
  EXPECT_EQ(log, "Operation aborted");
  EXPECT_EQ(dst.RecordCount(), 4);
  // Aborting at 50 lets one more row across before stopping.
  dst.abortAt = 50;
  CopyTableData(src, dst, false, log, tbopImport);
  // This time the abort message comes after a CR LF pair.
  EXPECT_EQ(log, "\r\nOperation aborted");
  EXPECT_EQ(dst.RecordCount(), 5);  // 2 of 4 is 50: one row went across
}

}  // namespace
