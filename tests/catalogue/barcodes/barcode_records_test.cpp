/*
 * Tests barcode search in the record table, the duplicate check behind the barcode edit window,
 * the edit window itself, scanning with jump and inventory actions, and the inventory arithmetic.
 * The fixture builds four records through TRecordModel with a fake view, a scripted prompter and a
 * fixed random-bytes source. ScriptPrompter records every message in order and answers input boxes
 * from a queue. Fields stands in for the main window, so the tests can count the records it shows.
 */
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/barcodes/BarcodeRecords.h"
#include "catalogue/barcodes/BarcodeScan.h"
#include "catalogue/barcodes/EditBarcode.h"
#include "catalogue/config/TemplateState.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordModel.h"
#include "engine/dataset/QuandraTable.h"
#include "tests/catalogue/support/FakeRecordView.h"
#include "tests/support/TempDir.h"

namespace {

// Messages shown, and answers to input boxes from a script (nothing once it
// runs out: the box was cancelled).
class ScriptPrompter : public IPrompter {
 public:
  void Information(const std::string& text) override { Shown.push_back("info: " + text); }
  void Error(const std::string& text) override { Shown.push_back("error: " + text); }
  // Every confirmation is answered No.
  TPromptAnswer Confirm(const std::string& text, bool) override {
    Shown.push_back("confirm: " + text);
    return TPromptAnswer::No;
  }
  std::optional<std::string> InputText(const std::string& caption, const std::string&, const std::string&) override {
    Shown.push_back("input: " + caption);
    // An exhausted script answers like a cancelled box.
    if (Inputs.empty()) return std::nullopt;
    auto answer = Inputs.front();
    Inputs.pop_front();
    return answer;
  }
  std::vector<std::string> Shown;
  std::deque<std::optional<std::string>> Inputs;
};

// The main window's fields; ViewRecord as the main window does it: sort by
// record ID (the box follows), then the record.
class Fields : public IFieldHost {
 public:
  explicit Fields(cataloguetest::FakeRecordView& view) : view_(view) {}
  TRecordModel* Model = nullptr;
  int Viewed = 0;
  // Field numbers are 1-based; the view stores them from index 0.
  std::string FieldText(int n) override { return view_.Values.Fields[n - 1]; }
  void SetFieldText(int n, const std::string& text) override { view_.Values.Fields[n - 1] = text; }
  std::vector<std::string> RelatedEntries(bool) override { return {}; }
  bool ViewRecord(const std::string& id) override {
    ++Viewed;
    // Sorting by record ID before the jump is why the scan test expects SortOrder() to be 0
    // afterwards.
    Model->SetSortOrder(0);
    return Model->GoToRecord(id);
  }
  std::optional<std::string> ShowDiagram(const std::vector<int>&) override { return std::nullopt; }
  void LabelsChanged() override {}

 private:
  cataloguetest::FakeRecordView& view_;
};

// Records 1..4: field 3 and other_2 are barcode fields, field 5 the
// quantity. Record 4 shares record 2's barcode.
class BarcodeRecordsTest : public ::testing::Test {
 protected:
  BarcodeRecordsTest() {
    // Index 2 is field 3 and index 21 is other_2, since other_n is field 20+n. The two "barcode"
    // spellings differ only in case, and the scan test expects both columns.
    state.FieldNames[2] = "Code";
    state.FieldTypes[2] = "Barcode";
    state.FieldNames[21] = "Case code";
    state.FieldTypes[21] = "barcode";
    state.FieldNames[4] = "Stock";
    state.FieldTypes[4] = "quantity";
    TRecordModelPorts ports;
    ports.Prompter = &prompter;
    ports.Random = &random;
    ports.View = &view;
    // Fixed bytes 0, 1, 2, … keep anything built from random bytes the same on every run.
    ports.RandomBytes = [](uint8_t* data, size_t size) {
      for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i);
    };
    model = std::make_unique<TRecordModel>(ports);
    model->CreateNewTable(dir.path());
    // Record 1 exists after CreateNewTable, and each later AddNewRecord starts a new record.
    // Record 3's stock "abc" is not a number.
    const char* codes[] = {"111", "222", "333", "222"};
    const char* stock[] = {"5", "0", "abc", "7"};
    for (int i = 0; i < 4; ++i) {
      if (i > 0) model->AddNewRecord();
      view.Values.RecordName = "item " + std::to_string(i + 1);
      view.Values.Fields[2] = codes[i];
      view.Values.Fields[4] = stock[i];
    }
    // This is set after the loop, so only record 4, saved next, holds "case-9" in other_2.
    view.Values.Fields[21] = "case-9";
    model->SaveRecordData();
    model->FirstRecord();
    fields.Model = model.get();
  }

  testsupport::TempDir dir;
  ScriptPrompter prompter;
  cataloguetest::FakeRandom random = cataloguetest::FakeRandom::Stepping(0, 7);
  cataloguetest::FakeRecordView view;
  Fields fields{view};
  TTemplateState state;
  std::unique_ptr<TRecordModel> model;
};

TEST_F(BarcodeRecordsTest, FindsTheFirstRecordByIDWithoutMovingTheTable) {
  const std::string before = model->CurrentRecordID();
  // The second column is the quantity column. The empty string in the later calls asks for no
  // quantity.
  auto match = FindRecordByBarcode("field_3", "field_5", "222");
  ASSERT_TRUE(match);
  EXPECT_EQ(match->RecordID, "2");
  EXPECT_EQ(match->RecordName, "item 2");
  EXPECT_EQ(match->Quantity, "0");
  // Only an exact value matches: no prefix match and no trimming.
  EXPECT_FALSE(FindRecordByBarcode("field_3", "", "22"));
  EXPECT_FALSE(FindRecordByBarcode("field_3", "", "222 "));
  EXPECT_EQ(model->CurrentRecordID(), before);
  // Column names are the record's field columns only.
  EXPECT_ANY_THROW(FindRecordByBarcode("recordname", "", "x"));
  EXPECT_ANY_THROW(FindRecordByBarcode("field_3 OR 1=1", "", "x"));
  // A value that reads like SQL is only a value.
  EXPECT_FALSE(FindRecordByBarcode("field_3", "", "' OR '1'='1"));
}

TEST_F(BarcodeRecordsTest, DuplicateTestLooksAtEveryBarcodeFieldOfOtherRecords) {
  std::string current = "1";
  // The lambda is read on every check, so changing current changes which record is left out.
  TRecordBarcodeDuplicates dup(state, [&] { return current; });
  EXPECT_FALSE(dup.IsDuplicate("111"));  // only the current record has it
  EXPECT_TRUE(dup.IsDuplicate("333"));
  EXPECT_TRUE(dup.IsDuplicate("case-9"));  // other_2 of record 4
  EXPECT_FALSE(dup.IsDuplicate("444"));
  current = "4";
  // Record 4 itself holds case-9, so it is not a duplicate of itself.
  EXPECT_FALSE(dup.IsDuplicate("case-9"));
  EXPECT_TRUE(dup.IsDuplicate("222"));  // record 2 holds it too
  // Quantity fields are not barcode fields.
  EXPECT_FALSE(dup.IsDuplicate("7"));
}

TEST_F(BarcodeRecordsTest, EditWindowKeepsTheOldValueOnADuplicate) {
  TRecordBarcodeDuplicates dup(state, [&] { return model->CurrentRecordID(); });
  TEditBarcode edit("111", prompter, &dup);
  edit.SetBoxText("333");
  // 333 belongs to record 3, so OK shows the duplicate error and keeps 111.
  edit.Ok();
  EXPECT_EQ(edit.Value(), "111");
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"error: " + std::string(BarcodeMsg::kDuplicate)}));
  // Unchecked, the duplicate is taken.
  edit.EnsureUnique = false;
  edit.Ok();
  EXPECT_EQ(edit.Value(), "333");
  // A value no other record holds is taken without a word.
  prompter.Shown.clear();
  TEditBarcode fresh("111", prompter, &dup);
  fresh.SetBoxText("999");
  fresh.Ok();
  EXPECT_EQ(fresh.Value(), "999");
  EXPECT_TRUE(prompter.Shown.empty());
}

TEST(EditBarcode, DrawScanGenerateAndPrint) {
  ScriptPrompter prompter;
  TEditBarcode edit("400638133393", prompter);
  edit.TypeName = "bcCodeEAN13";
  edit.Checksum = "Yes";
  // An EAN-13 value of 12 digits draws with the check digit added, because Checksum is "Yes".
  EXPECT_TRUE(edit.Redraw());
  ASSERT_TRUE(edit.Drawing());
  // Letters: the message, and the image emptied.
  edit.SetBoxText("ABC");
  EXPECT_FALSE(edit.Redraw());
  EXPECT_FALSE(edit.Drawing());
  EXPECT_EQ(prompter.Shown.back(), "error: The entered barcode is not valid.");
  // An empty value draws nothing and says nothing.
  prompter.Shown.clear();
  EXPECT_FALSE(edit.DisplayBarcode(""));
  EXPECT_TRUE(prompter.Shown.empty());
  // Printing with an empty box.
  edit.SetBoxText("");
  EXPECT_FALSE(edit.PrintSelected());
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>{"error: Please enter a barcode value first."}));
  // Scan, then Cancel: nothing changes; a scanned code fills the box.
  edit.SetBoxText("400638133393");
  // With no scripted answer the scan box is cancelled, and the text stays.
  edit.Scan();
  EXPECT_EQ(edit.BoxText(), "400638133393");
  prompter.Inputs.push_back("590123412345");
  edit.Scan();
  EXPECT_EQ(edit.BoxText(), "590123412345");
  EXPECT_EQ(edit.Value(), "400638133393");  // only OK takes it
  EXPECT_TRUE(edit.PrintSelected());
  edit.Generate();
  EXPECT_TRUE(edit.Drawing());
  // A type the list does not name is the first type.
  edit.TypeName = "bcNothing";
  // The fallback is the first type in the list.
  EXPECT_EQ(edit.Options().Type, TBarcodeType::Code25Interleaved);
}

TEST_F(BarcodeRecordsTest, ScanNotFoundLeavesEverythingAsItWas) {
  model->GoToRecord("3");
  // Typed but unsaved text must survive a failed scan.
  view.Values.Fields[0] = "typed, not yet saved";
  const TRecordValues before = view.Values;
  const int shown = view.Shown;
  TRecordModelScanHost host(*model, fields);
  TBarcodeScan scan(ScanColumns(state, "barcode"), ScanColumns(state, "quantity"), host, prompter);
  scan.Action = TScanAction::AddToInventory;
  scan.Scan("no such code");
  EXPECT_EQ(scan.ItemState(), TScanItemState::NotFound);
  EXPECT_EQ(scan.ItemText(), "Not Found");
  EXPECT_EQ(scan.StockText(), "");
  EXPECT_EQ(model->CurrentRecordID(), "3");
  EXPECT_EQ(view.Values, before);
  EXPECT_EQ(view.Shown, shown);
  EXPECT_EQ(model->SortOrder(), 0);
  EXPECT_EQ(fields.Viewed, 0);
  EXPECT_FALSE(model->Table().Data().Modified());
  EXPECT_TRUE(prompter.Shown.empty());
}

TEST_F(BarcodeRecordsTest, ScanMovesOnlyOnAMatchAndChangesTheStock) {
  TRecordModelScanHost host(*model, fields);
  TBarcodeScan scan(ScanColumns(state, "barcode"), ScanColumns(state, "quantity"), host, prompter);
  ASSERT_EQ(scan.BarcodeColumns().size(), 2u);
  EXPECT_EQ(scan.BarcodeColumns()[1].Column, "other_2");
  EXPECT_EQ(scan.BarcodeColumns()[1].Label, "Case code");
  EXPECT_EQ(scan.QuantityColumn(), "field_5");

  // Jump To Item: the record by ID order, the sort order shown.
  model->SetSortOrder(1);
  scan.Scan("222");
  EXPECT_EQ(scan.ItemState(), TScanItemState::Found);
  EXPECT_EQ(scan.ItemText(), "item 2");
  EXPECT_EQ(scan.StockText(), "0");
  EXPECT_EQ(model->CurrentRecordID(), "2");
  EXPECT_EQ(model->SortOrder(), 0);
  EXPECT_EQ(fields.Viewed, 1);

  // Add one: 5 becomes 6 in the window and, once saved, in the table.
  scan.Action = TScanAction::AddToInventory;
  // Without MultipleQuantity the amount is 1: record 1's stock goes from 5 to 6 in the window
  // only.
  scan.Scan("111");
  EXPECT_EQ(model->CurrentRecordID(), "1");
  EXPECT_EQ(scan.StockText(), "6");
  EXPECT_EQ(view.Values.Fields[4], "6");
  // The next scan saves it on the way.
  scan.Action = TScanAction::RemoveFromInventory;
  scan.MultipleQuantity = true;
  prompter.Inputs.push_back("3");
  // The scan saves 6 first, then removes the answered 3, leaving 3.
  scan.Scan("111");
  EXPECT_EQ(scan.StockText(), "3");
  prompter.Inputs.push_back("abc");
  scan.Scan("333");  // stock "abc" counts as 0; the answer "abc" too
  EXPECT_EQ(scan.StockText(), "0");
  // With MultipleQuantity each scan asks once, so two scans give two prompts.
  EXPECT_EQ(prompter.Shown, (std::vector<std::string>(2, "input: Enter Quantity")));
  model->SaveRecordData();
  EXPECT_EQ(FindRecordByBarcode("field_3", "field_5", "111")->Quantity, "3");
  EXPECT_EQ(FindRecordByBarcode("field_3", "field_5", "333")->Quantity, "0");

  // The other barcode column finds by other_2.
  scan.SelectBarcodeColumn(1);
  scan.MultipleQuantity = false;
  scan.Scan("case-9");
  EXPECT_EQ(model->CurrentRecordID(), "4");
  EXPECT_EQ(scan.StockText(), "6");
}

TEST(Inventory, Arithmetic) {
  struct Case {
    const char* Stock;
    int64_t Amount;
    TScanAction Action;
    const char* Result;
  };
  // Stock text with no leading number counts as 0 (abc, empty). A number followed by text keeps
  // that number (12 pcs plus 5 gives 17). Removal may go below zero (2 minus 5 gives -3).
  const Case cases[] = {
      {"5", 1, TScanAction::AddToInventory, "6"},
      {"5", 3, TScanAction::RemoveFromInventory, "2"},
      {"2", 5, TScanAction::RemoveFromInventory, "-3"},
      {"-3", 1, TScanAction::RemoveFromInventory, "-4"},
      {"abc", 1, TScanAction::AddToInventory, "1"},
      {"", 1, TScanAction::RemoveFromInventory, "-1"},
      {"5", 0, TScanAction::AddToInventory, "5"},
      {"12 pcs", 5, TScanAction::AddToInventory, "17"},
      {"1.5", 1, TScanAction::AddToInventory, "3"},
      {"1-2", 1, TScanAction::AddToInventory, "1"},
      {"99999999999999999999999", 1, TScanAction::AddToInventory, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stock);
    EXPECT_EQ(InventoryResult(c.Stock, c.Amount, c.Action), c.Result);
  }
  // Only whole integers count, negatives included. Fractions, text, empty input and out-of-range
  // values give 0.
  EXPECT_EQ(QuantityAnswer("3"), 3);
  EXPECT_EQ(QuantityAnswer("-2"), -2);
  EXPECT_EQ(QuantityAnswer("abc"), 0);
  EXPECT_EQ(QuantityAnswer("2.5"), 0);
  EXPECT_EQ(QuantityAnswer(""), 0);
  EXPECT_EQ(QuantityAnswer("99999999999999999999"), 0);
}

TEST(ScanFields, ColumnsWithTheirFieldNames) {
  TTemplateState state;
  state.FieldNames[0] = "Code";
  state.FieldNames[25] = "On hand";
  // field_1 and other_6 are field columns but notes is not, so two columns come back.
  EXPECT_EQ(ScanColumnsOf(state, {"other_6", "field_1", "notes"}).size(), 2u);
  EXPECT_EQ(ScanColumnsOf(state, {"other_6"})[0].Label, "On hand");
  // other_6 is field 26 and takes its label from FieldNames[25]. field_21 is refused because
  // field_ columns stop at 20.
  EXPECT_EQ(FieldNumberOfColumn("other_6"), 26);
  EXPECT_EQ(FieldNumberOfColumn("field_21"), std::nullopt);
}

}  // namespace
