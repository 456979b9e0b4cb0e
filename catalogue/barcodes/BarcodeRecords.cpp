/*
 * Finds records by barcode through new, non-live queries on the "MEMORY" database. Each column
 * name is checked against the record's field columns before it goes into the SQL text, and the
 * code and record ID go in as parameters. FindRecordByBarcode returns only the first match by
 * record ID; BarcodeInUse tests several columns at once, optionally leaving out one record.
 * TRecordBarcodeDuplicates feeds BarcodeInUse the template's barcode fields and the ID of the
 * current record.
 */
#include "catalogue/barcodes/BarcodeRecords.h"

#include "catalogue/config/TemplateState.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"
#include "classlib/SysUtils.h"
#include "classlib/NumConv.h"
#include "engine/dataset/QuandraQuery.h"

namespace {

// Column names go into the query's text, so only the record's field
// columns are accepted; values always go in as parameters.
const std::string& CheckedColumn(const std::string& column) {
  if (!FieldNumberOfColumn(column)) throw classlib::Exception("Not a field column: " + column);
  return column;
}

// A NULL field reads as an empty string.
std::string Text(classlib::TField& f) { return f.IsNull() ? std::string() : f.AsString(); }

std::unique_ptr<TQuandraQuery> RecordQuery() {
  auto q = std::make_unique<TQuandraQuery>();
  q->SetDatabaseName("MEMORY");
  q->SetRequestLive(false);
  return q;
}

}  // namespace

std::optional<int> FieldNumberOfColumn(const std::string& column) {
  // Checks every field number from 1 to kFieldCount against its column name.
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n)
    if (column == TRecordTable::FieldColumn(n)) return n;
  return std::nullopt;
}

std::optional<TBarcodeMatch> FindRecordByBarcode(const std::string& barcodeColumn, const std::string& quantityColumn,
                                                 const std::string& code) {
  std::string sql = "SELECT recordid,recordname";
  // For example, this builds SELECT recordid,recordname,field_3 FROM "<table>" WHERE field_2 =
  // :code ORDER BY recordid.
  if (!quantityColumn.empty()) sql += "," + CheckedColumn(quantityColumn);
  sql += " FROM \"" + std::string(TRecordTable::kTableName) + "\" WHERE " + CheckedColumn(barcodeColumn) +
         " = :code ORDER BY recordid";
  auto q = RecordQuery();
  q->SetSQL(sql);
  q->Params().ParamByName("code").SetAsString(code);
  q->Open();
  std::optional<TBarcodeMatch> match;
  // Only the first row, the lowest record ID, is read.
  if (!q->Eof()) {
    match.emplace();
    match->RecordID = Text(q->FieldByName(TRecordTable::kRecordID));
    match->RecordName = Text(q->FieldByName(TRecordTable::kRecordName));
    if (!quantityColumn.empty()) match->Quantity = Text(q->FieldByName(quantityColumn));
  }
  q->Close();
  return match;
}

bool BarcodeInUse(const std::vector<std::string>& columns, const std::string& value,
                  const std::string& exceptRecordID) {
  if (columns.empty()) return false;
  std::string sql = "SELECT recordid FROM \"" + std::string(TRecordTable::kTableName) + "\" WHERE (";
  // Columns {field_2, other_1} give "(field_2 = :code OR other_1 = :code)", with the single
  // parameter used by each column.
  for (size_t i = 0; i < columns.size(); ++i) sql += (i ? " OR " : "") + CheckedColumn(columns[i]) + " = :code";
  sql += ")";
  int64_t except = 0;
  // An empty or non-numeric ID cannot be parsed, so no record is left out.
  const bool excepting = classlib::TryStrToInt64(exceptRecordID, except);
  if (excepting) sql += " AND recordid <> :id";
  auto q = RecordQuery();
  q->SetSQL(sql);
  q->Params().ParamByName("code").SetAsString(value);
  if (excepting) q->Params().ParamByName("id").SetAsLargeInt(except);
  q->Open();
  const bool used = !q->Eof();
  q->Close();
  return used;
}

bool TRecordBarcodeDuplicates::IsDuplicate(const std::string& value) {
  // Without a current-record function, the ID is empty and every record counts.
  return BarcodeInUse(FindFields(state_, "barcode"), value, currentRecordID_ ? currentRecordID_() : std::string());
}
