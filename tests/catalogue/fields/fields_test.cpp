/*
 * Tests the field helpers and TFieldController against fakes. It covers how a field's type word
 * picks an editor and decides typed input, and how tab-indented choice streams become trees whose
 * values are joined with " : ". It also covers how relational values carry an ID, and how
 * ProcessField and CustomizeLabel turn menu, calendar, pick-list and editor answers into writes on
 * FakeFieldHost. Each controller test builds a FieldFixture, queues one menu answer per
 * ProcessField call, then calls it. Field numbers given to the controller are one above the index
 * into FieldTypes and host.Fields, so field 5 is slot 4.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/fields/Fields.h"
#include "tests/catalogue/support/FakeFieldPorts.h"
#include "tests/catalogue/support/FakePorts.h"

namespace {

using namespace cataloguetest;

// Type words match without case ("Purchase DATE" gives Date) and by whole words: "drop down" gives
// DropDown but "dropdown" gives None. "date relational" gives Date, so the date word wins when
// both appear. Typed input is allowed for the empty type and for the text, "numeric date" and
// money cases, and refused for the other editors and for an unknown word such as "odd".
TEST(FieldTypes, TypeWordsAndTypedInput) {
  struct Case {
    const char* type;
    TFieldEditor editor;
    bool typedIn;
  } cases[] = {
      {"", TFieldEditor::None, true},
      {"Text", TFieldEditor::None, true},
      {"Purchase DATE", TFieldEditor::Date, false},
      {"numeric date", TFieldEditor::Date, true},
      {"Relational", TFieldEditor::Relational, false},
      {"drop down", TFieldEditor::DropDown, false},
      {"dropdown", TFieldEditor::None, false},
      {"barcode", TFieldEditor::Barcode, false},
      {"quantity", TFieldEditor::Quantity, false},
      {"money", TFieldEditor::None, true},
      {"date relational", TFieldEditor::Date, false},
      {"odd", TFieldEditor::None, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FieldEditorOf(c.type), c.editor) << c.type;
    EXPECT_EQ(IsTypedInType(c.type), c.typedIn) << c.type;
  }
}

// Slots 0 to 19 are columns field_1 to field_20 and later slots are other_N: slot 19 is field_20,
// slot 25 is other_6, and field number 21 is other_1. FindFields matches "date" without case and
// also inside "sale date".
TEST(FieldTypes, FindFieldsAndColumnNames) {
  TTemplateState state;
  state.FieldTypes[2] = "Date";
  state.FieldTypes[19] = "sale date";
  state.FieldTypes[25] = "DATE";
  EXPECT_EQ(FindFields(state, "date"), (std::vector<std::string>{"field_3", "field_20", "other_6"}));
  EXPECT_EQ(FieldColumnName(21), "other_1");
}

TEST(ChoiceTree, LevelsAndDropDownValue) {
  // Each leading tab or space adds one level, and the empty line is skipped. "\t\t\tDeep" has no
  // parent at its depth and still becomes a direct child of Asia. France ends with three children:
  // Paris, Lyon and Germany.
  const std::string stream = "Europe\r\n\tFrance\r\n\t\tParis\r\n\t\tLyon\r\n \tGermany\r\n\r\nAsia\r\n\t\t\tDeep\r\n";
  std::vector<TChoiceNode> tree = ParseChoiceTree(stream);
  ASSERT_EQ(tree.size(), 2u);
  ASSERT_EQ(tree[0].Children.size(), 1u);  // "\t\tParis" and " \tGermany" are both two deep
  EXPECT_EQ(tree[0].Children[0].Children.size(), 3u);
  EXPECT_EQ(tree[1].Children[0].Text, "Deep");
  // The index path walks down from the roots, and the texts are joined from the leaf upward. For
  // example {0,0,0} walks Europe, France, Paris and gives "Paris : France : Europe". An index past
  // the children, as in {0,5}, gives an empty string.
  EXPECT_EQ(DropDownValue(tree, {0, 0, 0}), "Paris : France : Europe");
  EXPECT_EQ(DropDownValue(tree, {1}), "Asia");
  EXPECT_EQ(DropDownValue(tree, {0, 5}), "");
  // ChoiceTreeStream turns LF line ends into CR LF and ends the last line with one.
  EXPECT_EQ(ChoiceTreeStream("a\n\tb"), "a\r\n\tb\r\n");
}

// RelatedID takes the text after the last " : ". A name that itself holds the separator still
// yields only the final ID, and a value with no separator yields an empty ID.
TEST(RelationalValue, IdAfterTheLastSeparator) {
  EXPECT_EQ(RelationalValue("Penny", "12"), "Penny : 12");
  EXPECT_EQ(RelatedID("Penny : 12"), "12");
  EXPECT_EQ(RelatedID("Ratio 1 : 2 : 345"), "345");
  EXPECT_EQ(RelatedID("no id"), "");
  // A long name gives way to the ID, which "View" reads back whole.
  std::string name;
  // The name is 40 copies of a two-byte UTF-8 character, 80 bytes in all. RelationalValue keeps
  // its first 72 bytes (36 whole characters), so the result is 72 + 8 = 80 bytes and the ID
  // survives intact.
  for (int i = 0; i < 40; ++i) name += "\xC3\xA9";
  const std::string value = RelationalValue(name, "12345");
  EXPECT_EQ(value, name.substr(0, 72) + " : 12345");
  EXPECT_EQ(RelatedID(value), "12345");
}

// Each method returns whatever answer the test stored, and an empty optional acts as a cancelled
// dialog. EditLabel and EditChoices also record what they were shown, so tests can check the
// editor's starting content.
class FakeEditors : public IFieldEditors {
 public:
  std::optional<TQuantityEntry> EditQuantity() override { return Quantity; }
  std::optional<TLabelEntry> EditLabel(const TLabelEntry& current) override {
    LabelShown = current;
    return Label;
  }
  std::optional<std::string> EditChoices(const std::string& text) override {
    ChoicesShown = text;
    return Choices;
  }
  std::optional<std::string> EditBarcode(const std::string&) override { return Barcode; }
  std::optional<TQuantityEntry> Quantity;
  std::optional<TLabelEntry> Label, LabelShown;
  std::optional<std::string> Choices, ChoicesShown, Barcode;
};

// Members are constructed in declaration order, so every fake exists before controller takes
// references and pointers to them.
struct FieldFixture {
  TTemplateState state;
  FakeFieldHost host;
  FakeMenus menus;
  FakeDates dates;
  FakeClock clock;
  FakePickList picks;
  FakePrompter prompter;
  FakeEditors editors;
  TFieldController controller{state, host, {&prompter, &menus, &dates, &picks, &clock, &editors}};
};

// Menu answer {0} opens the calendar and writes its date as year/month/day with a zero-padded
// month and day. The same answer with no calendar result leaves the field as it was, and {1}
// clears it.
TEST(ProcessField, DateMenu) {
  FieldFixture f;
  f.state.FieldTypes[4] = "date";
  f.host.Fields[4] = "old";
  f.dates.Answer = TCalendarDate{2025, 12, 1};
  f.menus.Answers = {std::vector<size_t>{0}, std::vector<size_t>{0}, std::vector<size_t>{1}};
  f.controller.ProcessField(5);
  EXPECT_EQ(f.host.Fields[4], "2025/12/01");
  f.dates.Answer.reset();
  f.controller.ProcessField(5);  // cancelled calendar
  EXPECT_EQ(f.host.Fields[4], "2025/12/01");
  f.controller.ProcessField(5);
  EXPECT_EQ(f.host.Fields[4], "");
  // Field 5, typed "date", is read-only, while field 6, left without a type, is not.
  EXPECT_TRUE(f.controller.FieldReadOnly(5));
  EXPECT_FALSE(f.controller.FieldReadOnly(6));
}

// A drop-down menu lists, in order, an add-category item built from the upper-cased field name, a
// clear item, and then the choice tree as nested sub-menus. Categories are Pickable, so path {2,0}
// stops at France and writes "France : Europe", and {2,0,0} reaches Paris.
TEST(ProcessField, DropDownOnEveryFieldAndItsEditor) {
  FieldFixture f;
  f.state.FieldTypes[25] = "Drop Down";
  f.state.FieldNames[25] = "Region";
  f.state.ChoiceTrees[25] = "Europe\r\n\tFrance\r\n\t\tParis\r\n";
  std::vector<TMenuItem> menu = f.controller.MakeMenu(26);
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu[0].Caption, "ADD NEW REGION CATEGORY");
  EXPECT_EQ(menu[1].Caption, "CLEAR FIELD");
  EXPECT_EQ(menu[2].Items[0].Items[0].Caption, "Paris");
  // Categories are values too: their sub-menus offer them.
  EXPECT_TRUE(menu[2].Pickable);
  EXPECT_TRUE(menu[2].Items[0].Pickable);

  f.menus.Answers = {std::vector<size_t>{2, 0},    std::vector<size_t>{2, 0, 0}, std::vector<size_t>{1},
                     std::vector<size_t>{0}};
  f.controller.ProcessField(26);
  EXPECT_EQ(f.host.Fields[25], "France : Europe");
  f.controller.ProcessField(26);
  EXPECT_EQ(f.host.Fields[25], "Paris : France : Europe");
  f.controller.ProcessField(26);
  EXPECT_EQ(f.host.Fields[25], "");
  // The add-category item opens EditChoices with the stored stream and saves the answer in its CR
  // LF form. It writes no field value, so Sets still counts only the two picks and the clear.
  f.editors.Choices = "Asia\n\tJapan";
  f.controller.ProcessField(26);
  EXPECT_EQ(f.editors.ChoicesShown, "Europe\r\n\tFrance\r\n\t\tParis\r\n");
  EXPECT_EQ(f.state.ChoiceTrees[25], "Asia\r\n\tJapan\r\n");
  // A dismissed menu changes nothing.
  f.controller.ProcessField(26);
  EXPECT_EQ(f.host.Sets.size(), 3u);
}

// Path {1,0} opens a pick list over host.AllEntries, and pick index 1 writes the second entry
// whole. {2} views the related entry by its ID alone ("4"). {1,1} asks for the other pick list,
// which offers no entries here and, cancelled, writes nothing. {0} clears the field.
TEST(ProcessField, RelationMenu) {
  FieldFixture f;
  f.state.FieldTypes[0] = "relational";
  f.host.AllEntries = {"Penny : 3", "Dime: x : 4"};
  f.host.Fields[0] = "x";
  f.menus.Answers = {std::vector<size_t>{1, 0}, std::vector<size_t>{2}, std::vector<size_t>{1, 1}, std::vector<size_t>{0}};
  f.picks.Answer = 1;
  f.controller.ProcessField(1);
  EXPECT_EQ(f.picks.Requests[0].Caption, "From Entire Database");
  EXPECT_EQ(f.picks.Requests[0].OkCaption, "Select");
  EXPECT_EQ(f.host.Fields[0], "Dime: x : 4");
  f.controller.ProcessField(1);
  EXPECT_EQ(f.host.Viewed, (std::vector<std::string>{"4"}));
  // An empty search list offers no entry and a cancelled pick writes nothing.
  f.picks.Answer.reset();
  f.controller.ProcessField(1);
  EXPECT_TRUE(f.picks.Requests[1].Entries.empty());
  EXPECT_EQ(f.host.Fields[0], "Dime: x : 4");
  f.controller.ProcessField(1);
  EXPECT_EQ(f.host.Fields[0], "");
}

// Menu answer {3} opens the diagram with every field whose type word is relational in any case:
// the first twelve and field 26, passed by field number. The diagram's answer "ID17" is viewed as
// "17", and no prompt is shown.
TEST(ProcessField, DiagramTakesEveryRelationalField) {
  FieldFixture f;
  for (int i = 0; i < 12; ++i) f.state.FieldTypes[i] = "relational";
  f.state.FieldTypes[25] = "Relational";
  f.host.DiagramAnswer = "ID17";
  f.menus.Answers = {std::vector<size_t>{3}};
  f.controller.ProcessField(1);
  EXPECT_EQ(f.host.DiagramFields.size(), 13u);
  EXPECT_EQ(f.host.DiagramFields.back(), 26);
  EXPECT_TRUE(f.prompter.Shown.empty());
  EXPECT_EQ(f.host.Viewed, (std::vector<std::string>{"17"}));
}

// The editor's amount is added to the number that starts the field, or subtracted when its flag is
// set. For example, "12 pcs" with 5 becomes "17", and with 20 subtracted becomes "-8". An amount
// that is not a number, or zero, leaves the field untouched.
TEST(ProcessField, QuantityAndBarcode) {
  FieldFixture f;
  f.state.FieldTypes[1] = "quantity";
  f.state.FieldTypes[2] = "barcode";
  struct Case {
    const char* start;
    TQuantityEntry entry;
    const char* result;
  } cases[] = {{"12 pcs", {"5", false}, "17"}, {"12 pcs", {"20", true}, "-8"}, {"3", {"2", false}, " 5"},
               {"3", {"abc", false}, "3"},    {"3", {"0", false}, "3"}};
  for (const auto& c : cases) {
    f.host.Fields[1] = c.start;
    f.editors.Quantity = c.entry;
    f.controller.ProcessField(2);
    EXPECT_EQ(f.host.Fields[1], c.result) << c.start << " " << c.entry.Amount;
  }
  // A scanned barcode equal to the current value writes nothing, and a different one replaces it.
  f.host.Sets.clear();
  f.host.Fields[2] = "123";
  f.editors.Barcode = "123";
  f.controller.ProcessField(3);
  EXPECT_TRUE(f.host.Sets.empty());
  f.editors.Barcode = "456";
  f.controller.ProcessField(3);
  EXPECT_EQ(f.host.Fields[2], "456");
}

// A cancelled label dialog changes neither name nor type and counts no label change. An answer
// replaces both and counts exactly one, and the dialog first sees the current name.
TEST(CustomizeLabel, NameAndTypeTakeTheEditorsAnswer) {
  FieldFixture f;
  f.state.FieldNames[3] = "Old";
  f.controller.CustomizeLabel(4);
  EXPECT_EQ(f.state.FieldNames[3], "Old");
  EXPECT_EQ(f.host.LabelChanges, 0);
  f.editors.Label = TLabelEntry{"Bought", "Date"};
  f.controller.CustomizeLabel(4);
  EXPECT_EQ(f.editors.LabelShown->Name, "Old");
  EXPECT_EQ(f.state.FieldNames[3], "Bought");
  EXPECT_EQ(f.state.FieldTypes[3], "Date");
  EXPECT_EQ(f.host.LabelChanges, 1);
}

}  // namespace
