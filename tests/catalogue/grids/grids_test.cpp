/*
 * Checks the record-grid helpers on TGridModel, where row 0 is the header and the last row is
 * always an empty one. It covers numeric text reduction and sums, line add, edit, remove and move,
 * cell kinds read from data-type strings, and notes split on tabs. It also covers the grid
 * functions that update record fields, TGridCommands with its prompter, row editor and save
 * callback, TRowEditor cell pickers, stored-grid loading in TRecordGrids, and TGridFinder
 * searches.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/grids/GridFind.h"
#include "catalogue/grids/GridFunctions.h"
#include "catalogue/grids/RecordGrid.h"
#include "catalogue/grids/RecordGrids.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"

namespace {

using namespace cataloguetest;

// A record grid with the given header and lines (an empty row below).
TGridModel MakeGrid(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& lines) {
  // One column per header entry and lines + 2 rows: the header, the lines from row 1, then the
  // empty row. SetCell and Cell take the column first.
  TGridModel g(static_cast<int32_t>(header.size()), static_cast<int32_t>(lines.size()) + 2);
  for (size_t c = 0; c < header.size(); ++c) g.SetCell(static_cast<int32_t>(c), 0, header[c]);
  for (size_t r = 0; r < lines.size(); ++r)
    for (size_t c = 0; c < lines[r].size(); ++c) g.SetCell(static_cast<int32_t>(c), static_cast<int32_t>(r) + 1, lines[r][c]);
  return g;
}

TEST(NumericTexts, ReduceAddAndSum) {
  struct Case {
    const char* text;
    const char* numeric;
  } cases[] = {{"$1,234.50", "1234.50"}, {"a1.2.3", "12.3"}, {"no digits", "0"}, {"", "0"}, {"-5 pcs", "-5"}, {"1-2", "1-2"}};
  for (const auto& c : cases) EXPECT_EQ(NumericText(c.text), c.numeric) << c.text;

  // With true the sum is a whole number; one-digit results come back with a leading space (" 5", "
  // 4"), while "17" and "-8" do not. With false it has two decimals.
  EXPECT_EQ(AddNumericTexts("12 pcs", "5", true), "17");
  EXPECT_EQ(AddNumericTexts("12 pcs", "-20", true), "-8");
  EXPECT_EQ(AddNumericTexts("3", "2", true), " 5");
  EXPECT_EQ(AddNumericTexts("1.5", "$2.25", false), "3.75");
  // A reduced text that is not a number counts as 0.
  EXPECT_EQ(AddNumericTexts("1-2", "4", true), " 4");
  // Empty and non-numeric lines count as 0; the total always has two decimals, "0.00" for no
  // lines.
  EXPECT_EQ(SumNumericLines({"10", "2.5", "", "x"}), "12.50");
  EXPECT_EQ(SumNumericLines({}), "0.00");
}

TEST(RecordGridRows, AddEditRemoveAndMoveAtBothEnds) {
  TGridModel g = MakeGrid({"Line ID", "Name", "Price"}, {});
  ASSERT_EQ(RecordGridLineCount(g), 0);
  // The new line goes above the empty row, its Line ID column gets the next ID "1", and the given
  // values fill the columns from 1 on.
  EXPECT_EQ(AddGridLine(g, {"a", "1"}), 1);
  EXPECT_EQ(g.RowCount(), 3);
  EXPECT_EQ(g.Cell(0, 1), "1");
  EXPECT_EQ(g.Cell(1, 2), "");
  AddGridLine(g, {"b", "2"});
  AddGridLine(g, {"c", "3"});
  ASSERT_EQ(RecordGridLineCount(g), 3);

  // Row 1 cannot rise past the header, and row 3, the last line, cannot sink into the empty row.
  EXPECT_FALSE(MoveGridLineUp(g, 1));
  EXPECT_FALSE(MoveGridLineDown(g, 3));
  EXPECT_FALSE(MoveGridLineDown(g, 4));  // the empty row never moves
  EXPECT_TRUE(MoveGridLineDown(g, 1));
  EXPECT_EQ(g.Cell(1, 1), "b");
  EXPECT_EQ(g.Cell(1, 2), "a");
  // Rows now hold b, a, c; moving row 3 up gives b, c, a.
  EXPECT_TRUE(MoveGridLineUp(g, 3));
  EXPECT_EQ(g.Cell(1, 2), "c");

  // Edit of the empty last row adds; removing it or the header is refused.
  EXPECT_EQ(EditGridLine(g, 4, {"d", "4"}), 4);
  EXPECT_EQ(g.RowCount(), 6);
  EXPECT_FALSE(RemoveGridLine(g, 5));
  EXPECT_FALSE(RemoveGridLine(g, 0));
  EXPECT_TRUE(RemoveGridLine(g, 1));
  EXPECT_EQ(g.RowCount(), 5);
  // Removing "b" shifts "c" to row 1 and leaves row 4 as the empty row.
  EXPECT_EQ(g.Cell(1, 1), "c");
  EXPECT_EQ(g.Cell(1, 4), "");
}

TEST(RecordGridRows, NextLineIDSkipsNonNumbers) {
  TGridModel g = MakeGrid({"Line ID", "Name"}, {{"1"}, {"2"}, {"7"}, {"x"}});
  // One past the largest numeric Line ID, 7 + 1; "x" is skipped, and a grid with no lines starts
  // at 1.
  EXPECT_EQ(NextLineID(g), 8);
  EXPECT_EQ(NextLineID(MakeGrid({"Line ID"}, {})), 1);
}

TEST(CellKinds, DataTypesAndMenuChoices) {
  // The whole type string is compared without regard to case, so "date of sale" is plain text;
  // "menu=" is a prefix in any case.
  EXPECT_EQ(CellKindOf("Date"), TCellKind::Date);
  EXPECT_EQ(CellKindOf("date of sale"), TCellKind::Text);
  EXPECT_EQ(CellKindOf("MENU=(a,b)"), TCellKind::Menu);
  EXPECT_EQ(CellKindOf("multi-line"), TCellKind::MultiLine);
  EXPECT_EQ(MenuChoices("menu=(Mint,Used,Fine)"), (std::vector<std::string>{"Mint", "Used", "Fine"}));
  // Choices are split on commas with no trimming, so " b" keeps its space, and an empty list gives
  // no choices.
  EXPECT_EQ(MenuChoices("menu=(a, b)"), (std::vector<std::string>{"a", " b"}));
  EXPECT_TRUE(MenuChoices("menu=").empty());
}

TEST(NotesEditor, LinesAndStoredText) {
  // Lines are split on tabs or \r\n with no empty last line; NotesText writes a tab after every
  // line.
  EXPECT_EQ(NotesLines("one\ttwo\tthree\t"), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(NotesLines("a\r\nb"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(NotesText({"one", "two", "three"}), "one\ttwo\tthree\t");
  EXPECT_TRUE(NotesLines("").empty());
}

struct FunctionsFixture {
  TGridConfig config;
  std::array<std::string, 26> labels;
  std::array<std::string, 26> fields;
  FunctionsFixture() {
    config.ColCount = 2;
    labels[20] = "Cost";
    labels[21] = "Count";
    // Labels are matched without regard to case. The updates below go to field 23 for "COST"
    // because the match at index 22 wins over "Cost" at 20, and to field 22 for "Count" at index
    // 21.
    labels[22] = "cost";  // matches too, and the last match wins
  }
};

TEST(GridFunctions, OverZeroOneAndSeveralLines) {
  FunctionsFixture f;
  // Column entries are name, data type, UpdateField and UpdateType; "line total" writes the line
  // count and "Total" the sum of the column.
  f.config.Columns[0] = {"Name", "", "count", "line total"};
  f.config.Columns[1] = {"Price 2", "", "COST", "Total"};
  TGridModel none = MakeGrid({"Line ID", "Name", "Price 2"}, {});
  TGridModel one = MakeGrid({"Line ID", "Name", "Price 2"}, {{"1", "a", "10"}});
  TGridModel three = MakeGrid({"Line ID", "Name", "Price 2"}, {{"1", "a", "10"}, {"2", "b", "2.5"}, {"3", "c", ""}});
  using U = std::vector<TFieldUpdate>;
  // With no lines the count is "0" and the sum "0.00"; three lines give 10 + 2.5 + empty = 12.50.
  EXPECT_EQ(RunGridFunctions(none, f.config, f.labels, f.fields, TGridChange::Remove), (U{{22, "0"}, {23, "0.00"}}));
  EXPECT_EQ(RunGridFunctions(one, f.config, f.labels, f.fields, TGridChange::Add), (U{{22, "1"}, {23, "10.00"}}));
  // The header's digit adds nothing.
  EXPECT_EQ(RunGridFunctions(three, f.config, f.labels, f.fields, TGridChange::Edit), (U{{22, "3"}, {23, "12.50"}}));
}

TEST(GridFunctions, CopyAndAdd) {
  FunctionsFixture f;
  f.config.Columns[0] = {"Name", "", "Count", "Copy"};
  f.config.Columns[1] = {"Price", "", "Cost", "ADD"};
  f.fields[22] = "5";
  TGridModel none = MakeGrid({"Line ID", "Name", "Price"}, {});
  TGridModel two = MakeGrid({"Line ID", "Name", "Price"}, {{"1", "a", "10"}, {"2", "b", "2.5"}});
  using U = std::vector<TFieldUpdate>;
  // "Copy" writes the last line's value, "" when there are none. "ADD" adds the last line's price
  // to the field only on Add: 5 + 2.5 = 7.50.
  EXPECT_EQ(RunGridFunctions(none, f.config, f.labels, f.fields, TGridChange::Add), (U{{22, ""}}));
  EXPECT_EQ(RunGridFunctions(two, f.config, f.labels, f.fields, TGridChange::Add), (U{{22, "b"}, {23, "7.50"}}));
  EXPECT_EQ(RunGridFunctions(two, f.config, f.labels, f.fields, TGridChange::Edit), (U{{22, "b"}}));
  EXPECT_EQ(RunGridFunctions(two, f.config, f.labels, f.fields, TGridChange::Remove), (U{{22, "b"}}));
  // "copy" in lower case and an unknown target are no function.
  f.config.Columns[0].UpdateType = "copy";
  f.config.Columns[1].UpdateField = "Nowhere";
  EXPECT_TRUE(RunGridFunctions(two, f.config, f.labels, f.fields, TGridChange::Add).empty());
}

// "." is the decimal point: a comma beside a digit must group thousands, or
// the text is no number (NumericText alone would read "12,50" as 1250).
TEST(NumericTexts, ACommaThatDoesNotGroupThousandsIsNoNumber) {
  struct Case {
    const char* text;
    bool stray;
  } cases[] = {{"12,50", true},    {"1.234,50", true},  {",5", true},        {"1,2345", true},
               {"1.234,567", true}, {"10, 20", true},   {"1,234,5", true},   {"1,234.50", false},
               {"$1,000,000", false}, {"1,234", false}, {"Mint, fine", false}, {"12.50", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(HasStrayComma(c.text), c.stray) << c.text;
    EXPECT_EQ(NumericValue(c.text).has_value(), !c.stray) << c.text;
  }
  // Totals leave such a text out; "add" leaves its field as it is.
  EXPECT_EQ(SumNumericLines({"10", "12,50", "1,000"}), "1010.00");
  FunctionsFixture f;
  f.config.Columns[1] = {"Price", "", "Cost", "add"};
  f.fields[22] = "5";
  TGridModel misread = MakeGrid({"Line ID", "Name", "Price"}, {{"1", "a", "12,50"}});
  // A stray comma in the line value ("12,50") or in the field value ("5,5") stops the add, so no
  // update is made.
  EXPECT_TRUE(RunGridFunctions(misread, f.config, f.labels, f.fields, TGridChange::Add).empty());
  f.fields[22] = "5,5";
  TGridModel plain = MakeGrid({"Line ID", "Name", "Price"}, {{"1", "a", "12.50"}});
  EXPECT_TRUE(RunGridFunctions(plain, f.config, f.labels, f.fields, TGridChange::Add).empty());
}

class FakeRowEditor : public IRowEditorPort {
 public:
  // Records each label and shown value, writes Values in order, and returns Ok as the confirm or
  // cancel answer.
  bool RunRowEditor(TRowEditor& editor) override {
    Labels.clear();
    Shown.clear();
    for (size_t i = 0; i < editor.Count(); ++i) {
      Labels.push_back(editor.Label(i));
      Shown.push_back(editor.Value(i));
      if (i < Values.size()) editor.SetValue(i, Values[i]);
    }
    return Ok;
  }
  std::vector<std::string> Values, Labels, Shown;
  bool Ok = true;
};

struct CommandsFixture {
  TTemplateState state;
  FakeFieldHost host;
  FakePrompter prompter;
  FakeRowEditor rows;
  int saves = 0;
  std::unique_ptr<TRecordGrids> grids;
  std::unique_ptr<TGridCommands> commands;
  CommandsFixture() {
    state.Grids[0].ColCount = 2;
    state.Grids[0].Columns[0] = {"Item", "", "", ""};
    // Price's "add" function targets the field named "Sum", which the host holds at index 25;
    // saves counts calls of the save callback.
    state.Grids[0].Columns[1] = {"Price", "", "Sum", "add"};
    state.FieldNames[25] = "Sum";
    grids = std::make_unique<TRecordGrids>(state);
    TGridCommandPorts ports;
    ports.Prompter = &prompter;
    ports.RowEditor = &rows;
    commands = std::make_unique<TGridCommands>(*grids, 0, state, host, ports, [this] { ++saves; });
  }
  TGridModel& grid() { return grids->Grid(0); }
};

TEST(GridCommands, AddEditRemoveWithFunctionsAndSave) {
  CommandsFixture f;
  f.rows.Values = {"pen", "2"};
  // Add returns the new line's row; Sum goes 0 + 2 = 2.00, then + 3 = 5.00.
  EXPECT_EQ(f.commands->Add(1), 1);
  EXPECT_EQ(f.rows.Labels, (std::vector<std::string>{"Item", "Price"}));
  EXPECT_EQ(f.grid().RowCount(), 3);
  EXPECT_EQ(f.host.Fields[25], "2.00");
  f.rows.Values = {"ink", "3"};
  EXPECT_EQ(f.commands->Add(1), 2);
  EXPECT_EQ(f.host.Fields[25], "5.00");
  // Edit shows the row and adds nothing to the field.
  f.rows.Values = {"ink", "4"};
  EXPECT_EQ(f.commands->Edit(2), 2);
  EXPECT_EQ(f.rows.Shown, (std::vector<std::string>{"ink", "3"}));
  EXPECT_EQ(f.host.Fields[25], "5.00");
  EXPECT_EQ(f.grid().Cell(2, 2), "4");
  // Edit on the empty row adds a line (and runs "add").
  f.rows.Values = {"nib", "1"};
  // Editing the empty row 3 adds a line with Line ID "3" and runs add, giving 5 + 1 = 6.00. The
  // four changes so far each saved once.
  EXPECT_EQ(f.commands->Edit(3), 3);
  EXPECT_EQ(f.grid().RowCount(), 5);
  EXPECT_EQ(f.grid().Cell(0, 3), "3");
  EXPECT_EQ(f.host.Fields[25], "6.00");
  EXPECT_EQ(f.saves, 4);

  // Cancel changes nothing; the header row is no target.
  f.rows.Ok = false;
  // A cancelled editor changes nothing and does not save.
  f.commands->Add(1);
  f.rows.Ok = true;
  f.commands->Add(0);
  EXPECT_EQ(f.grid().RowCount(), 5);
  EXPECT_EQ(f.saves, 4);

  // Remove asks; No keeps the line, the empty row is refused without asking.
  f.prompter.Answers = {TPromptAnswer::No, TPromptAnswer::Yes};
  f.commands->Remove(1);
  EXPECT_EQ(f.grid().RowCount(), 5);
  f.commands->Remove(4);
  EXPECT_EQ(f.prompter.Shown.size(), 1u);
  f.commands->Remove(1);
  EXPECT_EQ(f.grid().RowCount(), 4);
  EXPECT_EQ(f.grid().Cell(1, 1), "ink");
  EXPECT_EQ(f.host.Fields[25], "6.00");
  EXPECT_EQ(f.saves, 5);
}

TEST(GridCommands, RemoveOnTwoRowsAsksNothingAndMovesSave) {
  CommandsFixture f;
  // With only the header and the empty row there is no line to remove and no question.
  f.commands->Remove(1);
  EXPECT_TRUE(f.prompter.Shown.empty());
  f.rows.Values = {"a", "1"};
  f.commands->Add(1);
  f.rows.Values = {"b", "1"};
  f.commands->Add(1);
  // Refused moves return the row unchanged and do not save, so saves is the two Adds plus one
  // move.
  EXPECT_EQ(f.commands->MoveUp(1), 1);
  EXPECT_EQ(f.commands->MoveDown(1), 2);
  EXPECT_EQ(f.commands->MoveDown(2), 2);
  EXPECT_EQ(f.grid().Cell(1, 2), "a");
  EXPECT_EQ(f.saves, 3);
}

TEST(RowEditor, DateMenuAndMultiLineCells) {
  TGridConfig config;
  config.ColCount = 3;
  config.Columns[0] = {"When", "date", "", ""};
  config.Columns[1] = {"Grade", "menu=(Mint,Used,Fine)", "", ""};
  config.Columns[2] = {"Notes", "multi-line", "", ""};
  TGridModel grid = MakeGridLayout(config);
  FakeMenus menus;
  FakeDates dates;
  FakeClock clock;
  struct Notes : INotesEditor {
    std::optional<std::vector<std::string>> EditNotes(const std::string& caption, const std::vector<std::string>& lines) override {
      Caption = caption;
      Lines = lines;
      return std::vector<std::string>{"x", "y", "z"};
    }
    std::string Caption;
    std::vector<std::string> Lines;
  } notes;
  TRowEditor editor(grid, config, -1, {&menus, &dates, &clock, &notes});
  // One editable value per configured column.
  ASSERT_EQ(editor.Count(), 3u);

  dates.Answer = TCalendarDate{2024, 2, 9};
  // A date cell shows a menu first: choice 0 opens the calendar, which starts from the FakeClock
  // date while the cell is empty; the date is written as year/month/day with zero-padded parts.
  menus.Answers = {std::vector<size_t>{0}};
  EXPECT_TRUE(editor.ClickValue(0));
  EXPECT_EQ(editor.Value(0), "2024/02/09");
  EXPECT_EQ(dates.Starts.back(), (TCalendarDate{2026, 3, 4}));
  // A cancelled calendar writes nothing; Clear Date empties.
  dates.Answer.reset();
  menus.Answers = {std::vector<size_t>{0}};
  EXPECT_FALSE(editor.ClickValue(0));
  EXPECT_EQ(editor.Value(0), "2024/02/09");
  menus.Answers = {std::vector<size_t>{1}};
  EXPECT_TRUE(editor.ClickValue(0));
  EXPECT_EQ(editor.Value(0), "");

  // The menu cell offers all three choices, and index 2 writes "Fine".
  menus.Answers = {std::vector<size_t>{2}};
  EXPECT_TRUE(editor.ClickValue(1));
  EXPECT_EQ(editor.Value(1), "Fine");
  EXPECT_EQ(menus.Shown.back().size(), 3u);

  // The stored tab text is split into lines for the notes editor, captioned with the column name,
  // and the returned lines are joined back with tabs.
  editor.SetValue(2, "a\tb\t");
  EXPECT_TRUE(editor.ClickValue(2));
  EXPECT_EQ(notes.Caption, "Notes");
  EXPECT_EQ(notes.Lines, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(editor.Value(2), "x\ty\tz\t");
}

TEST(RecordGridsPart, DamagedStreamGivesLayoutAndHeaderComesFromTemplate) {
  TTemplateState state;
  state.Grids[0].ColCount = 1;
  state.Grids[0].Columns[0].Name = "Now";
  TRecordGrids grids(state);
  // The stream is "columns,rows", then one "column,row,text" per cell. Header cells come from the
  // template ("Now", not "Old"), while stored line cells are kept.
  grids.LoadGrid(0, "2,3\r\n0,0,Line ID\r\n1,0,Old\r\n1,1,kept\r\n");
  EXPECT_EQ(grids.Grid(0).Cell(1, 0), "Now");
  EXPECT_EQ(grids.Grid(0).Cell(1, 1), "kept");
  // An unreadable size line gives the empty layout of header plus empty row.
  grids.LoadGrid(0, "x,y\r\n");
  EXPECT_EQ(grids.Grid(0).RowCount(), 2);
  EXPECT_EQ(grids.Grid(0).Cell(1, 1), "");
}

// A stored grid this program cannot read (damaged, or of a form it does not
// know) shows the empty layout but stays in the record until the grid is
// changed: saving the record must not empty it.
TEST(RecordGridsPart, UnreadStreamIsKeptUntilTheGridChanges) {
  TTemplateState state;
  state.Grids[0].ColCount = 1;
  state.Grids[0].Columns[0].Name = "Now";
  TRecordGrids grids(state);
  // None of these three loads, yet CopyTo writes each back into Grid1 unchanged until a cell is
  // set. Grid2 is saved from its own grid, and a later readable load clears the keep-as-stored
  // state before the next pass.
  for (const std::string stored : {"x,y\r\n0,0,Line ID\r\n", "2000000,1\r\n", "2000,2000\r\n1,1,many\r\n"}) {
    SCOPED_TRACE(stored);
    grids.LoadGrid(0, stored);
    EXPECT_EQ(grids.Grid(0).Cell(1, 0), "Now");
    TDataRecord saved;
    grids.CopyTo(saved);
    EXPECT_EQ(saved.Grid1, stored);
    EXPECT_EQ(saved.Grid2, grids.Grid(1).SaveToText());
    grids.Grid(0).SetCell(1, 1, "typed");
    grids.CopyTo(saved);
    EXPECT_EQ(saved.Grid1, grids.Grid(0).SaveToText());
    // A grid that loads is saved as it shows.
    grids.LoadGrid(0, "2,2\r\n0,0,Line ID\r\n1,1,read\r\n");
    grids.CopyTo(saved);
    EXPECT_EQ(saved.Grid1, grids.Grid(0).SaveToText());
  }
}

TEST(GridFind, DownUpWrapCaseWholeWordAndEmpty) {
  TGridModel g = MakeGrid({"Line ID", "Wood", "Note"}, {{"1", "Oak", "pine"}, {"2", "birch", "OAK table"}, {"3", "oak", ""}});
  TGridFindOptions down;
  TGridFinder finder(g, {0, 0});
  // The finder keeps its position between calls and goes across a row before moving down: "Oak",
  // then "OAK table", then "oak"; with default options it does not wrap, so the fourth search
  // finds nothing.
  EXPECT_EQ(finder.FindNext("oak", down), (TGridCellPos{1, 1}));
  EXPECT_EQ(finder.FindNext("oak", down), (TGridCellPos{2, 2}));
  EXPECT_EQ(finder.FindNext("oak", down), (TGridCellPos{1, 3}));
  EXPECT_FALSE(finder.FindNext("oak", down));

  TGridFindOptions exact{true, true, true};
  TGridFinder whole(g, {0, 0});
  // With all three options set, only the lower-case "oak" at (1, 3) matches.
  EXPECT_EQ(whole.FindNext("oak", exact), (TGridCellPos{1, 3}));

  TGridFindOptions up{false, false, false};
  TGridFinder fromTop(g, {0, 0});
  EXPECT_FALSE(fromTop.FindNext("wood", up));  // only cell (0,0) is tested
  TGridFinder fromEnd(g, {2, 3});
  // Upward from (2, 3) the hits come in reverse: (1, 3), then (2, 2).
  EXPECT_EQ(fromEnd.FindNext("oak", up), (TGridCellPos{1, 3}));
  EXPECT_EQ(fromEnd.FindNext("oak", up), (TGridCellPos{2, 2}));

  TGridFinder empty(g, {0, 0});
  EXPECT_FALSE(empty.FindNext("", down));
  // An empty search finds nothing with the default options, but with {true, false, true} it
  // matches the empty Note cell at (2, 3).
  EXPECT_EQ(TGridFinder(g, {0, 0}).FindNext("", TGridFindOptions{true, false, true}), (TGridCellPos{2, 3}));
}

}  // namespace
