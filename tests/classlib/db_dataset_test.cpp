/*
 * Exercises VectorDataSet, a dataset kept in an in-memory vector of rows, together with a
 * TDataSource and a RecordingLink. The tests cover navigation, editing, event hooks and vetoes,
 * post error handling, bookmarks, field lookup, persistent and calculated fields, blob streaming,
 * link notifications and refresh. Most tests build a dataset with MakeNumbers, open it and drive
 * it through public calls. They then compare the state, the current N value, the rows vector, and
 * the call log and live buffer count the test dataset keeps. The WithBuffers fixture repeats the
 * navigation and editing tests with link buffer counts 1, 2, 3 and 7. Each table row runs under
 * SCOPED_TRACE, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/classlib/db_testdataset.h"
#include "tests/support/TempDir.h"

using namespace dbtest;

namespace {

// Thrown by hooks to stop an operation. Being unrelated to EDatabaseError, it lets EXPECT_THROW
// show that the hook's own exception reaches the caller.
struct Veto : std::exception {};

// Returns an unopened dataset with three columns: N (integer), Name (string, size 20) and Data
// (blob, size 1000). It adds rows numbered 1 to rows, where row i holds N = i, Name "rowi" and a
// null blob. With rows = 0 the dataset has columns and no rows.
std::unique_ptr<VectorDataSet> MakeNumbers(int rows) {
  auto ds = std::make_unique<VectorDataSet>(
      std::vector<Column>{{"N", ftInteger}, {"Name", ftString, 20}, {"Data", ftBlob, 1000}});
  for (int i = 1; i <= rows; ++i) ds->AddRow({Variant(i), Variant("row" + std::to_string(i)), Variant::Null()});
  return ds;
}

// Reads N of the current record. MakeNumbers sets N to the 1-based row position, so this equals
// RecNo until rows are inserted or deleted.
int Current(VectorDataSet& ds) { return ds.FieldByName("N").AsInteger(); }

// Buffer counts the ring is tested with: a single row, fewer rows than the
// table, and more.
class WithBuffers : public ::testing::TestWithParam<int> {
 protected:
  // Source and link are wired, and the parameterised buffer count is requested, before Open runs.
  void SetUp() override {
    ds = MakeNumbers(5);
    source.SetDataSet(ds.get());
    link.SetDataSource(&source);
    link.SetBufferCount(GetParam());
    ds->Open();
  }
  // Members are destroyed in reverse order, so link and source go before the dataset they point
  // at.
  std::unique_ptr<VectorDataSet> ds;
  TDataSource source;
  RecordingLink link;
};

// With five rows, a count of 1 holds only the current record, 2 and 3 hold part of the table, and
// 7 exceeds it.
INSTANTIATE_TEST_SUITE_P(Ring, WithBuffers, ::testing::Values(1, 2, 3, 7));

}  // namespace

// Steps run in order on one open dataset, so each step starts where the previous one left the
// cursor. A move past either end is clamped, and MoveBy returns the rows actually travelled. For
// example, from row 4 MoveBy(5) can only reach row 5 and returns 1. From row 4, MoveBy(-10)
// reaches row 1 and returns -3. Bof is set by opening, by First or by a clamped backward move. Eof
// is set by Last or by a clamped forward move.
TEST_P(WithBuffers, NavigationTable) {
  struct Step {
    const char* what;
    std::function<int(VectorDataSet&)> op;  // returns MoveBy's answer, else 0
    // current is the expected N, which equals RecNo here because no rows change; moved is the
    // expected return of op.
    int current, moved;
    bool bof, eof;
  };
  const Step steps[] = {
      {"open", [](VectorDataSet&) { return 0; }, 1, 0, true, false},
      {"next", [](VectorDataSet& d) { return d.MoveBy(1); }, 2, 1, false, false},
      {"moveby 2", [](VectorDataSet& d) { return d.MoveBy(2); }, 4, 2, false, false},
      {"moveby 5 stops at last", [](VectorDataSet& d) { return d.MoveBy(5); }, 5, 1, false, true},
      {"next at eof", [](VectorDataSet& d) { return d.MoveBy(1); }, 5, 0, false, true},
      {"prior", [](VectorDataSet& d) { return d.MoveBy(-1); }, 4, -1, false, false},
      {"moveby -10 stops at first", [](VectorDataSet& d) { return d.MoveBy(-10); }, 1, -3, true, false},
      {"prior at bof", [](VectorDataSet& d) { return d.MoveBy(-1); }, 1, 0, true, false},
      {"last", [](VectorDataSet& d) { d.Last(); return 0; }, 5, 0, false, true},
      {"moveby -2", [](VectorDataSet& d) { return d.MoveBy(-2); }, 3, -2, false, false},
      {"first", [](VectorDataSet& d) { d.First(); return 0; }, 1, 0, true, false},
      {"recno 4", [](VectorDataSet& d) { d.SetRecNo(4); return 0; }, 4, 0, false, false},
      {"moveby 0", [](VectorDataSet& d) { return d.MoveBy(0); }, 4, 0, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.op(*ds), s.moved);
    EXPECT_EQ(Current(*ds), s.current);
    EXPECT_EQ(ds->RecNo(), s.current);
    EXPECT_EQ(ds->Bof(), s.bof);
    EXPECT_EQ(ds->Eof(), s.eof);
    // The ring must never hold more records than the link asked for, whatever the step.
    EXPECT_LE(ds->BufferedRecords(), GetParam());
  }
}

// The expected vectors show that Eof and Bof are set only by a move that fails past an end.
// Reaching row 5 by Next, or row 1 by Prior, leaves the flag clear, so each loop visits all five
// rows once.
TEST_P(WithBuffers, WalksBothWays) {
  std::vector<int> forward, backward;
  for (ds->First(); !ds->Eof(); ds->Next()) forward.push_back(Current(*ds));
  for (ds->Last(); !ds->Bof(); ds->Prior()) backward.push_back(Current(*ds));
  EXPECT_EQ(forward, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(backward, (std::vector<int>{5, 4, 3, 2, 1}));
}

// Each case refills and reopens the dataset, so it starts on row 1 in dsBrowse and sees no change
// from earlier cases. Rows inserted by a case carry their own N (30, 60), so the current record
// stays identifiable after the numbering shifts.
TEST_P(WithBuffers, EditingTable) {
  struct Case {
    const char* what;
    std::function<void(VectorDataSet&)> op;
    std::vector<std::string> names;  // column Name afterwards
    // Expected N of the current record afterwards.
    int current;
  };
  const Case cases[] = {
      {"edit and post",
       [](VectorDataSet& d) {
         d.MoveBy(2);
         d.Edit();
         d.FieldByName("Name").SetAsString("changed");
         d.Post();
       },
       {"row1", "row2", "changed", "row4", "row5"}, 3},
      {"edit and cancel",
       [](VectorDataSet& d) {
         d.MoveBy(2);
         d.Edit();
         d.FieldByName("Name").SetAsString("changed");
         d.Cancel();
       },
       {"row1", "row2", "row3", "row4", "row5"}, 3},
      {"insert before the current row",
       [](VectorDataSet& d) {
         // Insert opens the new record before row 3, so after Post it sits third and is current.
         d.MoveBy(2);
         d.Insert();
         d.FieldByName("N").SetAsInteger(30);
         d.FieldByName("Name").SetAsString("new");
         d.Post();
       },
       {"row1", "row2", "new", "row3", "row4", "row5"}, 30},
      {"insert cancelled returns to the row",
       [](VectorDataSet& d) {
         // Cancelling an insert goes back to the record that was current before Insert, here N 4.
         d.MoveBy(3);
         d.Insert();
         d.FieldByName("Name").SetAsString("new");
         d.Cancel();
       },
       {"row1", "row2", "row3", "row4", "row5"}, 4},
      {"append",
       [](VectorDataSet& d) {
         d.Append();
         d.FieldByName("N").SetAsInteger(60);
         d.FieldByName("Name").SetAsString("new");
         d.Post();
       },
       {"row1", "row2", "row3", "row4", "row5", "new"}, 60},
      {"append cancelled stands on the last row",
       [](VectorDataSet& d) {
         // Cancelling an append leaves the cursor on the last row.
         d.Append();
         d.Cancel();
       },
       {"row1", "row2", "row3", "row4", "row5"}, 5},
      {"delete in the middle moves to the next row",
       [](VectorDataSet& d) {
         // Deleting row 2 makes the following row, N 3, current.
         d.MoveBy(1);
         d.Delete();
       },
       {"row1", "row3", "row4", "row5"}, 3},
      {"delete the last row moves to the new last",
       [](VectorDataSet& d) {
         d.Last();
         d.Delete();
       },
       {"row1", "row2", "row3", "row4"}, 4},
      {"delete while editing",
       [](VectorDataSet& d) {
         // Delete in edit state drops the pending change along with row 1, and row 2 becomes
         // current.
         d.Edit();
         d.FieldByName("Name").SetAsString("changed");
         d.Delete();
       },
       {"row2", "row3", "row4", "row5"}, 2},
      {"moving posts a changed record",
       [](VectorDataSet& d) {
         d.Edit();
         d.FieldByName("Name").SetAsString("changed");
         // Next with a modified edit posts it before moving, so row 1 keeps "changed" and the
         // cursor lands on row 2.
         d.Next();
       },
       {"changed", "row2", "row3", "row4", "row5"}, 2},
      {"moving drops an untouched insert",
       [](VectorDataSet& d) {
         d.MoveBy(1);
         d.Insert();
         // The new record was opened before row 2 with no field set. Next discards it and moves
         // from row 2 on to row 3.
         d.Next();
       },
       {"row1", "row2", "row3", "row4", "row5"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows are replaced only while the dataset is closed. Open then fetches the fresh rows and
    // positions on the first.
    ds->Close();
    ds->rows.clear();
    for (int i = 1; i <= 5; ++i) ds->AddRow({Variant(i), Variant("row" + std::to_string(i)), Variant::Null()});
    ds->Open();
    c.op(*ds);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->ColumnText(1), c.names);
    EXPECT_EQ(Current(*ds), c.current);
    // RecordCount has to follow each insert and delete.
    EXPECT_EQ(ds->RecordCount(), static_cast<int>(c.names.size()));
  }
}

// Deleting until IsEmpty leaves Bof and Eof both set, RecNo -1 and fields reading null. One more
// Delete on the empty dataset raises EDatabaseError.
TEST_P(WithBuffers, DeletingEverythingLeavesAnEmptyDataset) {
  while (!ds->IsEmpty()) ds->Delete();
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecNo(), -1);
  EXPECT_THROW(ds->Delete(), EDatabaseError);
  EXPECT_TRUE(ds->FieldByName("N").IsNull());
}

// AfterOpen must already see dsBrowse, and AfterClose dsInactive. The expected list has a single
// AfterScroll, from Open positioning on the first row. The second Open adds no events.
TEST(DataSet, OpenAndCloseFlow) {
  auto ds = MakeNumbers(2);
  std::vector<std::string> events;
  ds->BeforeOpen = [&](TDataSet&) { events.push_back("BeforeOpen"); };
  ds->AfterOpen = [&](TDataSet& d) {
    events.push_back("AfterOpen");
    EXPECT_EQ(d.State(), dsBrowse);
  };
  ds->AfterScroll = [&](TDataSet&) { events.push_back("AfterScroll"); };
  ds->BeforeClose = [&](TDataSet&) { events.push_back("BeforeClose"); };
  ds->AfterClose = [&](TDataSet& d) {
    events.push_back("AfterClose");
    EXPECT_EQ(d.State(), dsInactive);
  };
  // Before Open there are no fields. Open creates one default field per column, three here.
  EXPECT_EQ(ds->FieldCount(), 0);
  ds->Open();
  EXPECT_TRUE(ds->Active());
  EXPECT_TRUE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 3);
  // Lookup ignores case, and FieldNo is 1-based: Name is the second column.
  EXPECT_EQ(ds->FieldByName("name").FieldNo(), 2);
  ds->Open();  // already open: nothing happens
  ds->Close();
  EXPECT_EQ(events, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "BeforeClose", "AfterClose"}));
  EXPECT_EQ(ds->FieldCount(), 0);  // default fields go with the cursor
  // With FieldCount back at 0, this shows Close releasing what Open set up.
  EXPECT_EQ(ds->liveBuffers, 0);
  // Navigation on a closed dataset raises EDatabaseError.
  EXPECT_THROW(ds->Next(), EDatabaseError);
}

// failOpen makes the test dataset's open fail. The calls log then shows the cursor closed again
// after the failed open, with no buffers left live. After the flag is cleared, Open succeeds and
// stands on row 1.
TEST(DataSet, FailedOpenLeavesItClosed) {
  auto ds = MakeNumbers(2);
  ds->failOpen = true;
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->liveBuffers, 0);
  EXPECT_EQ(ds->calls, (std::vector<std::string>{"open", "close"}));
  ds->failOpen = false;
  ds->Open();
  EXPECT_EQ(Current(*ds), 1);
}

// The dataset is destroyed while open and in dsEdit, with no Close or Cancel first.
TEST(DataSet, ClosedBeforeTheHooksGo) {
  auto ds = MakeNumbers(2);
  ds->Open();
  ds->Edit();
  ds.reset();  // the sanitizer build reports buffers left behind
}

// On an empty open dataset, Bof and Eof are both set, RecNo is -1 and the bookmark is empty. Edit
// there becomes an insert: the state is dsInsert, one insert call is logged and no edit call.
// Posting the record gives one row with N 7 and clears Eof.
TEST(DataSet, EditOnAnEmptyDatasetInserts) {
  auto ds = MakeNumbers(0);
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Bof());
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_EQ(ds->RecNo(), -1);
  EXPECT_TRUE(ds->GetBookmark().empty());
  ds->Edit();
  EXPECT_EQ(ds->State(), dsInsert);
  EXPECT_EQ(ds->Count("insert"), 1);
  EXPECT_EQ(ds->Count("edit"), 0);
  ds->FieldByName("N").SetAsInteger(7);
  ds->Post();
  EXPECT_EQ(ds->RecordCount(), 1);
  EXPECT_EQ(Current(*ds), 7);
  EXPECT_FALSE(ds->Eof());
}

// With readOnly set, Edit, Insert and Append raise before any edit or insert call reaches the
// cursor, and the state stays dsBrowse.
TEST(DataSet, ReadOnlyRefusesChanges) {
  auto ds = MakeNumbers(2);
  ds->readOnly = true;
  ds->Open();
  EXPECT_THROW(ds->Edit(), EDatabaseError);
  EXPECT_THROW(ds->Insert(), EDatabaseError);
  EXPECT_THROW(ds->Append(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->Count("edit") + ds->Count("insert"), 0);
  // Field writes need an editing state.
  EXPECT_THROW(ds->FieldByName("N").SetAsInteger(3), EDatabaseError);
  // Post in browse state raises as well.
  EXPECT_THROW(ds->Post(), EDatabaseError);
}

// Each case opens three rows, moves to row 2, arms a hook that throws Veto, and runs the
// operation. The Veto must reach the caller, the state must be the one the operation started from,
// row 2 must stay current, and the rows must be unchanged. Where hookNotCalled names a call, the
// cursor must not have logged it. For BeforePost and BeforeCancel, arm begins the edit before
// setting the hook, so the state to keep is dsEdit.
TEST(DataSet, BeforeEventsVeto) {
  struct Case {
    const char* what;
    std::function<void(VectorDataSet&)> arm;
    std::function<void(VectorDataSet&)> op;
    TDataSetState state;  // afterwards
    int current;
    // Name of the logged call that must not occur; empty when no call is checked.
    const char* hookNotCalled;
  };
  auto veto = [](TDataSet&) { throw Veto(); };
  const Case cases[] = {
      {"BeforeEdit", [&](VectorDataSet& d) { d.BeforeEdit = veto; }, [](VectorDataSet& d) { d.Edit(); }, dsBrowse,
       2, "edit"},
      {"BeforeInsert", [&](VectorDataSet& d) { d.BeforeInsert = veto; }, [](VectorDataSet& d) { d.Insert(); },
       dsBrowse, 2, "insert"},
      {"BeforeInsert on append", [&](VectorDataSet& d) { d.BeforeInsert = veto; },
       [](VectorDataSet& d) { d.Append(); }, dsBrowse, 2, "insert"},
      {"BeforePost",
       [&](VectorDataSet& d) {
         d.Edit();
         d.FieldByName("Name").SetAsString("x");
         d.BeforePost = veto;
       },
       [](VectorDataSet& d) { d.Post(); }, dsEdit, 2, "post"},
      {"BeforeCancel",
       [&](VectorDataSet& d) {
         d.Edit();
         d.BeforeCancel = veto;
       },
       [](VectorDataSet& d) { d.Cancel(); }, dsEdit, 2, "cancel"},
      {"BeforeDelete", [&](VectorDataSet& d) { d.BeforeDelete = veto; }, [](VectorDataSet& d) { d.Delete(); },
       dsBrowse, 2, "delete"},
      {"BeforeScroll", [&](VectorDataSet& d) { d.BeforeScroll = veto; }, [](VectorDataSet& d) { d.Next(); },
       dsBrowse, 2, ""},
      {"BeforeClose", [&](VectorDataSet& d) { d.BeforeClose = veto; }, [](VectorDataSet& d) { d.Close(); },
       dsBrowse, 2, "close"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ds = MakeNumbers(3);
    ds->Open();
    ds->Next();
    c.arm(*ds);
    EXPECT_THROW(c.op(*ds), Veto);
    EXPECT_EQ(ds->State(), c.state);
    EXPECT_EQ(Current(*ds), c.current);
    EXPECT_EQ(ds->ColumnText(1), (std::vector<std::string>{"row1", "row2", "row3"}));
    // An empty name, as for BeforeScroll, skips the call-count check.
    if (*c.hookNotCalled) {
      EXPECT_EQ(ds->Count(c.hookNotCalled), 0);
    }
    // These three hooks are cleared before ds is destroyed at the end of the iteration. At that
    // point the dataset is still open and, in two cases, in dsEdit.
    ds->BeforePost = nullptr;
    ds->BeforeCancel = nullptr;
    ds->BeforeClose = nullptr;
  }

  // A vetoed BeforeOpen leaves the dataset inactive and the cursor untouched: nothing is logged.
  auto ds = MakeNumbers(1);
  ds->BeforeOpen = veto;
  EXPECT_THROW(ds->Open(), Veto);
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_TRUE(ds->calls.empty());
}

// OnNewRecord runs after the cursor's insert has begun, shown by one insert call. When the hook
// throws, that insert is cancelled. The state returns to dsBrowse on row 2, and the row count
// stays 3.
TEST(DataSet, FailingOnNewRecordEndsTheInsert) {
  auto ds = MakeNumbers(3);
  ds->Open();
  ds->Next();
  ds->OnNewRecord = [](TDataSet&) { throw Veto(); };
  EXPECT_THROW(ds->Insert(), Veto);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->Count("insert"), 1);
  EXPECT_EQ(ds->Count("cancel"), 1);  // the cursor's insert does not stay open
  EXPECT_EQ(Current(*ds), 2);
  EXPECT_EQ(ds->RecordCount(), 3);
}

// Values set inside OnNewRecord leave Modified false, so moving away discards the record as
// untouched. A field set after the hook makes Modified true. First then posts the record, and it
// keeps its default Name.
TEST(DataSet, NewRecordDefaultsDoNotCountAsChanges) {
  auto ds = MakeNumbers(1);
  ds->OnNewRecord = [](TDataSet& d) { d.FieldByName("Name").SetAsString("default"); };
  ds->Open();
  ds->Append();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "default");
  EXPECT_FALSE(ds->Modified());
  ds->First();  // an untouched new record is dropped
  EXPECT_EQ(ds->RecordCount(), 1);
  ds->Append();
  ds->FieldByName("N").SetAsInteger(2);
  EXPECT_TRUE(ds->Modified());
  ds->First();
  EXPECT_EQ(ds->ColumnText(1), (std::vector<std::string>{"row1", "default"}));
}

// note returns a hook that appends a label to log. The label is copied into the hook because the
// hook outlives the call to note. The log is cleared after Open to drop the opening AfterScroll.
// Delete moves the cursor, so its scroll hooks nest inside it: BeforeScroll follows BeforeDelete,
// and AfterScroll follows AfterDelete.
TEST(DataSet, EventOrderOfPostAndDelete) {
  auto ds = MakeNumbers(2);
  std::vector<std::string> log;
  auto note = [&](const char* what) { return [&log, what](TDataSet&) { log.push_back(what); }; };
  ds->BeforePost = note("BeforePost");
  ds->AfterPost = note("AfterPost");
  ds->BeforeDelete = note("BeforeDelete");
  ds->AfterDelete = note("AfterDelete");
  ds->BeforeScroll = note("BeforeScroll");
  ds->AfterScroll = note("AfterScroll");
  ds->BeforeEdit = note("BeforeEdit");
  ds->AfterEdit = note("AfterEdit");
  ds->Open();
  log.clear();
  ds->Edit();
  ds->FieldByName("N").SetAsInteger(9);
  ds->Post();
  ds->Delete();
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost", "BeforeDelete",
                                           "BeforeScroll", "AfterDelete", "AfterScroll"}));
}

// failPosts sets how many coming post attempts the test dataset refuses. Without OnPostError, a
// refusal raises EDatabaseError and the record stays in dsEdit. With a handler that answers
// daRetry, Post tries again after each refusal. Two refusals ask the handler twice, and the next
// attempt stores "x" and returns to dsBrowse.
TEST(DataSet, PostErrorHandlerCanRetry) {
  auto ds = MakeNumbers(1);
  ds->Open();
  ds->Edit();
  ds->FieldByName("Name").SetAsString("x");
  ds->failPosts = 1;
  EXPECT_THROW(ds->Post(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsEdit);

  ds->failPosts = 2;
  int asked = 0;
  ds->OnPostError = [&](TDataSet&, EDatabaseError& e, TDataAction& action) {
    ++asked;
    // The message starts with the dataset's name, Vec, and a colon.
    EXPECT_EQ(e.Message(), "Vec: post refused");
    action = daRetry;
  };
  ds->Post();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(ds->ColumnText(1), (std::vector<std::string>{"x"}));
}

// With daAbort, Post raises EAbort where the EDatabaseError would have gone, and makes no further
// attempt. The edit stays pending and the row unchanged. The FAIL after Post catches a Post that
// returns normally.
TEST(DataSet, PostErrorHandlerCanAbortSilently) {
  auto ds = MakeNumbers(1);
  ds->Open();
  ds->Edit();
  ds->FieldByName("Name").SetAsString("x");
  ds->failPosts = 1;
  ds->OnPostError = [&](TDataSet&, EDatabaseError&, TDataAction& action) { action = daAbort; };
  try {
    ds->Post();
    FAIL();
  } catch (const EDatabaseError&) {
    FAIL() << "daAbort must not pass the error on";
  } catch (const EAbort&) {
  }
  EXPECT_EQ(ds->Count("post"), 1);  // no retry
  EXPECT_EQ(ds->State(), dsEdit);
  EXPECT_EQ(ds->ColumnText(1), (std::vector<std::string>{"row1"}));
}

// Bookmarks are 8 bytes here, and CompareBookmarks orders by row position, giving -1, 0 or 1. Once
// the third row is deleted, its bookmark is invalid and GotoBookmark on it raises, yet it still
// compares before the fifth. Row 5 then has RecNo 4, because one row before it is gone.
TEST(DataSet, Bookmarks) {
  auto ds = MakeNumbers(5);
  ds->Open();
  ds->MoveBy(2);
  TBookmark third = ds->GetBookmark();
  ASSERT_EQ(third.size(), 8u);
  ds->Last();
  TBookmark fifth = ds->GetBookmark();
  ds->GotoBookmark(third);
  EXPECT_EQ(Current(*ds), 3);
  EXPECT_EQ(ds->CompareBookmarks(third, ds->GetBookmark()), 0);
  EXPECT_EQ(ds->CompareBookmarks(third, fifth), -1);
  EXPECT_EQ(ds->CompareBookmarks(fifth, third), 1);

  ds->Delete();  // the third row goes
  EXPECT_FALSE(ds->BookmarkValid(third));
  EXPECT_TRUE(ds->BookmarkValid(fifth));
  EXPECT_EQ(ds->CompareBookmarks(third, fifth), -1);
  EXPECT_THROW(ds->GotoBookmark(third), EDatabaseError);
  ds->GotoBookmark(fifth);
  EXPECT_EQ(Current(*ds), 5);
  EXPECT_EQ(ds->RecNo(), 4);

  ds->Insert();
  EXPECT_TRUE(ds->GetBookmark().empty());  // no bookmark for a record not yet posted
  EXPECT_EQ(ds->RecNo(), -1);
  ds->Cancel();
  ds->GotoBookmark(TBookmark());  // an empty bookmark goes nowhere
  EXPECT_EQ(Current(*ds), 5);
}

// Case folding covers non-ASCII letters, so 'Ärger' is found as 'äRGER'. FieldByName raises with
// the dataset-prefixed message where FindField returns null. Indexing past the last field raises.
TEST(DataSet, FieldLookupIgnoresCase) {
  auto ds = std::make_unique<VectorDataSet>(std::vector<Column>{{"Ärger", ftString, 10}, {"id", ftInteger}});
  ds->Open();
  EXPECT_EQ(&ds->FieldByName("äRGER"), &ds->Fields()[0]);
  EXPECT_EQ(ds->FindField("ID"), &ds->Fields()[1]);
  EXPECT_EQ(ds->FindField("missing"), nullptr);
  try {
    ds->FieldByName("missing");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Vec: Field 'missing' not found");
  }
  EXPECT_THROW(ds->Fields()[2], EDatabaseError);

  // Look-ups follow a rename, and the fields a close destroys and the open
  // creates again.
  ds->Fields()[1].SetFieldName("Key");
  // After the rename, the old name finds nothing and the new one is found in any case.
  EXPECT_EQ(ds->FindField("id"), nullptr);
  EXPECT_EQ(ds->FindField("KEY"), &ds->Fields()[1]);
  ds->Close();
  EXPECT_EQ(ds->FindField("key"), nullptr);
  EXPECT_EQ(ds->FindField("Ärger"), nullptr);
  // Reopening recreates the default fields from the columns, so 'id' is back and 'Key' is gone.
  ds->Open();
  EXPECT_EQ(ds->FindField("key"), nullptr);
  EXPECT_EQ(ds->FindField("ID"), &ds->Fields()[1]);
  EXPECT_EQ(ds->FindField("ÄRGER"), &ds->Fields()[0]);
}

// A field added after a look-up is found, and counts as a taken name.
TEST(DataSet, FieldLookupFollowsFieldsAdded) {
  // Fields added to a closed dataset are findable at once, and earlier lookups still resolve.
  auto ds = MakeNumbers(1);
  auto named = [](const char* name) {
    auto field = std::make_unique<TIntegerField>();
    field->SetFieldName(name);
    return field;
  };
  TField* first = ds->Fields().Add(named("First"));
  EXPECT_EQ(ds->FindField("FIRST"), first);
  TField* second = ds->Fields().Add(named("Second"));
  EXPECT_EQ(ds->FindField("second"), second);
  EXPECT_EQ(ds->FindField("first"), first);
  // A name that differs only in case is rejected, and the field is not added.
  EXPECT_THROW(ds->Fields().Add(named("SECOND")), EDatabaseError);
  EXPECT_EQ(ds->Fields().Count(), 2);
  // Remove takes the field out of lookups, while the other field is still found.
  ds->Fields().Remove(second);
  EXPECT_EQ(ds->FindField("Second"), nullptr);
  EXPECT_EQ(ds->FindField("First"), first);
}

// Fields added before Open are persistent, so Open creates no default fields and only N and Twice
// exist. Twice is calculated: it has FieldNo -1, and OnCalcFields fills it from N. That gives 2,
// 4, 6 for N 1 to 3, 20 when N is edited to 10, and 6 again after Cancel restores N 3.
TEST(DataSet, PersistentAndCalculatedFields) {
  auto ds = MakeNumbers(3);
  ds->Fields().Add(std::make_unique<TIntegerField>())->SetFieldName("N");
  TField* twice = ds->Fields().Add(std::make_unique<TIntegerField>());
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  ds->OnCalcFields = [](TDataSet& d) {
    // Twice is set only when N holds a value.
    if (!d.FieldByName("N").IsNull()) d.FieldByName("Twice").SetAsInteger(d.FieldByName("N").AsInteger() * 2);
  };
  ds->Open();
  EXPECT_FALSE(ds->DefaultFields());
  EXPECT_EQ(ds->FieldCount(), 2);  // only the fields given
  EXPECT_EQ(twice->FieldNo(), -1);
  std::vector<int> seen;
  for (ds->First(); !ds->Eof(); ds->Next()) seen.push_back(twice->AsInteger());
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 6}));
  ds->Edit();
  ds->FieldByName("N").SetAsInteger(10);
  EXPECT_EQ(twice->AsInteger(), 20);  // recalculated on change
  ds->Cancel();
  EXPECT_EQ(twice->AsInteger(), 6);
  ds->Close();
  EXPECT_EQ(ds->FieldCount(), 2);  // persistent fields stay
  TField* extra = ds->Fields().Add(std::make_unique<TIntegerField>());
  EXPECT_THROW(extra->SetFieldName("n"), EDatabaseError);  // names are unique ignoring case
  ds->Fields().Remove(extra);

  // A persistent data field without a column fails the open.
  ds->Fields().Add(std::make_unique<TStringField>())->SetFieldName("Nope");
  // Opening with the data field Nope, which has no column, raises. The dataset stays inactive with
  // nothing left live.
  EXPECT_THROW(ds->Open(), EDatabaseError);
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->liveBuffers, 0);
}

// SetRecNo is 1-based. After row 2 is deleted, the row with N 3 moves into position 2, so RecNo
// stays 2 while N reads 3. Deleting the last of five rows leaves four, and the new last row has
// RecNo 4.
TEST(DataSet, RecNoAfterDeletes) {
  auto ds = MakeNumbers(6);
  ds->Open();
  ds->SetRecNo(5);
  EXPECT_EQ(Current(*ds), 5);
  ds->SetRecNo(2);
  ds->Delete();
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_EQ(Current(*ds), 3);
  ds->Last();
  ds->Delete();
  EXPECT_EQ(ds->RecNo(), 4);
  EXPECT_EQ(ds->RecordCount(), 4);
}

// The blob field reports its column size, 1000, and reads as null and as empty text until set.
// Writes outside an editing state raise.
TEST(DataSet, BlobFields) {
  testsupport::TempDir dir;
  auto ds = MakeNumbers(2);
  ds->Open();
  auto& blob = static_cast<TBlobField&>(ds->FieldByName("Data"));
  EXPECT_TRUE(blob.IsBlob());
  EXPECT_EQ(blob.Size(), 1000);
  EXPECT_TRUE(blob.IsNull());
  EXPECT_EQ(blob.AsString(), "");
  EXPECT_THROW(blob.SetAsString("x"), EDatabaseError);  // not editing

  // The bytes include a zero byte, so the string is built with an explicit length of 11.
  std::string bytes("\x00\x01\xff picture", 11);
  ds->Edit();
  BytesStream in(bytes);
  in.pos = 5;  // loading reads from the start regardless
  blob.LoadFromStream(in);
  EXPECT_TRUE(blob.Modified());
  // Loading the field marks both the field and the dataset as modified, and Post stores all 11
  // bytes in the row.
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  EXPECT_EQ(ds->rows[0].values[2].AsBytes(), bytes);

  BytesStream out("head");
  out.pos = 4;
  blob.SaveToStream(out);  // appends at the stream's position
  EXPECT_EQ(out.data, "head" + bytes);
  // BlobSize is the stored length, 11, whereas Size stays the declared 1000.
  EXPECT_EQ(blob.BlobSize(), 11);
  EXPECT_EQ(blob.Value(), Variant::FromBytes(bytes));

  auto file = dir / "pic.bin";
  // The temporary ofstream writes the file and closes it at the end of the statement, before
  // LoadFromFile reads it.
  std::ofstream(file, std::ios::binary) << "from a file";
  // The blob of row 2, still null, is loaded next.
  ds->Next();
  ds->Edit();
  blob.LoadFromFile(file.string());
  EXPECT_EQ(blob.AsString(), "from a file");
  EXPECT_THROW(blob.LoadFromFile((dir / "missing.bin").string()), EStreamError);
  EXPECT_EQ(blob.AsString(), "from a file");  // a missing file leaves the content
  blob.SetReadOnly(true);
  // A read-only field refuses writes even in dsEdit.
  EXPECT_THROW(blob.SetAsString("no"), EDatabaseError);
  blob.SetReadOnly(false);
  // Clear makes the blob null; the memo text set afterwards is posted as bytes into row 2.
  blob.Clear();
  EXPECT_TRUE(blob.IsNull());
  blob.SetAsString("memo text");
  ds->Post();
  EXPECT_EQ(ds->rows[1].values[2].AsBytes(), "memo text");
  // Numeric conversion of blob content raises.
  EXPECT_THROW(blob.AsInteger(), EDatabaseError);
}

// RecordingLink logs each notification it gets in heard. Open sends active, and Next sends
// checkbrowse followed by a scrolled notification. Between DisableControls and EnableControls
// nothing reaches the link. Re-enabling then sends a single changed for the moves and the edit
// together.
TEST(DataSet, DataLinksHearChangesUnlessDisabled) {
  auto ds = MakeNumbers(4);
  TDataSource source;
  source.SetDataSet(ds.get());
  RecordingLink link;
  link.SetDataSource(&source);
  std::vector<std::string> sourceLog;
  source.OnStateChange = [&](TDataSource& s) { sourceLog.push_back("state " + std::to_string(s.State())); };

  ds->Open();
  EXPECT_TRUE(link.Active());
  EXPECT_EQ(link.heard, (std::vector<std::string>{"active"}));

  link.heard.clear();
  ds->Next();
  EXPECT_EQ(link.heard, (std::vector<std::string>{"checkbrowse", "scrolled -1"}));

  link.heard.clear();
  ds->DisableControls();
  ds->Next();
  ds->Next();
  ds->Edit();
  ds->Cancel();
  EXPECT_TRUE(link.heard.empty());
  ds->EnableControls();
  EXPECT_EQ(link.heard, (std::vector<std::string>{"changed"}));

  // Post asks the links for their pending values first.
  link.heard.clear();
  // After the three Next calls, row 4 is current. Its Name is written by the link when Post asks
  // for pending values.
  link.onUpdateData = [&] { ds->FieldByName("Name").SetAsString("typed"); };
  EXPECT_TRUE(link.Edit());  // AutoEdit puts the dataset in edit state
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Post();
  EXPECT_EQ(ds->ColumnText(1)[3], "typed");
  EXPECT_NE(std::find(link.heard.begin(), link.heard.end(), "editing"), link.heard.end());
  EXPECT_NE(std::find(link.heard.begin(), link.heard.end(), "updatedata"), link.heard.end());
  EXPECT_EQ(link.heard.back(), "changed");

  // Disabling the source deactivates the link, and the source reports dsInactive although the
  // dataset stays open. No notifications pass until it is enabled.
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(source.State(), dsInactive);
  link.heard.clear();
  ds->First();
  EXPECT_TRUE(link.heard.empty());
  source.SetEnabled(true);
  EXPECT_TRUE(link.Active());

  // Closing reaches the source's OnStateChange, and the last state logged is the inactive one.
  ds->Close();
  EXPECT_FALSE(link.Active());
  EXPECT_EQ(sourceLog.back(), "state 0");
}

// Destroying the dataset clears the source's DataSet and deactivates the link. Destroying the
// source then clears the link's DataSource. The link is declared first so that it outlives both.
TEST(DataSet, LinksOutliveOrPrecedeTheirDataset) {
  RecordingLink link;
  {
    TDataSource source;
    link.SetDataSource(&source);
    {
      auto ds = MakeNumbers(2);
      source.SetDataSet(ds.get());
      ds->Open();
      EXPECT_TRUE(link.Active());
    }
    EXPECT_EQ(source.DataSet(), nullptr);
    EXPECT_FALSE(link.Active());
  }
  EXPECT_EQ(link.DataSource(), nullptr);
}

// Rows are changed behind the open cursor: row 2's Name is replaced, and a row with N 0 is put in
// front. The current record keeps showing the fetched "row2" until Refresh. Refresh refetches,
// stays on N 2 and shows the new name. Two Prior calls then reach the new first row.
TEST(DataSet, RefreshRereadsAroundTheCurrentRow) {
  auto ds = MakeNumbers(3);
  ds->Open();
  ds->Next();
  ds->rows[1].values[1] = Variant("changed elsewhere");
  ds->rows.insert(ds->rows.begin(), VectorDataSet::Row{100, {Variant(0), Variant("new first"), Variant::Null()}});
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "row2");
  ds->Refresh();
  EXPECT_EQ(Current(*ds), 2);
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "changed elsewhere");
  ds->Prior();
  ds->Prior();
  EXPECT_EQ(ds->FieldByName("Name").AsString(), "new first");
}

// A closed dataset starts with no definitions. After Update it has one per column and Updated is
// true, with no open call logged and no buffers live.
TEST(DataSet, FieldDefsOfAClosedDataset) {
  auto ds = MakeNumbers(1);
  EXPECT_EQ(ds->FieldDefs().Count(), 0);
  ds->FieldDefs().Update();  // reads the definitions without opening
  EXPECT_EQ(ds->FieldDefs().Count(), 3);
  EXPECT_TRUE(ds->FieldDefs().Updated());
  EXPECT_EQ(ds->State(), dsInactive);
  EXPECT_EQ(ds->Count("open"), 0);
  EXPECT_EQ(ds->liveBuffers, 0);
}

// Attaching a link that asks for 4 buffers to the open dataset grows the ring to 4, and row 4
// stays current. The link then holds three records, since only rows 4 to 6 follow. Detaching it
// shrinks the ring back to 1, keeps row 3 current and leaves two live buffers.
TEST(DataSet, RingGrowsAndShrinksWithItsLinks) {
  auto ds = MakeNumbers(6);
  TDataSource source;
  source.SetDataSet(ds.get());
  ds->Open();
  ds->MoveBy(3);
  RecordingLink grid;
  grid.SetDataSource(&source);
  grid.SetBufferCount(4);
  EXPECT_EQ(ds->BufferCount(), 4);
  EXPECT_EQ(Current(*ds), 4);
  EXPECT_EQ(grid.RecordCount(), 3);  // rows 4 to 6
  ds->Prior();
  EXPECT_EQ(Current(*ds), 3);
  grid.SetDataSource(nullptr);  // buffer counts follow the links present
  EXPECT_EQ(ds->BufferCount(), 1);
  EXPECT_EQ(Current(*ds), 3);
  EXPECT_EQ(ds->liveBuffers, 2);
}

// Cancelling an insert on an empty dataset discards the value set. The dataset stays empty and at
// Eof, and N reads null.
TEST(DataSet, InsertCancelledOnAnEmptyDataset) {
  auto ds = MakeNumbers(0);
  ds->Open();
  ds->Insert();
  ds->FieldByName("N").SetAsInteger(1);
  ds->Cancel();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Eof());
  EXPECT_TRUE(ds->FieldByName("N").IsNull());
  EXPECT_EQ(ds->RecordCount(), 0);
}
