/*
 * Handles one scanned code. It finds the record through the selected barcode column and shows it
 * through the host, then either jumps to the record or changes its stock in the selected quantity
 * column by one or by an amount the user enters. TBarcodeScan holds the column lists and their
 * selected indices and talks to the screen only through IScanHost and IPrompter.
 * TRecordModelScanHost routes those calls to the record model and the fields. The outcome of a
 * scan is left in itemState_, itemText_ and stockText_ for the window to read.
 */
#include "catalogue/barcodes/BarcodeScan.h"

#include <cmath>

#include "catalogue/barcodes/BarcodeRecords.h"
#include "catalogue/config/TemplateState.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/grids/GridFunctions.h"
#include "classlib/NumConv.h"
#include "classlib/SysUtils.h"

// Stock that is not a number counts as 0. With "12.6" and one added, the result is 13.6, printed
// as "14". A non-finite result, or one beyond ±9e18, gives "0" so that llround stays within int64.
std::string InventoryResult(const std::string& stock, int64_t amount, TScanAction action) {
  const double q = NumericValue(stock).value_or(0);
  const double result = action == TScanAction::RemoveFromInventory ? q - static_cast<double>(amount)
                                                                    : q + static_cast<double>(amount);
  if (!std::isfinite(result) || std::fabs(result) > 9.0e18) return "0";
  return std::to_string(std::llround(result));
}

// An answer that is not a whole number counts as 0.
int64_t QuantityAnswer(const std::string& answer) { return classlib::StrToInt64Def(answer, 0); }

TBarcodeScan::TBarcodeScan(std::vector<TScanColumn> barcodeColumns, std::vector<TScanColumn> quantityColumns,
                           IScanHost& host, IPrompter& prompter)
    : barcodeColumns_(std::move(barcodeColumns)),
      quantityColumns_(std::move(quantityColumns)),
      host_(host),
      prompter_(prompter) {
  // Both lists must be non-empty so that there is always a column to select.
  if (barcodeColumns_.empty() || quantityColumns_.empty())
    throw classlib::Exception("the scan needs a barcode and a quantity column");
}

void TBarcodeScan::SelectBarcodeColumn(size_t index) {
  // An index out of range is ignored, and the earlier selection stays.
  if (index < barcodeColumns_.size()) barcode_ = index;
}

void TBarcodeScan::SelectQuantityColumn(size_t index) {
  if (index < quantityColumns_.size()) quantity_ = index;
}

void TBarcodeScan::Scan(const std::string& code) {
  std::optional<TBarcodeMatch> match = FindRecordByBarcode(BarcodeColumn(), QuantityColumn(), code);
  // Reached when no record holds the code, or when the host cannot show the record it found; the
  // stock text is left as it was.
  if (!match || !host_.ShowRecord(match->RecordID)) {
    itemState_ = TScanItemState::NotFound;
    itemText_ = ScanMsg::kNotFound;
    return;
  }
  // The optional holds a value: FindRecordByBarcode would already have thrown for a column that is
  // not a field column.
  const int quantityField = *FieldNumberOfColumn(QuantityColumn());
  itemState_ = TScanItemState::Found;
  itemText_ = match->RecordName;
  stockText_ = host_.FieldText(quantityField);
  if (Action == TScanAction::JumpToItem) {
    host_.JumpToRecord(match->RecordID);
    // The stock is read again after the jump, which may have changed the view that FieldText reads
    // from.
    stockText_ = host_.FieldText(quantityField);
    return;
  }
  int64_t amount = 1;
  if (MultipleQuantity) {
    std::optional<std::string> answer = prompter_.InputText(ScanMsg::kEnterQuantity, ScanMsg::kEnterQuantity, {});
    // A cancelled prompt gives an amount of 0, so the stock is written back unchanged apart from
    // rounding.
    amount = answer ? QuantityAnswer(*answer) : 0;
  }
  stockText_ = InventoryResult(stockText_, amount, Action);
  host_.SetFieldText(quantityField, stockText_);
}

bool TRecordModelScanHost::ShowRecord(const std::string& recordID) { return model_.GoToRecord(recordID); }

bool TRecordModelScanHost::JumpToRecord(const std::string& recordID) { return fields_.ViewRecord(recordID); }

std::string TRecordModelScanHost::FieldText(int n) { return fields_.FieldText(n); }

void TRecordModelScanHost::SetFieldText(int n, const std::string& text) { fields_.SetFieldText(n, text); }

std::vector<TScanColumn> ScanColumnsOf(const TTemplateState& state, const std::vector<std::string>& columns) {
  std::vector<TScanColumn> out;
  // Columns that are not field columns are dropped; each kept column is shown with its template
  // field name, taken from FieldNames[n − 1].
  for (const std::string& column : columns)
    if (auto n = FieldNumberOfColumn(column)) out.push_back({column, state.FieldNames[*n - 1]});
  return out;
}

std::vector<TScanColumn> ScanColumns(const TTemplateState& state, const char* word) {
  return ScanColumnsOf(state, FindFields(state, word));
}
