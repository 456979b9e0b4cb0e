/*
 * Keeps the table services object that statements reach tables through, and writes single values
 * into a cursor's fields. QuandraAssignValueToField takes one of three paths: it sets the field
 * directly, gives a bytes column raw bytes, or converts the value to the bytes a BLOB field stores
 * and streams them in.
 */
#include "engine/sql/tables/QuandraSQLTables.h"

#include <algorithm>
#include <string>

#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraTypes.h"
#include "engine/common/QuandraVariant.h"
#include "engine/storage/QuandraRecordBuffer.h"

namespace {
// Null until SetQuandraSQLTableServices is called, and RequireQuandraSQLTableServices raises
// rather than return it while it is null.
TQuandraSQLTableServices* gTableServices = nullptr;
}

void SetQuandraSQLTableServices(TQuandraSQLTableServices* services) { gTableServices = services; }

TQuandraSQLTableServices& RequireQuandraSQLTableServices() {
  if (!gTableServices) QuandraRaise(QuandraErr::SQLTablesNoTableServices, QuandraMsg::SNoTableServices);
  return *gTableServices;
}

// Takes the held result out and resets it, so a result still held when the return object goes is
// destroyed with it.
TQuandraResultReturn::~TQuandraResultReturn() { Take().reset(); }

std::unique_ptr<TQuandraCursor> TQuandraSQLTableServices::CreateResultTable(const TQuandraFieldDefs& fieldDefs) {
  const TQuandraSQLTableContext context;
  std::string name;
  // Drawn again while the name exists in the session's TEMP context.
  do name = MakeUniqueName("TEMPORARY_TABLE_");
  while (TableExists(TQuandraSQLTableContext{"TEMP", context.SessionName, false}, name));
  TQuandraIndexDefs noIndexes;
  return CreateTable(context, name, true, fieldDefs, noIndexes);
}

std::unique_ptr<TQuandraCursor> TQuandraSQLTableServices::CreateResultTable(
    const std::function<bool(const TQuandraFieldDefs&)>& /*matches*/,
    const std::function<void(TQuandraFieldDefs&)>& make) {
  // The definitions are filled by make and handed to the single-argument overload.
  TQuandraFieldDefs defs;
  make(defs);
  return CreateResultTable(defs);
}

// ---------------------------------------------------------------------------
// Assigning a value to a field

void QuandraAssignValueToField(TQuandraCursor& cursor, int32_t fieldNo, const TQuandraVariant* value,
                               uint8_t* buffer) {
  if (!value) QuandraRaise(QuandraErr::SQLTablesAssignNoValue, QuandraMsg::SValueIsNull);
  if (!buffer) buffer = cursor.RecordBuffer;
  const TQuandraFieldDef& def = cursor.FieldDefs().GetItem(fieldNo);
  const bool textOrBlob = value->IsText() || value->DataType() == TQuandraDataType::BLOB;
  // This path covers non-null text or BLOB going into a Bytes or VarBytes column; a BLOB whose
  // DataSize is negative is copied as zero bytes.
  if (!value->IsNull() && textOrBlob &&
      (def.DataType() == TQuandraDataType::Bytes || def.DataType() == TQuandraDataType::VarBytes)) {
    // Text and BLOB literals (TOBLOB) give a bytes column their raw bytes, as table scripts write them.
    const std::string text = value->IsText() ? value->GetAsString()
                                             : std::string(static_cast<const char*>(value->Data()),
                                                           static_cast<size_t>(std::max<int32_t>(value->DataSize(), 0)));
    TQuandraVariant raw;
    raw.SetData(text.data(), static_cast<int32_t>(text.size()), true, def.DataType());
    cursor.SetFieldValue(fieldNo, raw, true, buffer);
    return;
  }
  // Null values and non-BLOB field types are set directly; every path below writes a BLOB field
  // through a stream.
  if (value->IsNull() || !IsBLOBFieldType(def.FieldType())) {
    cursor.SetFieldValue(fieldNo, *value, true, buffer);
    return;
  }
  std::string bytes;
  if (value->DataType() == TQuandraDataType::BLOB) {
    // BLOB values (TOBLOB, a BLOB column) are stored bytes whatever the column holds.
    if (value->DataSize() > 0)
      bytes.assign(static_cast<const char*>(value->Data()), static_cast<size_t>(value->DataSize()));
  } else if (def.DataType() == TQuandraDataType::Memo) {
    bytes = value->GetAsString();
  } else if (def.DataType() == TQuandraDataType::WideMemo) {
    // Stored as UTF-16 code units of two bytes each, so the text "ab" becomes 4 bytes.
    const std::u16string wide = value->GetAsWideString();
    bytes.assign(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
  } else if (value->IsText() || value->DataType() == TQuandraDataType::Memo ||
             value->DataType() == TQuandraDataType::WideMemo) {
    bytes = value->GetAsString();
  } else if (value->DataSize() > 0) {
    bytes.assign(static_cast<const char*>(value->Data()), static_cast<size_t>(value->DataSize()));
  }
  // For any column whose data type is not BLOB, empty bytes store a null of that type; a BLOB
  // column still goes through the stream and ends up empty.
  if (bytes.empty() && def.DataType() != TQuandraDataType::BLOB) {
    // An empty text leaves a memo empty, as it reads back.
    TQuandraVariant null;
    null.Clear(def.DataType());
    cursor.SetFieldValue(fieldNo, null, true, buffer);
    return;
  }
  // The stream writes into the cursor's record buffer; its number counts
  // the projected columns.
  int32_t projected = -1;
  const TQuandraProjectedFieldDefs& shown = cursor.ShownFieldDefs();
  // Keeps the last shown column mapped to fieldNo: if the shown columns map table fields 3, 0 and
  // 5 and fieldNo is 5, projected is 2.
  for (int32_t i = 0; i < shown.GetCount(); ++i)
    if (shown.GetItem(i).TableFieldNo == fieldNo) projected = i;
  if (projected < 0)
    QuandraRaiseFmt(QuandraErr::SQLTablesAssignFieldNotProjected, QuandraMsg::SInvalidFieldNumber,
                    {fieldNo, shown.GetCount()});
  // RecordBuffer is pointed at buffer for the write and put back both on success and when the
  // stream raises, so the cursor keeps its own buffer afterwards.
  uint8_t* own = cursor.RecordBuffer;
  cursor.RecordBuffer = buffer;
  try {
    TQuandraStream* stream = cursor.OpenBlob(true, projected, TQuandraBlobOpenMode::Write);
    if (!bytes.empty()) stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    cursor.CloseBlob(projected);
  } catch (...) {
    cursor.RecordBuffer = own;
    throw;
  }
  cursor.RecordBuffer = own;
}
