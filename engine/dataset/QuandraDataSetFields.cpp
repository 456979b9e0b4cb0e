// Field values between the dataset's fields and the cursor's record buffer.
#include "engine/dataset/QuandraDataSet.h"

#include <cstring>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraVariant.h"
#include "engine/dataset/QuandraDataSetBlobStream.h"
#include "engine/storage/QuandraBaseEngine.h"
#include "engine/storage/QuandraCursors.h"
#include "engine/storage/QuandraRecordBuffer.h"

using namespace classlib;

namespace {


template <class T>
T Plain(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}

// Integer, large integer and double columns straight from the record buffer,
// as the general path gives them: a scan reads them for every row. false
// leaves other kinds to that path.
bool ReadPlainNumber(const TQuandraFieldDef& column, int32_t tableNo, const uint8_t* buffer, Variant* value,
                     bool& present) {
  using DT = TQuandraDataType;
  const DT type = column.DataType();
  const int32_t need = type == DT::Integer ? 4 : type == DT::LargeInt || type == DT::Double ? 8 : 0;
  if (need == 0 || column.DataSize() < need) return false;
  present = !IsRecordFieldNull(buffer, tableNo);
  if (!present || !value) return true;
  const uint8_t* p = buffer + column.DataOffset();
  switch (type) {
    case DT::Integer: *value = Variant::FromInteger(Plain<int32_t>(p)); break;
    case DT::LargeInt: *value = Variant::FromInt64(Plain<int64_t>(p)); break;
    default: *value = Variant::FromDouble(Plain<double>(p)); break;
  }
  return true;
}

// The bytes of a value the column stores as they are, for a TQuandraVariant to
// borrow; it must outlive the variant.
struct PlainValue {
  union {
    int16_t i16;
    int32_t i32;
    int64_t i64;
    double f64;
  } number{};
  std::string text;
};

// The common kinds whose column type is the one SetAsVariant would store
// them in: lend value the bytes SetAsVariant would have copied into its own
// block, and spare the allocation. false leaves value untouched.
bool BorrowPlainValue(const Variant& value, TQuandraDataType type, TQuandraVariant& into, PlainValue& plain) {
  using DT = TQuandraDataType;
  const uint16_t vt = value.VarType();
  switch (type) {
    case DT::SmallInt:
      if (vt != varSmallint) return false;
      plain.number.i16 = static_cast<int16_t>(value.AsInt64());
      into.SetData(&plain.number.i16, 2, false, type);
      return true;
    case DT::Integer:
      if (vt != varInteger) return false;
      plain.number.i32 = static_cast<int32_t>(value.AsInt64());
      into.SetData(&plain.number.i32, 4, false, type);
      return true;
    case DT::LargeInt:
      if (vt != varInt64) return false;
      plain.number.i64 = value.AsInt64();
      into.SetData(&plain.number.i64, 8, false, type);
      return true;
    case DT::Double:
      if (vt != varDouble) return false;
      plain.number.f64 = value.AsDouble();
      into.SetData(&plain.number.f64, 8, false, type);
      return true;
    case DT::Char:
    case DT::Varchar:
      if (vt < varString || vt > 0x11F) return false;
      plain.text = value.AsString();
      // An empty text stays NULL; others carry their terminator.
      if (plain.text.empty()) return true;
      plain.text.push_back('\0');
      into.SetData(plain.text.data(), static_cast<int32_t>(plain.text.size()), false, type);
      return true;
    default:
      return false;
  }
}

// Out of line, so every field write does not pay for building the message.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseFieldNotInIndex(const TField& field) {
  QuandraRaiseFmt(QuandraErr::DataSetKeyFieldNotInIndex, QuandraMsg::SFieldNotInIndex, {field.DisplayName()});
}

}  // namespace

// ---- field values ----

bool TQuandraDataSet::GetFieldData(const TField* field, Variant* value) {
  TRecordBuffer buffer = StateBuffer();
  if (!buffer || !Active()) return false;
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGetFieldDataNoCursor, QuandraMsg::SNilPointer);
  const int32_t n = field->FieldNo() - 1;
  if (n < 0) return false;
  const TQuandraFieldDef& def = cursor_->ShownFieldDefs().GetItem(n);
  if (!IsBLOBFieldType(def.FieldType())) {
    int32_t tableNo = 0;
    const TQuandraFieldDef& column = cursor_->ProjectedColumn(n, tableNo);
    bool present = false;
    if (column.DataType() == def.DataType() && ReadPlainNumber(column, tableNo, buffer, value, present))
      return present;
  }
  uint8_t* saved = cursor_->RecordBuffer;
  cursor_->RecordBuffer = buffer;
  TQuandraVariant v;
  try {
    if (IsBLOBFieldType(def.FieldType())) {
      // Presence only (the field reads the content), from the null flag
      // alone: no destination, no copy.
      v.Clear(def.DataType());
      const bool present = cursor_->GetFieldData(n, buffer, nullptr);
      cursor_->RecordBuffer = saved;
      return present;
    }
    // The value is read before the buffer can change: no copy of it needed.
    cursor_->GetFieldValue(n, v, false, true);
  } catch (...) {
    cursor_->RecordBuffer = saved;
    throw;
  }
  cursor_->RecordBuffer = saved;
  if (v.IsNull()) return false;
  if (!value) return true;
  switch (def.DataType()) {
    case TQuandraDataType::VarBytes:
    case TQuandraDataType::Bytes:
      // Raw: the text conversion refuses bytes.
      *value = Variant::FromBytes(std::string(static_cast<const char*>(v.Data()), static_cast<size_t>(v.DataSize())));
      break;
    case TQuandraDataType::Date:
      *value = Variant::FromDate(v.GetAsDate());
      break;
    case TQuandraDataType::Time:
      *value = Variant::FromDate(v.GetAsTime());
      break;
    default:
      *value = v.GetAsVariant();
  }
  return true;
}

int TQuandraDataSet::GetFieldDouble(const TField* field, double& value) {
  // Only where GetFieldData would read the plain double itself.
  TRecordBuffer buffer = StateBuffer();
  const int32_t n = field->FieldNo() - 1;
  if (!buffer || !Active() || !cursor_ || n < 0) return -1;
  const TQuandraProjectedFieldDefs& projected = cursor_->ShownFieldDefs();
  if (n >= projected.GetCount() || projected.GetItem(n).DataType() != TQuandraDataType::Double) return -1;
  const int32_t tableNo = projected.GetItem(n).TableFieldNo;
  const TQuandraFieldDefs& columns = cursor_->FieldDefs();
  if (tableNo < 0 || tableNo >= columns.GetCount()) return -1;
  const TQuandraFieldDef& column = columns.GetItem(tableNo);
  if (column.DataType() != TQuandraDataType::Double || column.DataSize() < 8) return -1;
  if (IsRecordFieldNull(buffer, tableNo)) return 0;
  value = Plain<double>(buffer + column.DataOffset());
  return 1;
}

void TQuandraDataSet::SetFieldData(TField* field, const Variant* value) {
  const TDataSetState state = State();
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter)
    QuandraRaise(QuandraErr::DataSetSetFieldDataNotEditing, QuandraMsg::SDataSetNotEditMode);
  if (state == dsSetKey &&
      (field->FieldNo() <= 0 || (cursor_ && cursor_->IsIndexActive() && !GetIsIndexField(field))))
    RaiseFieldNotInIndex(*field);
  TRecordBuffer buffer = StateBuffer();
  if (!buffer) QuandraRaise(QuandraErr::DataSetSetFieldDataNotEditing, QuandraMsg::SDataSetNotEditMode);
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetFieldDataNoCursor, QuandraMsg::SNilPointer);
  valuesStale_ = true;
  const int32_t n = field->FieldNo() - 1;
  field->Validate(value);
  const TQuandraFieldDef& def = cursor_->ShownFieldDefs().GetItem(n);
  PlainValue plain;
  TQuandraVariant v(def.DataType());
  if (value && !value->IsClear()) {
    switch (def.DataType()) {
      case TQuandraDataType::Bytes:
      case TQuandraDataType::VarBytes: {
        const std::string bytes = value->AsBytes();
        v.SetDataSize(static_cast<int32_t>(bytes.size()));
        if (!bytes.empty()) std::memcpy(const_cast<void*>(v.Data()), bytes.data(), bytes.size());
        break;
      }
      case TQuandraDataType::Date:
        v.SetAsDate(value->AsDouble());
        break;
      case TQuandraDataType::Time:
        v.SetAsTime(value->AsDouble());
        break;
      default:
        // Single columns are narrowed from the double directly.
        if (!BorrowPlainValue(*value, def.DataType(), v, plain)) v.SetAsVariant(*value);
    }
  }
  cursor_->SetFieldValue(n, v, false, buffer);
  DataEvent(deFieldChange, field);
}

void TQuandraDataSet::GetFieldValue(TQuandraVariant& value, int32_t fieldIndex) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGetFieldValueNil, QuandraMsg::SNilPointer);
  const TQuandraProjectedFieldDefs& shown = cursor_->ShownFieldDefs();
  if (fieldIndex >= 0 && fieldIndex < shown.GetCount() && IsBLOBFieldType(shown.GetItem(fieldIndex).FieldType())) {
    ReadBlobValue(fieldIndex, shown.GetItem(fieldIndex).DataType(), value);
    return;
  }
  TRecordBuffer buffer = StateBuffer();
  uint8_t* saved = cursor_->RecordBuffer;
  if (buffer) cursor_->RecordBuffer = buffer;
  try {
    cursor_->GetFieldValue(fieldIndex, value, false);
  } catch (...) {
    cursor_->RecordBuffer = saved;
    throw;
  }
  cursor_->RecordBuffer = saved;
}

void TQuandraDataSet::ReadBlobValue(int32_t fieldIndex, TQuandraDataType dataType, TQuandraVariant& value) {
  // Through the dataset so that a BLOB written in the edit or insert state
  // and not posted yet reads as written.
  TQuandraStream* stream = OpenBlobAt(fieldIndex + 1, TQuandraBlobOpenMode::Read);
  try {
    if (!stream) QuandraRaise(QuandraErr::DataSetGetFieldValueNil, QuandraMsg::SNilPointer);
    const int64_t size = stream->GetSize();
    // Texts carry their terminator in the value, as the cursor gives them.
    const int32_t terminator = dataType == TQuandraDataType::WideMemo ? 2 : dataType == TQuandraDataType::Memo ? 1 : 0;
    if (size <= 0) {
      value.Clear(dataType);
    } else {
      if (size > INT32_MAX - terminator)
        QuandraRaise(QuandraErr::DataSetBlobValueTooLarge, QuandraMsg::SBufferSizeExceeded);
      std::vector<uint8_t> block(static_cast<size_t>(size + terminator), 0);
      stream->Seek(int64_t(0), TSeekOrigin::soBeginning);
      stream->ReadBuffer(block.data(), static_cast<int32_t>(size));
      value.SetData(block.data(), static_cast<int32_t>(block.size()), true, dataType);
    }
  } catch (...) {
    CloseBlobAt(fieldIndex + 1);
    throw;
  }
  CloseBlobAt(fieldIndex + 1);
}

void TQuandraDataSet::SetFieldValue(const TQuandraVariant& value, int32_t fieldIndex) {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetSetFieldValueNil, QuandraMsg::SNilPointer);
  const TQuandraFieldDef& def = cursor_->ShownFieldDefs().GetItem(fieldIndex);
  TRecordBuffer buffer = StateBuffer();
  if (IsBLOBFieldType(def.FieldType()) && !value.IsNull()) {
    TField* field = nullptr;
    for (int i = 0; i < FieldCount(); ++i)
      if (Fields()[i].FieldNo() == fieldIndex + 1) field = &Fields()[i];
    if (!field) QuandraRaise(QuandraErr::DataSetSetFieldValueNil, QuandraMsg::SNilPointer);
    TQuandraBlobStream stream(field, bmWrite);
    if (value.DataSize() > 0) {
      int32_t size = value.DataSize();
      // Texts carry their terminator in the value.
      if (def.DataType() == TQuandraDataType::Memo && size > 0) --size;
      if (def.DataType() == TQuandraDataType::WideMemo && size > 1) size -= 2;
      stream.WriteBuffer(value.Data(), size);
    }
    return;
  }
  cursor_->SetFieldValue(fieldIndex, value, false, buffer);
}

RecordID TQuandraDataSet::GetCurrentRecordID() const {
  if (!cursor_) QuandraRaise(QuandraErr::DataSetGetCurrentRecordIDNoCursor, QuandraMsg::SNilPointer);
  return cursor_->CurrentRecordID;
}
