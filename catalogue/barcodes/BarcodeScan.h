// The scan window "Scan Barcode" without widgets: a scanned code finds its
// record through a query of its own; only a match moves the main window, and
// only through the record model's save-then-load. Then the record is shown,
// or its quantity field gains or loses an amount.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/barcodes/BarcodesMessages.h"
#include "catalogue/ports/Ports.h"

// A record column ("field_3") and the label it is chosen by.
struct TScanColumn {
  std::string Column;
  std::string Label;
};

// What the scan needs of the main window.
class IScanHost {
 public:
  virtual ~IScanHost() = default;
  // Saves the window's record and loads the one with recordID (the record
  // model's GoToRecord); false when none has it.
  virtual bool ShowRecord(const std::string& recordID) = 0;
  // The sort order (and its box) becomes the record ID, then ShowRecord.
  virtual bool JumpToRecord(const std::string& recordID) = 0;
  // Field n (1..26) of the window's record; setting it puts the record in
  // edit state and writes the edit and its column.
  virtual std::string FieldText(int n) = 0;
  virtual void SetFieldText(int n, const std::string& text) = 0;
};

enum class TScanAction { JumpToItem, AddToInventory, RemoveFromInventory };
// The item box's colour: yellow at start, green when found, red when not.
enum class TScanItemState { Waiting, Found, NotFound };

// The stock after an add or remove: q is the stock's number (text that is
// not one counts as 0), n the amount; written as a whole number.
std::string InventoryResult(const std::string& stock, int64_t amount, TScanAction action);
// The "Enter Quantity" answer as a whole number; 0 when it is not one.
int64_t QuantityAnswer(const std::string& answer);

class TBarcodeScan {
 public:
  // Both lists non-empty (the command that opens the window checks); host
  // and prompter outlive this.
  TBarcodeScan(std::vector<TScanColumn> barcodeColumns, std::vector<TScanColumn> quantityColumns, IScanHost& host,
               IPrompter& prompter);

  const std::vector<TScanColumn>& BarcodeColumns() const { return barcodeColumns_; }
  // Where the window's commands show their errors.
  IPrompter& Prompter() const { return prompter_; }
  const std::vector<TScanColumn>& QuantityColumns() const { return quantityColumns_; }
  // Choose a column by its position in its list.
  void SelectBarcodeColumn(size_t index);
  void SelectQuantityColumn(size_t index);
  const std::string& BarcodeColumn() const { return barcodeColumns_[barcode_].Column; }
  const std::string& QuantityColumn() const { return quantityColumns_[quantity_].Column; }

  TScanAction Action = TScanAction::JumpToItem;
  bool MultipleQuantity = false;

  TScanItemState ItemState() const { return itemState_; }
  const std::string& ItemText() const { return itemText_; }
  const std::string& StockText() const { return stockText_; }

  // Enter in the code box. Not found: "Not Found" in red and nothing else
  // changes. Found: the record is shown and the action runs. The code box is
  // emptied either way (the caller clears it).
  void Scan(const std::string& code);

 private:
  std::vector<TScanColumn> barcodeColumns_;
  std::vector<TScanColumn> quantityColumns_;
  size_t barcode_ = 0;
  size_t quantity_ = 0;
  IScanHost& host_;
  IPrompter& prompter_;
  TScanItemState itemState_ = TScanItemState::Waiting;
  std::string itemText_;
  std::string stockText_;
};

class TRecordModel;
class IFieldHost;
class TTemplateState;

// The scan host over the record model and the main window's fields: a
// found record is shown through the model's GoToRecord, "Jump To Item" goes
// through the field host's ViewRecord (sort order, its box, then the record).
// model and fields outlive this.
class TRecordModelScanHost : public IScanHost {
 public:
  TRecordModelScanHost(TRecordModel& model, IFieldHost& fields) : model_(model), fields_(fields) {}
  bool ShowRecord(const std::string& recordID) override;
  bool JumpToRecord(const std::string& recordID) override;
  std::string FieldText(int n) override;
  void SetFieldText(int n, const std::string& text) override;

 private:
  TRecordModel& model_;
  IFieldHost& fields_;
};

// The columns of the fields whose type holds "barcode" and "quantity", each
// with its field name as label, fields 1 to 20 first.
std::vector<TScanColumn> ScanColumns(const TTemplateState& state, const char* word);
// Record columns with their field names as labels.
std::vector<TScanColumn> ScanColumnsOf(const TTemplateState& state, const std::vector<std::string>& columns);
