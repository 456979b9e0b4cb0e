// Records found by their barcodes, each look-up through a query of its own
// over the record table: the record table itself never moves here, so the
// main window's record stays where it is until the caller asks the record
// model to move it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class TTemplateState;

// The field number (1..26) of a record column "field_1".."field_20",
// "other_1".."other_6"; nothing for any other name.
std::optional<int> FieldNumberOfColumn(const std::string& column);

struct TBarcodeMatch {
  std::string RecordID;
  std::string RecordName;
  // The quantity column's stored text (empty without a quantity column).
  std::string Quantity;
};

// The first record, by record ID, whose barcodeColumn holds exactly code;
// quantityColumn may be empty. Columns must be field columns (else
// classlib::Exception). Posted rows only.
std::optional<TBarcodeMatch> FindRecordByBarcode(const std::string& barcodeColumn, const std::string& quantityColumn,
                                                 const std::string& code);

// Whether a record other than exceptRecordID (empty: none excepted) holds
// value in any of columns.
bool BarcodeInUse(const std::vector<std::string>& columns, const std::string& value,
                  const std::string& exceptRecordID);

// The barcode window's duplicate test.
class IBarcodeDuplicates {
 public:
  virtual ~IBarcodeDuplicates() = default;
  virtual bool IsDuplicate(const std::string& value) = 0;
};

// Over every barcode-type field of the template; the current record (its ID
// from currentRecordID) is not another record.
class TRecordBarcodeDuplicates : public IBarcodeDuplicates {
 public:
  // state outlives this.
  TRecordBarcodeDuplicates(const TTemplateState& state, std::function<std::string()> currentRecordID)
      : state_(state), currentRecordID_(std::move(currentRecordID)) {}
  bool IsDuplicate(const std::string& value) override;

 private:
  const TTemplateState& state_;
  std::function<std::string()> currentRecordID_;
};
