/*
 * Exercises filtering and searching on a TQuandraTable over a five-row people table that each
 * SetUp creates and each TearDown deletes. Tests read the visible rows through Ids(), which walks
 * from First to Eof and then goes back to the first row, so every Ids() call leaves the dataset on
 * the first visible row. Filter text, filter options and an OnFilterRecord handler decide the
 * visible rows once Filtered is set. The Find methods apply the text only for one search, Locate
 * moves within the filter, and Lookup reads a row without scrolling. The last test checks the
 * LASTAUTOINC filter function on a separate auto-increment table.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraException.h"
#include "tests/engine/common/EngineErrorCode.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDefConverters.h"
#include "engine/storage/QuandraCursors.h"

namespace {

using namespace classlib;

// id, name, city; five rows, one with a NULL city.
class FilterTest : public ::testing::Test {
 protected:
  // The engine is started before the table is defined, created and opened, and the rows are then
  // appended in order with ids 1 to 5.
  void SetUp() override {
    QuandraStartEngine();
    t.SetTableName("FilterPeople");
    t.FieldDefs().Add("id", ftInteger, 0, true);
    t.FieldDefs().Add("name", ftString, 20);
    t.FieldDefs().Add("city", ftString, 20);
    t.CreateTable();
    t.Open();
    // Row 3's "oslo" differs from row 1's "Oslo" only by case, which the case-sensitivity checks
    // rely on. Row 4 ("Di") has no city.
    const char* rows[][2] = {{"Ann", "Oslo"}, {"Bo", "Bern"}, {"Cy", "oslo"}, {"Di", nullptr}, {"Ed", "Rome"}};
    int id = 1;
    for (auto& r : rows) {
      t.Append();
      t.FieldByName("id").SetAsInteger(id++);
      t.FieldByName("name").SetAsString(r[0]);
      // A null pointer skips the write, so city stays NULL for id 4. The Locate Null case and the
      // Lookup NULL check use that row.
      if (r[1]) t.FieldByName("city").SetAsString(r[1]);
      t.Post();
    }
    // Every test starts on id 1.
    t.First();
  }
  void TearDown() override {
    t.Close();
    t.DeleteTable();
  }

  // Moves through every row the current filter lets through, so its result changes with
  // SetFiltered, SetFilterText and the filter options.
  std::vector<int> Ids() {
    std::vector<int> ids;
    for (t.First(); !t.Eof(); t.Next()) ids.push_back(t.FieldByName("id").AsInteger());
    // Returning to the first row means a later Id() check right after Ids() reads the first
    // visible id.
    t.First();
    return ids;
  }
  int Id() { return t.FieldByName("id").AsInteger(); }
  // The cursor stands on the row the dataset shows.
  void ExpectCursorOnActiveRow() {
    // The record ID kept in the bookmark must equal the cursor's current record ID, and both
    // cursor flags must be off. A failing ASSERT here returns only from this helper, not from the
    // calling test.
    TBookmark mark = t.GetBookmark();
    ASSERT_FALSE(mark.empty());
    EXPECT_EQ(t.GetCurrentRecordID(), RecordID::Load(mark.data()));
    EXPECT_FALSE(t.Cursor()->BOF);
    EXPECT_FALSE(t.Cursor()->EOF_);
  }

  TQuandraTable t;
};

TEST_F(FilterTest, FilteredTogglesTheCursorFilterAndAlwaysMovesToTheFirstRow) {
  t.SetFilterText("id > 2");
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));  // stored only
  t.SetFiltered(true);
  EXPECT_EQ(Ids(), (std::vector<int>{3, 4, 5}));
  // Moving to id 5 first shows that the repeated SetFiltered(true) brings the dataset back to id 3
  // and does not simply stay where it was.
  t.Last();
  t.SetFiltered(true);  // unchanged, still to the first row
  EXPECT_EQ(Id(), 3);
  t.SetFilterText("id < 3");  // changed while filtered: applied again
  EXPECT_EQ(Id(), 1);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
  t.SetFiltered(false);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  // Filtered set while closed takes effect at the next open.
  t.SetFiltered(true);
  t.Close();
  t.Open();
  // The text last set, "id < 3", is the one in force after reopening.
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2}));
}

TEST_F(FilterTest, FilterOptionsChooseCaseAndPartialComparison) {
  t.SetFilterText("city = 'OSLO'");
  t.SetFiltered(true);
  // By default the comparison is case-sensitive, so neither "Oslo" nor "oslo" equals 'OSLO'.
  EXPECT_EQ(Ids(), (std::vector<int>{}));
  // Changing the options while filtered applies the filter again at once. Ignoring case, ids 1 and
  // 3 match.
  t.SetFilterOptions(TFilterOptions{foCaseInsensitive});
  EXPECT_EQ(Ids(), (std::vector<int>{1, 3}));
}

TEST_F(FilterTest, RefusedFilterTextKeepsTheFilterInForce) {
  t.SetFilterText("id > 3");
  t.SetFiltered(true);
  // "id >" is incomplete and is refused with an exception. The earlier text stays stored and in
  // force, and the state stays dsBrowse.
  EXPECT_THROW(t.SetFilterText("id >"), EQuandraException);
  EXPECT_EQ(t.Filter(), "id > 3");
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(Ids(), (std::vector<int>{4, 5}));
}

TEST_F(FilterTest, OnFilterRecordSeesEachCandidateAndItsErrorsReachTheApplication) {
  std::vector<TDataSetState> states;
  // Records the dataset state on every call, throws for id 4 and otherwise accepts only even ids.
  t.SetOnFilterRecord([&](TDataSet& ds, bool& accept) {
    states.push_back(ds.State());
    const int id = ds.FieldByName("id").AsInteger();
    if (id == 4) throw Exception("bad row");
    accept = id % 2 == 0;
  });
  std::vector<std::string> reported;
  const void* sender = nullptr;
  // Exceptions thrown by OnFilterRecord go to this application-wide handler together with the
  // sender, instead of out of the navigation call. The old handler is kept for restoring.
  TExceptionHandler old = SetApplicationExceptionHandler([&](const void* s, const std::exception& e) {
    sender = s;
    reported.push_back(e.what());
  });
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));  // not filtered: handler unused
  EXPECT_TRUE(states.empty());
  t.SetFiltered(true);
  // The throwing handler leaves accept as it stood: true.
  EXPECT_EQ(Ids(), (std::vector<int>{2, 4}));
  // The handler is restored before the ASSERT checks, so a failing assertion cannot leave this
  // test's lambda, with its dangling captures, installed.
  SetApplicationExceptionHandler(old);
  ASSERT_FALSE(states.empty());
  // Every call the handler received came while the dataset was in dsFilter.
  for (TDataSetState s : states) EXPECT_EQ(s, dsFilter);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported[0], "bad row");
  // The expected sender is converted through TQuandraDataSet*, so the comparison uses that base
  // subobject's address.
  EXPECT_EQ(sender, static_cast<const void*>(static_cast<TQuandraDataSet*>(&t)));
  EXPECT_EQ(t.State(), dsBrowse);
  // Removing the handler lifts its test.
  t.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(FilterTest, FindOnUnfilteredDatasetUsesTheFilterTextOnly) {
  // The text matches ids 1, 3 and 5. The handler below rejects every row, so the results show that
  // Find ignores it and uses the text alone.
  t.SetFilterText("city = 'Oslo' OR city = 'oslo' OR city = 'Rome'");
  int handlerCalls = 0;
  t.SetOnFilterRecord([&](TDataSet&, bool& accept) {
    ++handlerCalls;
    accept = false;
  });
  int before = 0, after = 0;
  t.BeforeScroll = [&](TDataSet&) { ++before; };
  t.AfterScroll = [&](TDataSet&) { ++after; };
  ASSERT_TRUE(t.FindFirst());
  EXPECT_EQ(Id(), 1);
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(Id(), 3);
  ASSERT_TRUE(t.FindLast());
  EXPECT_EQ(Id(), 5);
  ASSERT_TRUE(t.FindPrior());
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(handlerCalls, 0);
  // Each of the four successful searches fired exactly one BeforeScroll and one AfterScroll.
  EXPECT_EQ(before, 4);
  EXPECT_EQ(after, 4);
  // The search's filter is gone again.
  EXPECT_FALSE(t.Cursor()->FilterExpression);
  EXPECT_EQ(Ids(), (std::vector<int>{1, 2, 3, 4, 5}));

  // From a row that does not match, the next and prior that do.
  t.First();
  // This is id 2, which does not match, so the next match forward is 3.
  t.Next();
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(Id(), 3);
  // From id 4 the prior match is 3, and from 4 again the next match is 5.
  t.Next();
  ASSERT_TRUE(t.FindPrior());
  EXPECT_EQ(Id(), 3);
  t.Next();
  ASSERT_TRUE(t.FindNext());
  EXPECT_EQ(Id(), 5);

  // A failed search keeps the row, and the cursor stays on it.
  t.Last();
  before = after = 0;
  // There is no match after id 5. BeforeScroll still fires once, but AfterScroll does not, and
  // Found() reports the failure.
  EXPECT_FALSE(t.FindNext());
  EXPECT_FALSE(t.Found());
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 0);
  ExpectCursorOnActiveRow();
  // Prior from id 5 gives 4, so the search left the ordinary unfiltered position intact.
  t.Prior();
  EXPECT_EQ(Id(), 4);
}

TEST_F(FilterTest, FindWithARefusedFilterTextLeavesEverythingAsItWas) {
  // Starting on id 2 lets the check after the refused search show that the row was kept.
  t.Next();
  t.SetFilterText("id >");
  // The dataset is not filtered, so SetFilterText above accepted the broken text without parsing
  // it. FindFirst is what refuses it.
  EXPECT_THROW(t.FindFirst(), EQuandraException);
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_FALSE(t.Cursor()->FilterExpression);
  EXPECT_EQ(Id(), 2);
  ExpectCursorOnActiveRow();
  t.Next();
  EXPECT_EQ(Id(), 3);
}

TEST_F(FilterTest, LocateCases) {
  // expected is the id Locate should land on. When it is 0, Locate returns false and the dataset
  // stays on id 1.
  struct Case {
    const char* fields;
    Variant values;
    TLocateOptions options;
    int expected;  // 0: not found
  };
  // Without loPartialKey the value must match the whole field, so "Ro" finds nothing. A semicolon
  // field list takes a Variant array with one value per field in order. Variant::Null matches the
  // NULL city of id 4.
  const std::vector<Case> cases = {
      {"name", Variant("Cy"), {}, 3},
      {"name", Variant("cy"), {}, 0},
      {"name", Variant("cy"), TLocateOptions{loCaseInsensitive}, 3},
      {"city", Variant("Ro"), {}, 0},
      {"city", Variant("Ro"), TLocateOptions{loPartialKey}, 5},
      {"city", Variant("OS"), TLocateOptions{loPartialKey, loCaseInsensitive}, 1},
      {"city;name", Variant::Array({Variant("oslo"), Variant("Cy")}), {}, 3},
      {"city;name", Variant::Array({Variant("Oslo"), Variant("Cy")}), {}, 0},
      {"city", Variant::Null(), {}, 4},
      {"id", Variant::FromInteger(2), {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " expecting " + std::to_string(c.expected));
    // Each case starts from id 1, so a failed Locate can be seen to leave the row unchanged.
    t.First();
    int before = 0, after = 0;
    t.BeforeScroll = [&](TDataSet&) { ++before; };
    t.AfterScroll = [&](TDataSet&) { ++after; };
    EXPECT_EQ(t.Locate(c.fields, c.values, c.options), c.expected != 0);
    // BeforeScroll fires even when nothing is found, but AfterScroll fires only on success.
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, c.expected != 0 ? 1 : 0);
    EXPECT_EQ(Id(), c.expected != 0 ? c.expected : 1);
    EXPECT_EQ(t.State(), dsBrowse);
    ExpectCursorOnActiveRow();
    // Cleared because the lambdas capture this iteration's local counters by reference, and those
    // counters go out of scope after the loop.
    t.BeforeScroll = nullptr;
    t.AfterScroll = nullptr;
  }
}

TEST_F(FilterTest, LocateStaysInsideTheFilter) {
  t.SetFilterText("id <> 3");
  t.SetFiltered(true);
  // "Cy" is id 3, which the filter hides, so it is not found.
  EXPECT_FALSE(t.Locate("name", Variant("Cy"), {}));
  EXPECT_TRUE(t.Locate("name", Variant("Di"), {}));
  EXPECT_EQ(Id(), 4);
  // Prior from id 4 skips the hidden id 3 and lands on id 2.
  t.Prior();
  EXPECT_EQ(Id(), 2);
}

TEST_F(FilterTest, LookupReadsTheFoundRowWithoutMoving) {
  // The test stands on id 2, so the checks after the lookups show that they did not move the
  // dataset.
  t.Next();
  int scrolls = 0;
  t.BeforeScroll = [&](TDataSet&) { ++scrolls; };
  t.AfterScroll = [&](TDataSet&) { ++scrolls; };
  EXPECT_EQ(t.Lookup("name", Variant("Ed"), "city").AsString(), "Rome");
  // A semicolon list of result fields gives a Variant array in the listed order.
  Variant both = t.Lookup("id", Variant::FromInteger(3), "name;city");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.AsArray()[0].AsString(), "Cy");
  EXPECT_EQ(both.AsArray()[1].AsString(), "oslo");
  // A missing row and a found row with a NULL value both give a null Variant.
  EXPECT_TRUE(t.Lookup("name", Variant("Zed"), "city").IsNull());
  EXPECT_TRUE(t.Lookup("name", Variant("Di"), "city").IsNull());  // found, NULL value
  // An unknown result field throws EDatabaseError and, like the other lookups, fires no scroll
  // event.
  EXPECT_THROW(t.Lookup("name", Variant("Ed"), "nosuch"), EDatabaseError);
  EXPECT_EQ(scrolls, 0);
  EXPECT_EQ(t.State(), dsBrowse);
  EXPECT_EQ(Id(), 2);
  ExpectCursorOnActiveRow();
  t.Next();
  EXPECT_EQ(Id(), 3);
  // An edit after a look-up changes the row the dataset shows.
  t.Edit();
  t.FieldByName("name").SetAsString("Cyd");
  t.Post();
  // The lookup sees the posted change, while other rows read as before.
  EXPECT_EQ(t.Lookup("id", Variant::FromInteger(3), "name").AsString(), "Cyd");
  EXPECT_EQ(t.Lookup("id", Variant::FromInteger(5), "name").AsString(), "Ed");
}

// A filter's LASTAUTOINC opens the table through the table component.
TEST(FilterServices, LastAutoIncReadsTheSessionsSequence) {
  // The filter keeps only the row whose id equals the table's last auto-increment value for id,
  // and that row is "c", the last one appended.
  QuandraStartEngine();
  TQuandraTable t;
  t.SetTableName("FilterAuto");
  t.FieldDefs().Add("id", ftAutoInc);
  t.FieldDefs().Add("name", ftString, 10);
  t.CreateTable();
  t.Open();
  for (const char* name : {"a", "b", "c"}) {
    t.Append();
    t.FieldByName("name").SetAsString(name);
    t.Post();
  }
  t.SetFilterText("id = LASTAUTOINC(FilterAuto, id)");
  t.SetFiltered(true);
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("name").AsString(), "c");
  // EngineErrorCode runs the lambda and yields the engine error code it raised. An unknown column
  // inside LASTAUTOINC gives 30337.
  EXPECT_EQ(EngineErrorCode([&] { t.SetFilterText("id = LASTAUTOINC(FilterAuto, nosuch)"); }), 30337);
  // A missing table is an error, and is not made by the look-up.
  EXPECT_EQ(EngineErrorCode([&] { t.SetFilterText("id = LASTAUTOINC(NoSuchTable, id)"); }), 10028);
  // A second component confirms that the failed lookup created no table named NoSuchTable.
  TQuandraTable probe;
  probe.SetTableName("NoSuchTable");
  EXPECT_FALSE(probe.Exists());
  // Both refused texts left the earlier filter and its single row in force.
  EXPECT_EQ(t.Filter(), "id = LASTAUTOINC(FilterAuto, id)");
  EXPECT_EQ(t.RecordCount(), 1);
  t.Close();
  t.DeleteTable();
}

}  // namespace
