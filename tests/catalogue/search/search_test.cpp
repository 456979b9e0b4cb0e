// The search: its value tests, the field menu, term entry and the search over
// a real record table.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <filesystem>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/search/Search.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/EnteredRecords.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

using namespace cataloguetest;
namespace fs = std::filesystem;

// A record-name term with the given bounds; the match type defaults to Includes.
TSearchTerm Term(std::string low, std::string high, int match = kIncludes) {
  TSearchTerm t;
  t.Target = {TSearchKind::RecordName};
  t.Low = std::move(low);
  t.High = std::move(high);
  t.MatchType = match;
  return t;
}

TEST(SearchTests, NumbersReadWithPointOnlyAndWholeText) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"9", 9}, {" 2.5 ", 2.5}, {"-3", -3}, {"+4", 4}, {"1e2", 100}, {"2,5", std::nullopt},
      {"", std::nullopt}, {"  ", std::nullopt}, {"12abc", std::nullopt}, {"inf", std::nullopt},
      {"nan", std::nullopt}, {".", std::nullopt}, {"1.2.3", std::nullopt},
  };
  // Only the whole text, with surrounding spaces allowed and a point as decimal mark, reads as a
  // number: a comma, trailing letters, a second point, inf and nan give no value.
  for (const Case& c : cases) EXPECT_EQ(ParseSearchNumber(c.text), c.value) << c.text;
}

// Both bounds numeric compare as numbers, so "9" lies between 1 and 10 though it sorts after "10"
// as text; a letter bound makes the test textual; equal bounds test a case-blind prefix; one bound
// tests containment; no bound never matches.
TEST(SearchTests, TextTestByNumbersPrefixesAndContainment) {
  struct Case {
    const char* value;
    const char* low;
    const char* high;
    bool includes;
  } cases[] = {
      {"9", "1", "10", true},             // numeric range
      {"11", "1", "10", false},
      {"9", "1", "a", true},              // a letter bound: compared as text
      {"b", "1", "a", false},
      {"ABCdef", "abc", "abc", true},     // prefix, case ignored
      {"xabc", "abc", "abc", false},
      {"2026/03/15", "2026/03/01", "2026/03/31", true},
      {"2026/04/01", "2026/03/01", "2026/03/31", false},
      {"2025/12/31", "2026/01/01", "2026/12/31", false},
      {"Some Coin", "coin", "", true},    // one bound: containment
      {"Some Coin", "", "SOME", true},
      {"Some Coin", "", "", false},       // no bound is never contained
      {"", "", "", false},
      {"Grüße", "grü", "grü", true},      // prefix by code points
  };
  // Each case is checked three ways: as given, inverted by Does Not Include, and with match type
  // 7.
  for (const Case& c : cases) {
    const bool expected = c.includes;
    EXPECT_EQ(TextTest(c.value, Term(c.low, c.high)), expected) << c.value << " " << c.low << " " << c.high;
    EXPECT_EQ(TextTest(c.value, Term(c.low, c.high, kDoesNotInclude)), !expected) << c.value;
    EXPECT_EQ(TextTest(c.value, Term(c.low, c.high, 7)), expected) << "other match types act as Includes";
  }
}

// A value holds a path when it ends with that path, case included; paths are written deepest
// first, so "Euro : Coins : Europe" lies under "Coins : Europe" while "Europe" alone does not.
TEST(SearchTests, DropDownMatchesCategoryAndItsSubCategories) {
  struct Case {
    const char* value;
    const char* path;
    bool holds;
  } cases[] = {
      {"Coins : Europe", "Coins : Europe", true},
      {"Euro : Coins : Europe", "Coins : Europe", true},
      {"Europe", "Coins : Europe", false},
      {"coins : europe", "Coins : Europe", false},  // case-sensitive
      {"Paris : France : Europe", "Europe", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DropDownTest(c.value, Term(c.path, "")), c.holds) << c.value;
    EXPECT_EQ(DropDownTest(c.value, Term(c.path, "", kDoesNotInclude)), !c.holds) << c.value;
  }
}

// The term is looked for case-blind within each line, lines split at CR, so a term spanning a line
// break never matches; an empty term and an empty memo match nothing.
TEST(SearchTests, MemoSearchesEveryLineIgnoringCase) {
  struct Case {
    const char* value;
    const char* low;
    bool holds;
  } cases[] = {
      {"only line without return", "RETURN", true},
      {"first\r\nsecond\r\nthird", "THIRD", true},
      {"first\r\nsecond", "st\r\nsec", false},  // lines end at CR
      {"abc", "", false},
      {"", "x", false},
  };
  // Both bounds are given the same text.
  for (const Case& c : cases) {
    EXPECT_EQ(MemoTest(c.value, Term(c.low, c.low)), c.holds) << c.value;
    EXPECT_EQ(MemoTest(c.value, Term(c.low, c.low, kDoesNotInclude)), !c.holds) << c.value;
  }
}

TEST(SearchTests, GridTestOverRealCellsAndInvertedAsAWhole) {
  // Decoded from the stored grid text: 3 columns, a header, two lines and the
  // empty last row.
  TGridModel grid;
  grid.LoadFromText("3,4\r\n0,0,Line ID\r\n1,0,Country\r\n2,0,Price\r\n0,1,1\r\n1,1,France\r\n2,1,12\r\n"
                    "0,2,2\r\n1,2,Spain\r\n2,2,40\r\n");
  // first and last pick grid columns by index, 1 being Country and 2 Price here. Prices 12 and 40
  // show that one row inside 10 to 20 is enough, and column 0 lies outside every range tested.
  struct Case {
    int first, last;
    const char* low;
    const char* high;
    bool includes;
  } cases[] = {
      {1, 10, "spain", "", true},   // all columns
      {2, 2, "spain", "", false},   // another column
      {2, 2, "10", "20", true},     // a range in one column
      {1, 1, "Country", "", false}, // the header row is not searched
      {3, 3, "", "", false},        // a column the grid lacks
      {1, 10, "Line ID", "", false},
  };
  for (const Case& c : cases) {
    TSearchTerm t = Term(c.low, c.high);
    EXPECT_EQ(GridTest(grid, c.first, c.last, t), c.includes) << c.low;
    t.MatchType = kDoesNotInclude;
    EXPECT_EQ(GridTest(grid, c.first, c.last, t), !c.includes) << c.low;
  }
  // Not per cell: France fails in the Spain row, yet the grid includes France.
  EXPECT_FALSE(GridTest(grid, 1, 1, Term("France", "", kDoesNotInclude)));
  // An empty grid includes nothing, so "Does Not Include" holds.
  TGridModel empty(4, 2);
  EXPECT_TRUE(GridTest(empty, 1, 10, Term("x", "", kDoesNotInclude)));
  EXPECT_FALSE(GridTest(empty, 1, 10, Term("", "")));
}

TEST(SearchTests, ChecklistItemTickedWithinBoundsAndNotes) {
  std::array<std::string, TTemplateState::kFeatureCount> features;
  for (size_t i = 0; i < features.size(); ++i) features[i] = "F" + std::to_string(i + 1);
  features[9] = "F2";  // two items of one name: the last wins
  std::vector<TChecklistItem> items(100);
  items[0] = {"", {"5", "Fluent speaker"}, true};
  // Item 2 is ticked with no level, but its name F2 also labels item 10, which wins.
  items[1] = {"", {"", ""}, true};
  items[9] = {"", {"v 3.5", "expert"}, true};

  auto term = [](std::string item, std::string low, std::string high, std::string notes, int notesMatch) {
    TSearchTerm t;
    t.Target = {TSearchKind::Checklist};
    t.Item = std::move(item);
    t.Low = std::move(low);
    t.High = std::move(high);
    t.ItemNotes = std::move(notes);
    t.NotesMatch = notesMatch;
    return t;
  };
  // Item 1 has level 5 and notes "Fluent speaker": low 3 passes, low 6 fails and high 4 fails.
  // Notes match 2 finds a part, while match 1 needs the whole notes, case aside.
  struct Case {
    TSearchTerm t;
    bool includes;
  } cases[] = {
      {term("F1", "", "", "", 2), true},
      {term("F1", "3", "", "", 2), true},
      {term("F1", "6", "", "", 2), false},
      {term("F1", "", "4", "", 2), false},
      {term("F1", "1", "9", "speaker", 2), true},
      {term("F1", "", "", "SPEAKER", 1), false},  // full match wants equality
      {term("F1", "", "", "fluent SPEAKER", 1), true},
      {term("F2", "3", "4", "", 2), true},  // item 10: "v 3.5" reads as 3.5
      {term("F3", "", "", "", 2), false},   // not ticked
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChecklistTest(items, features, c.t), c.includes) << c.t.Item << c.t.Low << c.t.High << c.t.ItemNotes;
    TSearchTerm inverted = c.t;
    inverted.MatchType = kDoesNotInclude;
    EXPECT_EQ(ChecklistTest(items, features, inverted), !c.includes);
  }
  // Past the stored items or an empty checklist: no error, the item is not there.
  EXPECT_FALSE(ChecklistTest({}, features, term("F1", "", "", "", 2)));
  EXPECT_FALSE(ChecklistTest(std::vector<TChecklistItem>(3), features, term("F50", "", "", "", 2)));
  TSearchTerm notThere = term("F50", "", "", "", 2);
  notThere.MatchType = kDoesNotInclude;
  // With no item present, Does Not Include holds.
  EXPECT_TRUE(ChecklistTest({}, features, notThere));
  // A name that is no feature never holds.
  notThere.Item = "nothing";
  EXPECT_FALSE(ChecklistTest(items, features, notThere));
}

// ---- the search window's state over a real record table

class FakeSearchDialogs : public ISearchDialogs {
 public:
  std::optional<std::pair<TRangeEntry, bool>> SelectRange(const TRangeEntry& initial, bool dateMode) override {
    RangeInitial.push_back(initial);
    DateModes.push_back(dateMode);
    return Range;
  }
  std::optional<TSkillEntry> SelectSkill(const TSkillEntry& initial, const std::string& caption,
                                         const std::array<std::string, 3>&, const std::vector<std::string>&) override {
    SkillCaption = caption;
    SkillInitial = initial;
    return Skill;
  }
  std::optional<std::vector<int32_t>> SelectDisplay(const std::vector<std::pair<std::string, int32_t>>& menu,
                                                    const std::vector<int32_t>& current) override {
    DisplayMenu = menu;
    DisplayCurrent = current;
    return Display;
  }
  std::optional<std::pair<TRangeEntry, bool>> Range;
  std::vector<TRangeEntry> RangeInitial;
  std::vector<bool> DateModes;
  std::optional<TSkillEntry> Skill;
  TSkillEntry SkillInitial;
  std::string SkillCaption;
  std::optional<std::vector<int32_t>> Display;
  std::vector<std::pair<std::string, int32_t>> DisplayMenu;
  std::vector<int32_t> DisplayCurrent;
};

// Field 1 is a drop-down over a two-level tree, 2 numeric, 3 a date, 4 to 26 "User Defined" except
// 25, a one-level drop-down named Shelf. Grid one has ten columns, the second a date, grid two one
// column. The five attributes give the captions the menu shows: the checklist under the second,
// the grids under the third and fourth, notes under the fifth.
TTemplateState SearchTemplate() {
  TTemplateState s;
  s.FieldNames[0] = "Country";
  s.FieldTypes[0] = "Drop Down";
  s.FieldNames[1] = "Year";
  s.FieldTypes[1] = "numeric";
  s.FieldNames[2] = "Bought";
  s.FieldTypes[2] = "date";
  for (int n = 4; n <= 26; ++n) s.FieldNames[n - 1] = "User Defined";
  s.FieldNames[24] = "Shelf";
  s.FieldTypes[24] = "drop down";
  s.ChoiceTrees[0] = "Europe\r\n\tFrance\r\n\tSpain\r\nAsia\r\n";
  s.ChoiceTrees[24] = "Top\r\nBottom\r\n";
  s.Grids[0].ColCount = 10;
  for (int c = 0; c < 10; ++c) s.Grids[0].Columns[c] = {"C" + std::to_string(c + 1), c == 1 ? "date" : "", "", ""};
  s.Grids[1].ColCount = 1;
  s.Grids[1].Columns[0] = {"Dealer", "", "", ""};
  for (int i = 0; i < 100; ++i) s.Features[i] = "Feature " + std::to_string(i + 1);
  const char* pages[] = {"tab one name", "tab two name", "tab three name", "tab four name", "tab five name"};
  const char* captions[] = {"General", "Skills", "Purchases", "Dealers", "Notes"};
  for (int i = 0; i < 5; ++i) s.Attributes[i] = {captions[i], pages[i]};
  return s;
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    // A fixed byte pattern, so records are created the same way on every run.
    ports.RandomBytes = [](uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    };
    model = std::make_unique<TRecordModel>(ports);
    // -1 marks an unused display column; 0 shows the name and 1 field 1.
    displayColumns.fill(-1);
    displayColumns[0] = 0;
    displayColumns[1] = 1;
    search = std::make_unique<TSearch>(*model, displayColumns, TSearch::Ports{&prompter, &menus, &dialogs},
                                       [](std::string_view stored) {
                                         // Stands in for the notes' reader: markup in braces is dropped.
                                         std::string out;
                                         // depth counts nested braces so only text outside all of
                                         // them is kept: "{\\rtf1 {\\b bold}}Hidden treasure"
                                         // gives "Hidden treasure".
                                         int depth = 0;
                                         for (char c : stored) {
                                           if (c == '{') ++depth;
                                           else if (c == '}') --depth;
                                           else if (depth == 0) out += c;
                                         }
                                         return out;
                                       });
    // The source is read through a callback, so later edits to state, such as a renamed label,
    // reach the search.
    search->SetSource([this] { return TSearchSource{&state, "Name", {"Extra", "Extra Two", "File"}}; });
  }

  // Records 1..count; record i's values from fill.
  void MakeRecords(int count, const std::function<void(int, TRecordValues&)>& fill) {
    ASSERT_TRUE(EnterRecords(*model, view.Values, dir.path() / "db", count, fill));
  }

  // Selects, for the row, the menu entry whose target matches; a target missing from the menu
  // fails the test.
  void SetRowField(int row, TSearchTarget target) {
    for (const TSearchFieldEntry& e : search->FieldMenu())
      if (e.Target == target) return search->SelectField(row, e);
    FAIL() << "no menu entry";
  }

  // Drop-down fields take their value from the category menu (reversed
  // siblings): "Europe" of field 1 and "Top" of field 25 are both entry 1.
  void SetRowValue(int row, TSearchTarget target, const std::string& low, const std::string& high) {
    SetRowField(row, target);
    // Fields 1 and 25 are the drop-downs; entry 1 is picked from the menu and checked against low,
    // so a case expecting another value fails at once.
    if (target.Kind == TSearchKind::Field && (target.Field == 1 || target.Field == 25)) {
      menus.Answers.push_back(std::vector<size_t>{1});
      search->ProcessInput(row, 2);
      ASSERT_EQ(search->RowTerm(row)->Low, low);
      return;
    }
    // Other kinds answer the range dialog: equal bounds go in as a single value with the flag set,
    // different ones as a range.
    dialogs.Range = std::make_pair(TRangeEntry{low == high ? low : "", low, high}, low == high);
    search->ProcessInput(row, 2);
  }

  std::vector<std::string> List() { return model->SearchList().Items(); }

  testsupport::TempDir dir;
  TTemplateState state = SearchTemplate();
  FakePrompter prompter;
  FakeRandom random = FakeRandom::Stepping(0, 7);
  FakeRecordView view = FakeRecordView::HoldingTick();
  FakeMenus menus;
  FakeSearchDialogs dialogs;
  std::array<int32_t, TSearch::kDisplayColumnCount> displayColumns{};
  std::unique_ptr<TRecordModel> model;
  std::unique_ptr<TSearch> search;
};

TEST_F(SearchTest, FieldMenuGivesEveryTargetItsOwnEntry) {
  const auto menu = search->FieldMenu();
  // 26 fields, 5 record texts, grid one all + 10 columns, grid two all + 1, checklist.
  ASSERT_EQ(menu.size(), 26u + 5 + 11 + 2 + 1);
  EXPECT_EQ(menu[0].Caption, "Country");
  // Index 3 is field 4, a "User Defined" field.
  EXPECT_FALSE(menu[3].Visible);  // "User Defined"
  EXPECT_TRUE(menu[24].Visible);
  // Entries 26 to 30 are the five record texts, the name first.
  EXPECT_EQ(menu[26].Caption, "Name");
  EXPECT_EQ(menu[27].Caption, "Notes");
  EXPECT_EQ(menu[31].Caption, "Purchases - All");
  EXPECT_EQ(menu[41].Caption, "Purchases - C10");
  // A target is kind, then field, then grid number and column; grids count from 1, and column 0
  // means every column.
  EXPECT_EQ(menu[41].Target, (TSearchTarget{TSearchKind::Grid, 0, 1, 10}));
  EXPECT_EQ(menu[42].Caption, "Dealers - All");
  EXPECT_EQ(menu[42].Target, (TSearchTarget{TSearchKind::Grid, 0, 2, 0}));
  EXPECT_EQ(menu.back().Caption, "Skills");

  struct Case {
    TSearchTarget target;
    const char* word;
  } words[] = {
      {{TSearchKind::Field, 3}, "date"},
      {{TSearchKind::Notes}, "text"},
      {{TSearchKind::Grid, 0, 1, 0}, "grid text"},
      {{TSearchKind::Grid, 0, 1, 2}, "grid date"},
      {{TSearchKind::Checklist}, "checklist"},
  };
  // The word picks how a value is entered: field 3 is a date, grid one's column 2 is a date column
  // and gives "grid date", and its "All" entry gives "grid text".
  for (const Case& c : words) EXPECT_EQ(SearchTypeWord(search->Source(), c.target), c.word);
}

TEST_F(SearchTest, TermRowsTakeSlotsAndFieldsAreUsedOnce) {
  EXPECT_EQ(search->TermRowCount(), 1);
  // A row holds no term until a field is chosen.
  EXPECT_EQ(search->RowTerm(0), nullptr);
  // A row without a field takes no type or value.
  search->ProcessInput(0, 1);
  search->ProcessInput(0, 2);
  EXPECT_TRUE(menus.Shown.empty());
  EXPECT_TRUE(dialogs.RangeInitial.empty());

  menus.Answers.push_back(std::vector<size_t>{1});  // the second visible entry: "Year"
  search->ProcessInput(0, 0);
  ASSERT_NE(search->RowTerm(0), nullptr);
  EXPECT_EQ(search->RowTerm(0)->Target, (TSearchTarget{TSearchKind::Field, 2}));
  EXPECT_EQ(search->RowCells(0)[0], "Year");
  // A new term starts as Includes.
  EXPECT_EQ(search->RowCells(0)[1], "Includes");

  ASSERT_TRUE(search->AddTerm());
  // A field already used by one row is disabled in the menu, while grid entries stay enabled.
  for (const auto& e : search->FieldMenu()) {
    if (e.Target == TSearchTarget{TSearchKind::Field, 2}) {
      EXPECT_FALSE(e.Enabled);
    }
    if (e.Target.Kind == TSearchKind::Grid) {
      EXPECT_TRUE(e.Enabled);
    }
  }
  SetRowField(1, {TSearchKind::Grid, 0, 1, 3});
  ASSERT_TRUE(search->AddTerm());
  SetRowField(2, {TSearchKind::Grid, 0, 1, 3});  // grid columns may repeat
  // Two rows on one grid column hold separate terms.
  EXPECT_NE(search->RowTerm(1), search->RowTerm(2));

  menus.Answers.push_back(std::vector<size_t>{1});
  // Entry 1 of the match-type menu is Does Not Include.
  search->ProcessInput(1, 1);
  EXPECT_EQ(search->RowTerm(1)->MatchType, kDoesNotInclude);
  EXPECT_EQ(search->RowCells(1)[1], "Does Not Include");
}

// Starting from one row, nine AddTerm calls reach the limit of ten, and the eleventh is refused
// with a message.
TEST_F(SearchTest, EleventhTermIsRefusedAndNewSearchResets) {
  for (int i = 1; i < 10; ++i) ASSERT_TRUE(search->AddTerm());
  EXPECT_FALSE(search->AddTerm());
  EXPECT_EQ(search->TermRowCount(), 10);
  EXPECT_EQ(prompter.Shown.back(), "info: You may add a maximum of 10 search terms per search.");

  SetRowField(0, {TSearchKind::Field, 1});
  // NewSearch asks first; answering No keeps all ten rows.
  prompter.Answers.push_back(TPromptAnswer::No);
  EXPECT_FALSE(search->NewSearch());
  EXPECT_EQ(search->TermRowCount(), 10);
  prompter.Answers.push_back(TPromptAnswer::Yes);
  EXPECT_TRUE(search->NewSearch());
  EXPECT_EQ(prompter.Shown.back(), "confirm: Existing search will be cleared.  Are you sure you want to continue ?");
  EXPECT_EQ(search->TermRowCount(), 1);
  EXPECT_EQ(search->RowTerm(0), nullptr);
  // After the reset every field is free again.
  for (const auto& e : search->FieldMenu()) EXPECT_TRUE(e.Enabled);
}

TEST_F(SearchTest, ValueEntryByTypeWord) {
  // A date field: the range dialog in date mode; a range shows "low < high".
  SetRowValue(0, {TSearchKind::Field, 3}, "2026/01/01", "2026/06/30");
  EXPECT_TRUE(dialogs.DateModes.back());
  EXPECT_EQ(search->RowCells(0)[2], "2026/01/01 < 2026/06/30");
  // Refused entries store nothing.
  dialogs.Range = std::make_pair(TRangeEntry{"", "", "x"}, false);
  search->ProcessInput(0, 2);
  EXPECT_EQ(search->RowTerm(0)->Low, "2026/01/01");
  EXPECT_EQ(RangeEntryError({"", "", "x"}, false), std::optional<std::string>(SearchMsg::kEnterFrom));
  EXPECT_EQ(RangeEntryError({"", "x", ""}, false), std::optional<std::string>(SearchMsg::kEnterTo));
  // In single-value mode an empty value is refused.
  EXPECT_EQ(RangeEntryError({"", "", ""}, true), std::optional<std::string>(SearchMsg::kEnterValue));

  // Drop-down on field 25 (an "other" field): the menu lists siblings in
  // reverse; the path goes deepest first.
  ASSERT_TRUE(search->AddTerm());
  SetRowField(1, {TSearchKind::Field, 25});
  menus.Answers.push_back(std::vector<size_t>{0});
  search->ProcessInput(1, 2);
  // The tree Top, Bottom is listed as Bottom, Top, so entry 0 is Bottom.
  EXPECT_EQ(menus.Shown.back()[0].Caption, "Bottom");
  EXPECT_EQ(search->RowTerm(1)->Low, "Bottom");
  ASSERT_TRUE(search->AddTerm());
  SetRowField(2, {TSearchKind::Field, 1});
  menus.Answers.push_back(std::vector<size_t>{1, 1});  // Europe, then France (reversed: Spain, France)
  search->ProcessInput(2, 2);
  // The picked path is written deepest first, joined by " : ".
  EXPECT_EQ(search->RowTerm(2)->Low, "France : Europe");
  EXPECT_EQ(search->RowCells(2)[2], "France : Europe");

  // Checklist: the skill dialog; an item that is no feature stores nothing.
  ASSERT_TRUE(search->AddTerm());
  SetRowField(3, {TSearchKind::Checklist});
  // With the last flag unset the notes match type is 1.
  dialogs.Skill = TSkillEntry{"Feature 4", "2", "", "fluent", false};
  search->ProcessInput(3, 2);
  EXPECT_EQ(dialogs.SkillCaption, "Select Skills");
  EXPECT_EQ(search->RowTerm(3)->Item, "Feature 4");
  EXPECT_EQ(search->RowTerm(3)->NotesMatch, 1);
  // The item, then "> low" for a lower bound alone, then "Notes" and the notes.
  EXPECT_EQ(search->RowCells(3)[2], "Feature 4 > 2 Notes fluent");
  dialogs.Skill = TSkillEntry{"Nothing", "", "", "", true};
  search->ProcessInput(3, 2);
  EXPECT_EQ(search->RowTerm(3)->Item, "Feature 4");

  struct Case {
    TSkillEntry entry;
    const char* text;
  } texts[] = {
      {{"A", "1", "5", "", true}, "A 1 < 5"},
      {{"A", "", "5", "", true}, "A < 5"},
      {{"A", "", "", "n", true}, "A Notes n"},
      {{"A", "", "", "", true}, "A"},
  };
  // A range shows as "low < high", a top bound alone as "< high", and any notes follow as "Notes
  // n".
  for (const Case& c : texts) EXPECT_EQ(SkillValueText(c.entry), c.text);
}

TEST_F(SearchTest, PerformSearchAddsNewMatchesOnce) {
  MakeRecords(6, [](int i, TRecordValues& v) {
    v.RecordName = "Item " + std::to_string(i);
    v.Fields[0] = i % 2 ? "France : Europe" : "Asia";
    v.Fields[1] = std::to_string(1990 + i);
    v.Fields[24] = i == 6 ? "Top" : "Bottom";
    v.Notes = i == 3 ? "{\\rtf1 {\\b bold}}Hidden treasure" : "{\\rtf1 treasure}";
    v.Extra2 = i == 4 ? "line one\rline two" : "";
  });
  // No terms: every record.
  EXPECT_EQ(search->PerformSearch(), 6);
  EXPECT_EQ(List().size(), 6u);
  // A second identical search finds nothing new.
  EXPECT_EQ(search->PerformSearch(), 0);
  EXPECT_EQ(prompter.Shown.back(), "info: No new items were found for this search.");

  // Records 1, 3 and 5 lie under Europe; years run from 1991 to 1996, so 1992 to 1995 keeps 3 and
  // 5; only record 6 is Top; record 3's notes hold "Hidden" outside the braces; record 4's Extra
  // Two holds "two" on its second line.
  struct Case {
    std::vector<std::tuple<TSearchTarget, std::string, std::string, int>> terms;
    std::vector<std::string> found;
  } cases[] = {
      {{{{TSearchKind::Field, 1}, "Europe", "Europe", kIncludes}}, {"1", "3", "5"}},
      {{{{TSearchKind::Field, 1}, "Europe", "Europe", kIncludes}, {{TSearchKind::Field, 2}, "1992", "1995", kIncludes}},
       {"3", "5"}},
      {{{{TSearchKind::Field, 25}, "Top", "Top", kDoesNotInclude}}, {"1", "2", "3", "4", "5"}},
      {{{{TSearchKind::Notes}, "hidden", "hidden", kIncludes}}, {"3"}},
      {{{{TSearchKind::Notes}, "rtf", "rtf", kIncludes}}, {}},  // the markup is not searched
      {{{{TSearchKind::ExtraTwo}, "TWO", "TWO", kIncludes}}, {"4"}},
      {{{{TSearchKind::RecordName}, "item 2", "item 4", kIncludes}}, {"2", "3", "4"}},
  };
  // Each case clears the list and starts a new search, the pushed Yes answering the reset prompt,
  // so the found IDs come from its own terms alone; where there are several terms, a record must
  // satisfy all of them.
  for (const Case& c : cases) {
    model->SearchList().Clear();
    prompter.Answers.push_back(TPromptAnswer::Yes);
    search->NewSearch();
    for (size_t i = 0; i < c.terms.size(); ++i) {
      if (i > 0) search->AddTerm();
      const auto& [target, low, high, match] = c.terms[i];
      SetRowValue(static_cast<int>(i), target, low, high);
      search->SetMatchType(static_cast<int>(i), match);
    }
    search->PerformSearch();
    EXPECT_EQ(List(), c.found) << std::get<1>(c.terms[0]);
  }
}

TEST_F(SearchTest, GridAndChecklistTermsOverStoredRecords) {
  MakeRecords(3, [](int i, TRecordValues& v) { v.RecordName = "R" + std::to_string(i); });
  // Stored values written straight into the rows, as the record parts would.
  auto& data = model->Table().Data();
  int i = 0;
  for (data.First(); !data.Eof(); data.Next()) {
    ++i;
    TRecordRow row(data, model->DatabaseFolder());
    // Edit before Set and Post after it, so each change is stored in the table.
    data.Edit();
    if (i == 1) row.Set("grid_1", "3,3\r\n0,0,Line ID\r\n0,1,1\r\n2,1,stamp\r\n");
    if (i == 2) row.Set("grid_1", "3,3\r\n0,0,Line ID\r\n0,1,1\r\n1,1,stamp\r\n");
    // Record 3 gets no items, stored as an empty string.
    std::vector<TChecklistItem> items(i == 3 ? 0 : 100);
    if (i == 2) items[4] = {"", {"7", ""}, true};
    row.Set("checklist", i == 3 ? std::string() : WriteChecklist(items));
    data.Post();
  }
  struct Case {
    TSearchTarget target;
    std::string low;
    int match;
    std::vector<std::string> found;
  } cases[] = {
      {{TSearchKind::Grid, 0, 1, 0}, "stamp", kIncludes, {"1", "2"}},
      {{TSearchKind::Grid, 0, 1, 2}, "stamp", kIncludes, {"1"}},
      {{TSearchKind::Grid, 0, 1, 2}, "stamp", kDoesNotInclude, {"2", "3"}},
      {{TSearchKind::Grid, 0, 1, 10}, "stamp", kIncludes, {}},
  };
  // "All" finds records 1 and 2 and column 2 only record 1; inverted on column 2, record 3 without
  // a grid passes too, and column 10 finds nothing.
  for (const Case& c : cases) {
    model->SearchList().Clear();
    prompter.Answers.push_back(TPromptAnswer::Yes);
    search->NewSearch();
    SetRowValue(0, c.target, c.low, c.low);
    search->SetMatchType(0, c.match);
    search->PerformSearch();
    EXPECT_EQ(List(), c.found) << c.target.Column << " " << c.match;
  }
  // Checklist item 5 ticked with proficiency 7 only in record 2; record 3
  // has no checklist at all.
  model->SearchList().Clear();
  prompter.Answers.push_back(TPromptAnswer::Yes);
  search->NewSearch();
  SetRowField(0, {TSearchKind::Checklist});
  // Low 5 passes level 7, ticked only in record 2.
  dialogs.Skill = TSkillEntry{"Feature 5", "5", "", "", true};
  search->ProcessInput(0, 2);
  search->PerformSearch();
  EXPECT_EQ(List(), std::vector<std::string>{"2"});
}

TEST_F(SearchTest, ListDisplayColumnsClearAndJump) {
  MakeRecords(3, [](int i, TRecordValues& v) {
    v.RecordName = "R" + std::to_string(i);
    v.Fields[0] = "C" + std::to_string(i);
  });
  model->SearchList().Add("3");
  model->SearchList().Add("1");
  // Record ID, then display columns 0 (the name) and 1 (field 1, captioned Country); rows follow
  // record ID, so row 1 is record 1 though 3 was added first.
  TGridModel grid = search->SearchListGrid();
  ASSERT_EQ(grid.ColCount(), 3);
  EXPECT_EQ(grid.Cell(0, 0), "Record ID");
  EXPECT_EQ(grid.Cell(1, 0), "Name");
  EXPECT_EQ(grid.Cell(2, 0), "Country");
  EXPECT_EQ(grid.Cell(0, 1), "1");
  EXPECT_EQ(grid.Cell(2, 2), "C3");
  EXPECT_EQ(grid.RowCount(), 3);

  // An empty choice sets every display column to -1; the dialog was handed the columns in use, 0
  // and 1.
  dialogs.Display = std::vector<int32_t>{};
  EXPECT_TRUE(search->SetupDisplay());
  EXPECT_EQ(dialogs.DisplayCurrent, (std::vector<int32_t>{0, 1}));
  grid = search->SearchListGrid();
  EXPECT_EQ(grid.ColCount(), 1);  // all -1: only "Record ID"

  // View: the main window moves through the record model, sorted by ID.
  model->SetSortOrder(1);
  EXPECT_TRUE(search->JumpToRecord("3"));
  EXPECT_EQ(model->CurrentRecordID(), "3");
  EXPECT_EQ(model->SortOrder(), 0);
  EXPECT_FALSE(search->JumpToRecord("99"));
  EXPECT_EQ(model->CurrentRecordID(), "3");

  search->ClearList();
  EXPECT_TRUE(List().empty());
  EXPECT_EQ(prompter.Shown.back(), "info: Search List Cleared");
}

// A window keeps its list while the basis stays: moving about and saving a
// record as it was leave it; every change the list shows moves it.
TEST_F(SearchTest, ListBasisMovesWithWhatTheListShowsOnly) {
  MakeRecords(3, [](int i, TRecordValues& v) {
    v.RecordName = "R" + std::to_string(i);
    v.Fields[0] = "C" + std::to_string(i);
  });
  model->SearchList().Add("2");
  struct Case {
    const char* name;
    std::function<void()> act;
    bool moves;
  };
  // The search reads the fixture's displayColumns and, through its source, state, so changing
  // either moves the basis.
  const Case cases[] = {
      {"saving the record unchanged", [&] { model->SaveRecordData(); }, false},
      {"moving away and back", [&] { model->PriorRecord(); model->NextRecord(); }, false},
      {"the sort order", [&] { model->SetSortOrder(1); }, false},
      {"an edited field", [&] { view.Values.Fields[0] = "Changed"; model->SaveRecordData(); }, true},
      {"an edited note", [&] { view.Values.Notes = "{b}note"; model->SaveRecordData(); }, true},
      {"a new record", [&] { model->AddNewRecord(); }, true},
      {"a cut record", [&] { prompter.Answers.push_back(TPromptAnswer::Yes); model->CutRecord(); }, true},
      {"a record put on the list", [&] { model->SearchList().Add("1"); }, true},
      {"the list cleared", [&] { search->ClearList(); }, true},
      {"another display column", [&] { displayColumns[2] = 2; }, true},
      {"a renamed label", [&] { state.FieldNames[0] = "Land"; }, true},
  };
  // The actions run in order on one model, each starting where the last left off.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TSearch::TListBasis before = search->ListBasis();
    c.act();
    EXPECT_EQ(!(search->ListBasis() == before), c.moves);
  }
  // The edited field of a listed record shows once the list is made again.
  model->SearchList().Add("2");
  ASSERT_TRUE(model->GoToRecord("2"));
  // The edit only reaches the view; SaveRecordData stores it and moves the basis.
  view.Values.Fields[0] = "Edited";
  const TSearch::TListBasis before = search->ListBasis();
  model->SaveRecordData();
  EXPECT_FALSE(search->ListBasis() == before);
  // The grid made again shows the new value in the Country column.
  const TGridModel grid = search->SearchListGrid();
  ASSERT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Cell(0, 1), "2");
  EXPECT_EQ(grid.Cell(2, 1), "Edited");
}

}  // namespace
