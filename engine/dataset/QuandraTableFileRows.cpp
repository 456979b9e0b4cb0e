/*
 * Wraps a table stream row reader behind a pointer, so the header needs only a forward
 * declaration. Each method forwards to that reader, and the column facts come from its field
 * definitions.
 */
#include "engine/dataset/QuandraTableFileRows.h"

#include "engine/storage/QuandraTableStream.h"

TQuandraTableFileRows::TQuandraTableFileRows() : rows_(std::make_unique<TQuandraTableStreamRows>()) {}
TQuandraTableFileRows::~TQuandraTableFileRows() = default;

bool TQuandraTableFileRows::Open(const std::string& fileName) { return rows_->Open(fileName); }
int32_t TQuandraTableFileRows::RowCount() const { return rows_->RowCount(); }
int32_t TQuandraTableFileRows::FieldCount() const { return rows_->FieldDefs().GetCount(); }

const std::string& TQuandraTableFileRows::FieldName(int32_t fieldNo) const {
  return rows_->FieldDefs().GetItem(fieldNo).Name();
}

int32_t TQuandraTableFileRows::FieldSize(int32_t fieldNo) const { return rows_->FieldDefs().GetItem(fieldNo).Size(); }

bool TQuandraTableFileRows::FieldHasType(int32_t fieldNo, classlib::TFieldType type) const {
  // The dataset type is first mapped to the stored field type, so the comparison is made in the
  // stream's own terms.
  return rows_->FieldDefs().GetItem(fieldNo).FieldType() == DatasetTypeToFieldType(type);
}

int32_t TQuandraTableFileRows::FieldIndex(std::string_view name) const { return rows_->FieldDefs().IndexOfName(name); }

std::string TQuandraTableFileRows::Text(int32_t row, int32_t fieldNo) const { return rows_->Text(row, fieldNo); }
std::string TQuandraTableFileRows::Blob(int32_t row, int32_t fieldNo) const { return rows_->Blob(row, fieldNo); }
