/*
 * Shared cursor and session routines: reading and writing column values in record buffers by table
 * or projected number, keeping the projection of every column, renaming a column together with its
 * constraints, handing out record buffers with one spare block kept per cursor, position blocks,
 * and session sequence values. A value read starts in GetFieldValue, which finds the column in
 * line and falls back to GetFieldValueChecked for anything doubtful. ReadValueAt then splits by
 * type into texts, BLOB streams and raw bytes. projectionPending_ marks an owned projection still
 * to be copied from FieldDefs, and projectionChecked_ keeps a true answer of ShowsAllColumns until
 * something that could change it clears the flag.
 */
#include "engine/storage/QuandraCursors.h"

#include <cstring>
#include <utility>

#include "classlib/Text.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"
#include "engine/storage/QuandraRecordBuffer.h"

namespace {
// Out of line, so the checks on every field access stay cheap.
[[noreturn, gnu::noinline, gnu::cold]] void RaiseFieldNumber(int32_t code, int32_t fieldNo, int32_t count) {
  QuandraRaiseFmt(code, QuandraMsg::SInvalidFieldNumber, {fieldNo, count});
}
[[noreturn, gnu::noinline, gnu::cold]] void RaiseBlobValue(int32_t code, int32_t fieldNo, const std::string& table) {
  QuandraRaiseFmt(code, QuandraMsg::SSettingBlobValueNotAllowed, {fieldNo, table});
}

// A text filling its column whole, cut as a copy out of the record is cut.
// Out of line: its buffers would weigh on every field read.
[[gnu::noinline]] void ReadWholeColumnText(const TQuandraFieldDefs& defs, int32_t tableNo,
                                           const TQuandraFieldDef& def, const uint8_t* record,
                                           TQuandraVariant& value) {
  const bool wide = IsWideTextDataType(def.DataType());
  // Short columns are read on the stack.
  const auto size = static_cast<size_t>(def.DataSize());
  uint8_t small[256];
  std::vector<uint8_t> large;
  // Columns over 256 bytes get a heap buffer; otherwise large stays empty and the stack array is
  // used.
  if (size > sizeof small) large.resize(size);
  uint8_t* text = large.empty() ? small : large.data();
  // The column is copied out of the record; the scan below finds its terminator in that copy, not
  // in the record.
  GetRecordFieldData(tableNo, &defs, text, record);
  size_t n = 0;
  // Wide texts end at two zero bytes on an even offset, narrow ones at one zero byte; n counts the
  // bytes before it.
  if (wide)
    while (text[n] || text[n + 1]) n += 2;
  else
    while (text[n]) ++n;
  if (n == 0)
    value.Clear(def.DataType());
  else
    value.SetData(text, static_cast<int32_t>(n + (wide ? 2 : 1)), true, def.DataType());
}

// A text column's value: its bytes and terminator; an empty text is NULL. A
// text whose terminator lies within the column is its bytes as they stand
// (borrowed or copied straight from the record); only one filling the column
// whole needs the cut of a copy. Out of line: see GetFieldValue.
[[gnu::noinline]] void ReadTextValue(const TQuandraFieldDefs& fields, int32_t tableNo, const TQuandraFieldDef& def,
                                     const uint8_t* record, TQuandraVariant& value, bool borrow) {
  const TQuandraDataType type = def.DataType();
  const bool wide = type == TQuandraDataType::WideChar || type == TQuandraDataType::WideVarchar;
  const uint8_t* src = record + def.DataOffset();
  const int32_t size = def.DataSize();
  int32_t n = 0;
  if (wide) {
    while (n + 1 < size && (src[n] || src[n + 1])) n += 2;
  } else if (size > 0) {
    const void* end = std::memchr(src, 0, static_cast<size_t>(size));
    n = end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - src) : size;
  }
  // No terminator inside the column: a narrow n equals size, and for wide text n + 1 >= size also
  // covers a column too short for the terminator. Size 10 narrow with a zero at 3 gives n 3 and a
  // 4-byte value; with no zero n is 10 and the whole-column path runs.
  if (n + (wide ? 1 : 0) >= size) {
    ReadWholeColumnText(fields, tableNo, def, record, value);
    return;
  }
  if (n == 0)
    value.Clear(type);
  else
    value.SetData(src, n + (wide ? 2 : 1), !borrow, type);
}

// Whether N bytes at A and B are the same: loads of 8, 4 or 1 bytes that
// may overlap, so that a short name costs a few compares, not a loop.
bool SameBytes(const char* a, const char* b, size_t n) {
  // memcpy loads read unaligned bytes without casting the pointers.
  auto load8 = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    // Whole 8-byte blocks strictly before the last one, then the final 8 bytes, which may overlap
    // them: n 13 compares bytes 0..7, then 5..12.
    for (size_t i = 0; i + 8 < n; i += 8)
      if (load8(a + i) != load8(b + i)) return false;
    return load8(a + n - 8) == load8(b + n - 8);
  }
  // For 4 to 7 bytes the first four and the last four overlap and cover every byte: n 6 compares
  // 0..3 and 2..5.
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  if (n == 0) return true;
  // For 1 to 3 bytes, first, middle and last cover them all: n 2 compares bytes 0, 1 and 1.
  return a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1];
}

// TQuandraVariant::SetData out of line, for sizes other than 4 and 8.
[[gnu::noinline]] void SetValueData(TQuandraVariant& value, const uint8_t* data, int32_t size, bool copy,
                                    TQuandraDataType type) {
  value.SetData(data, size, copy, type);
}
}  // namespace

// ---------------------------------------------------------------------------
// Projected columns

void TQuandraProjectedFieldDef::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraFieldDef::Assign(other);
  // A plain column definition leaves TableFieldNo as it was.
  if (auto* o = QuandraDefCast<TQuandraProjectedFieldDef>(&other)) TableFieldNo = o->TableFieldNo;
}

TQuandraProjectedFieldDef& TQuandraProjectedFieldDefs::InternalAddCreated() {
  auto def = std::make_unique<TQuandraProjectedFieldDef>();
  // Each new column takes the set's format version before it joins the list.
  def->SetFormatVersion(FormatVersion());
  return static_cast<TQuandraProjectedFieldDef&>(TQuandraMetaObjectDefs::AddItem(std::move(def)));
}

bool TQuandraProjectedFieldDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  // Only projected definitions may join, which the static cast in GetItem relies on.
  return QuandraDefCast<TQuandraProjectedFieldDef>(&def) != nullptr;
}

void TQuandraProjectedFieldDefs::AssignTableColumns(const TQuandraFieldDefs& tableColumns) {
  // After the clear, projected column i shows table column i, with its name, type and size copied.
  Clear();
  Reserve(tableColumns.GetCount());
  for (int32_t i = 0; i < tableColumns.GetCount(); ++i) {
    TQuandraProjectedFieldDef& def = Add();
    def.Assign(tableColumns.GetItem(i));
    def.TableFieldNo = i;
  }
}

// ---------------------------------------------------------------------------
// TQuandraCursor

TQuandraCursor::TQuandraCursor() : projected_(&ownedProjection_) {}

TQuandraCursor::~TQuandraCursor() {
  if (!spareRecord_) return;
  // The spare block was set aside with the memory manager; TakeBack returns it as an ordinary
  // block before freeing. Any failure is swallowed, so the destructor never throws.
  void* spare = MemoryManager().TakeBack(spareRecord_);
  try {
    MemoryManager().FreeAndNillMem(spare);
  } catch (...) {
  }
}

void TQuandraCursor::FillProjection() const {
  // Both marks are dropped before the copy, because the columns now change.
  projectionPending_ = false;
  projectionChecked_ = false;
  projected_->AssignTableColumns(FieldDefs());
}

void TQuandraCursor::ClearProjection() {
  projectionPending_ = false;
  projectionChecked_ = false;
  // A given projection belongs to its giver, so only the owned one is emptied.
  if (!ProjectionGiven) projected_->Clear();
}

bool TQuandraCursor::ShowsAllColumns() const noexcept {
  if (ProjectionGiven) return false;
  // A pending projection will be copied from FieldDefs as every column, so it counts without
  // comparing.
  if (projectionPending_) return true;
  const TQuandraFieldDefs& columns = FieldDefs();
  const int32_t count = columns.GetCount();
  // An empty table, or a projection of another length, cannot be the all-columns one.
  if (count == 0 || ownedProjection_.GetCount() != count) return false;
  // An alias or a changed column makes it another projection. Names are
  // short: compared in line, the cheap fields first.
  for (int32_t i = 0; i < count; ++i) {
    const TQuandraProjectedFieldDef& shown = ownedProjection_.GetItem(i);
    const TQuandraFieldDef& column = columns.GetItem(i);
    const std::string& a = shown.Name();
    const std::string& b = column.Name();
    // Numbers and name lengths are compared first, so most mismatches leave before the bytes are
    // compared; names must match exactly, letter case included.
    if (shown.TableFieldNo != i || shown.FieldType() != column.FieldType() || shown.Size() != column.Size() ||
        a.size() != b.size())
      return false;
    if (!SameBytes(a.data(), b.data(), a.size())) return false;
  }
  return true;
}

bool TQuandraCursor::StillShowsAllColumns() noexcept {
  // Only a true answer is kept: a false one is computed again on every call until something clears
  // projectionChecked_.
  if (!projectionChecked_) projectionChecked_ = ShowsAllColumns();
  return projectionChecked_;
}

bool TQuandraCursor::GiveAllColumnsProjection(TQuandraProjectedFieldDefs& keep) noexcept {
  // A pending projection has no columns to hand over, and keep must be empty so that the swap
  // leaves the owned projection empty.
  if (projectionPending_ || keep.GetCount() != 0 || !ShowsAllColumns()) return false;
  // The owned projection is now empty, so the kept true answer no longer holds.
  projectionChecked_ = false;
  ownedProjection_.SwapColumns(keep);
  return true;
}

bool TQuandraCursor::TakeAllColumnsProjection(TQuandraProjectedFieldDefs& kept) noexcept {
  // Only counts are compared; names and types in kept are taken as they are.
  if (ProjectionGiven || kept.GetCount() == 0 || kept.GetCount() != FieldDefs().GetCount()) return false;
  // Cleared before the swap, so kept comes back empty instead of holding the old columns.
  ownedProjection_.Clear();
  ownedProjection_.SwapColumns(kept);
  projectionPending_ = false;
  projectionChecked_ = false;
  return true;
}

void TQuandraCursor::SetGivenProjection(TQuandraProjectedFieldDefs* projection) {
  // Both marks reset because the shown projection changes either way; with null, projected_ points
  // back at the owned projection as it stands.
  projectionPending_ = false;
  projectionChecked_ = false;
  if (projection) {
    projected_ = projection;
    ProjectionGiven = true;
    return;
  }
  projected_ = &ownedProjection_;
  ProjectionGiven = false;
}

void TQuandraCursor::RenameField(const std::string& oldName, const std::string& newName) {
  // The projection keeps the names it showed before.
  if (projectionPending_) FillProjection();
  TQuandraFieldDefs& fields = EditFieldDefs();
  TQuandraFieldDef* def = fields.FindFieldDef(oldName);
  if (!def) QuandraRaiseFmt(QuandraErr::CursorRenameFieldNotFound, QuandraMsg::SRenameFieldNotFound, {oldName});
  TQuandraFieldDef* existing = fields.FindFieldDef(newName);
  // When the new name finds the column itself, the rename goes ahead.
  if (existing && existing != def)
    QuandraRaiseFmt(QuandraErr::CursorRenameFieldNameTaken, QuandraMsg::SCannotRenameFieldExists, {oldName, newName});
  // The new name is cut to at most QuandraMaxNameLength bytes; the column and its constraints all
  // take the cut name.
  const std::string cut(classlib::Utf8TruncateBytes(newName, QuandraMaxNameLength));
  // NOT NULL and CHECK constraints name their column; they take the new name
  // too, and one that cannot refuses the rename before anything changes.
  std::vector<TQuandraConstraintDefReferences*> followers;
  TQuandraConstraintDefs& constraints = EditConstraintDefs();
  for (int32_t i = 0; i < constraints.GetCount(); ++i) {
    auto* ref = dynamic_cast<TQuandraConstraintDefReferences*>(&constraints.GetItem(i));
    if (!ref) continue;
    const auto kind = ref->Kind();
    if ((kind == TQuandraConstraintKind::NotNull || kind == TQuandraConstraintKind::Check) &&
        QuandraSameName(ref->TargetName(), def->Name())) {
      // A name too long for this constraint is set right away, before the column changes, so a
      // refusal raises with nothing renamed yet.
      if (static_cast<int32_t>(cut.size()) > ref->MaxReferenceNameLength()) ref->SetTargetName(cut);
      followers.push_back(ref);
    }
  }
  // The column is renamed first, then each constraint collected under the old name, which the
  // column no longer has.
  def->SetName(cut);
  for (auto* ref : followers) ref->SetTargetName(cut);
}

void TQuandraCursor::UnsupportedIndexOperation(int32_t, int32_t) {
  QuandraRaise(QuandraErr::CursorIndexOperationNotSupported, QuandraMsg::SOperationNotSupported);
}

void TQuandraCursor::UnsupportedRecordOperation(int32_t, int32_t) {
  QuandraRaise(QuandraErr::CursorRecordOperationNotSupported, QuandraMsg::SOperationNotSupported);
}

void TQuandraCursor::SetIndexName(const std::string& name) {
  IndexName = name;
  // An empty name, or one no index has, leaves no index active (-1).
  const TQuandraIndexDef* def = name.empty() ? nullptr : IndexDefs().FindIndexDef(name);
  CurrentIndexID = def ? def->ObjectID() : -1;
}

int32_t TQuandraCursor::TableFieldNoOf(int32_t projectedNo, int32_t code) const {
  const TQuandraProjectedFieldDefs& projected = ShownFieldDefs();
  const int32_t count = projected.GetCount();
  // Checks both steps: the projected number against the projection, then the table number it holds
  // against the current columns, which a projection's TableFieldNo need not fit.
  if (projectedNo < 0 || projectedNo >= count) RaiseFieldNumber(code, projectedNo, count);
  const int32_t tableNo = projected.GetItem(projectedNo).TableFieldNo;
  if (tableNo < 0 || tableNo >= FieldDefs().GetCount()) RaiseFieldNumber(code, tableNo, FieldDefs().GetCount());
  return tableNo;
}

bool TQuandraCursor::GetFieldData(int32_t fieldNo, const uint8_t* buffer, void* data) const {
  // The projected number becomes a table column number before the record layer reads it.
  return GetRecordFieldData(TableFieldNoOf(fieldNo, QuandraErr::CursorGetFieldDataBadFieldNo), &FieldDefs(), data,
                            buffer);
}

void TQuandraCursor::SetFieldData(int32_t fieldNo, uint8_t* buffer, const void* data, int32_t dataSize) {
  SetRecordFieldData(TableFieldNoOf(fieldNo, QuandraErr::CursorSetFieldDataBadFieldNo), &FieldDefs(), data, buffer,
                     dataSize);
}

const TQuandraFieldDef& TQuandraCursor::ColumnOf(int32_t fieldNo, bool tableNumbering, int32_t code,
                                                 int32_t& tableNo) const {
  if (tableNumbering) {
    // With table numbering, fieldNo is checked against the columns directly; otherwise the
    // projection maps it.
    if (fieldNo < 0 || fieldNo >= FieldDefs().GetCount()) RaiseFieldNumber(code, fieldNo, FieldDefs().GetCount());
    tableNo = fieldNo;
  } else {
    tableNo = TableFieldNoOf(fieldNo, code);
  }
  return FieldDefs().GetItem(tableNo);
}

void TQuandraCursor::ReadBlobValue(int32_t fieldNo, int32_t tableNo, const TQuandraFieldDef& def,
                                   TQuandraVariant& value) {
  // BLOB streams are opened by projected column.
  int32_t projectedNo = fieldNo;
  if (projectionPending_) FillProjection();
  // fieldNo is mostly already the projected column showing tableNo; otherwise the first projected
  // column that shows it is searched, as table numbering requires.
  if (projected_->GetCount() <= fieldNo || projected_->GetItem(fieldNo).TableFieldNo != tableNo) {
    projectedNo = -1;
    for (int32_t i = 0; i < projected_->GetCount(); ++i)
      if (projected_->GetItem(i).TableFieldNo == tableNo) {
        projectedNo = i;
        break;
      }
    // A table column the projection does not show cannot be opened as a stream.
    if (projectedNo < 0)
      QuandraRaiseFmt(QuandraErr::CursorReadBlobNotProjected, QuandraMsg::SInvalidFieldNumber,
                      {tableNo, projected_->GetCount()});
  }
  // Memos are texts and carry a terminator; BLOB values are their bytes
  // alone, as parameters and TOBLOB give them.
  const int32_t terminator =
      def.DataType() == TQuandraDataType::WideMemo ? 2 : (def.DataType() == TQuandraDataType::Memo ? 1 : 0);
  // A 5-byte Memo becomes a 6-byte value ending in a zero, a 5-byte WideMemo 7 bytes, and a 5-byte
  // BLOB stays 5 bytes.
  TQuandraStream* stream = OpenBlob(false, projectedNo, TQuandraBlobOpenMode::Read);
  void* block = nullptr;
  try {
    if (!stream) QuandraRaise(QuandraErr::CursorReadBlobNoStream, QuandraMsg::SNilPointer);
    const int64_t size = stream->GetSize();
    // A stream reporting no bytes gives a NULL of the column's type.
    if (size <= 0) {
      value.Clear(def.DataType());
    } else {
      // n plus the terminator must fit the int32 size that GetMem and SetData take.
      if (size > INT32_MAX - terminator)
        QuandraRaise(QuandraErr::CursorReadBlobTooLarge, QuandraMsg::SBufferSizeExceeded);
      const auto n = static_cast<int32_t>(size);
      block = MemoryManager().GetMem(static_cast<uint32_t>(n + terminator));
      // Reads from the start wherever the stream was left.
      stream->Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
      stream->ReadBuffer(block, n);
      std::memset(static_cast<uint8_t*>(block) + n, 0, static_cast<size_t>(terminator));
      // The copy flag is set, so the block can be freed right after.
      value.SetData(block, n + terminator, true, def.DataType());
      MemoryManager().FreeAndNillMem(block);
    }
  } catch (...) {
    if (block) MemoryManager().FreeAndNillMem(block);
    CloseBlob(projectedNo);
    throw;
  }
  CloseBlob(projectedNo);
}

// Column TABLENO of RECORD into value, once every check passed.
inline void TQuandraCursor::ReadValueAt(int32_t fieldNo, int32_t tableNo, const uint8_t* record,
                                        TQuandraVariant& value, bool borrow) {
  const TQuandraFieldDef& def = FieldDefs().GetItem(tableNo);
  const TQuandraDataType type = def.DataType();
  // The null bit is tested first, so a NULL BLOB opens no stream.
  if (IsRecordFieldNull(record, tableNo)) return value.Clear(type);
  // Neither a text nor a BLOB or memo (IsTextDataType, IsBLOBDataType): the
  // common case, told by two range tests for every value a query reads.
  if (type >= TQuandraDataType::Char && type <= TQuandraDataType::WideVarchar)
    return ReadTextValue(FieldDefs(), tableNo, def, record, value, borrow);
  // BLOB, Memo and WideMemo are read whole through a stream opened by projected number.
  if (type >= TQuandraDataType::BLOB && type <= TQuandraDataType::WideMemo)
    return ReadBlobValue(fieldNo, tableNo, def, value);
  // Most are 4 or 8 bytes: taken in line without a call.
  const uint8_t* data = record + def.DataOffset();
  const int32_t size = def.DataSize();
  // Sizes 4 and 8 reach SetData as constants in line; every other size goes through the
  // out-of-line SetValueData.
  if (size == 4) return value.SetData(data, 4, !borrow, type);
  if (size == 8) return value.SetData(data, 8, !borrow, type);
  SetValueData(value, data, size, !borrow, type);
}

void TQuandraCursor::GetFieldValue(int32_t fieldNo, TQuandraVariant& value, bool tableNumbering, bool borrow) {
  // The column found in line, as ColumnOf finds it: a result read back asks
  // for every value of every row this way. Whatever is not a number or date
  // ends in a call of its own (a bad number or a projection still to make in
  // the checked reader), so that this path saves no registers.
  int32_t tableNo = fieldNo;
  if (!tableNumbering) {
    const TQuandraProjectedFieldDefs& projected = *projected_;
    // A pending projection or an out-of-range number goes to the checked path, which fills the
    // projection or raises.
    if (projectionPending_ || fieldNo < 0 || fieldNo >= projected.GetCount())
      return GetFieldValueChecked(fieldNo, value, tableNumbering, borrow);
    tableNo = projected.GetItem(fieldNo).TableFieldNo;
  }
  const uint8_t* record = RecordBuffer;
  // The same happens for a table number the columns lack, or for a missing record buffer.
  if (tableNo < 0 || tableNo >= FieldDefs().GetCount() || !record)
    return GetFieldValueChecked(fieldNo, value, tableNumbering, borrow);
  ReadValueAt(fieldNo, tableNo, record, value, borrow);
}

void TQuandraCursor::GetFieldValueChecked(int32_t fieldNo, TQuandraVariant& value, bool tableNumbering,
                                          bool borrow) {
  const TQuandraFieldDefs& fields = FieldDefs();
  // The error code follows the numbering asked for, for every check below.
  const int32_t code =
      tableNumbering ? QuandraErr::CursorGetFieldValueBadTableNo : QuandraErr::CursorGetFieldValueBadProjectedNo;
  int32_t tableNo = fieldNo;
  if (!tableNumbering) {
    // ShownFieldDefs fills a pending projection before the count is checked.
    const TQuandraProjectedFieldDefs& projected = ShownFieldDefs();
    if (fieldNo < 0 || fieldNo >= projected.GetCount()) RaiseFieldNumber(code, fieldNo, projected.GetCount());
    tableNo = projected.GetItem(fieldNo).TableFieldNo;
  }
  if (tableNo < 0 || tableNo >= fields.GetCount()) RaiseFieldNumber(code, tableNo, fields.GetCount());
  if (!RecordBuffer) QuandraRaise(QuandraErr::CursorGetFieldValueNoRecordBuffer, QuandraMsg::SNilPointer);
  ReadValueAt(fieldNo, tableNo, RecordBuffer, value, borrow);
}

void TQuandraCursor::SetFieldValue(int32_t fieldNo, const TQuandraVariant& value, bool tableNumbering,
                                   uint8_t* buffer) {
  int32_t tableNo = 0;
  const TQuandraFieldDef& def = ColumnOf(
      fieldNo, tableNumbering,
      tableNumbering ? QuandraErr::CursorSetFieldValueBadTableNo : QuandraErr::CursorSetFieldValueBadProjectedNo,
      tableNo);
  // Falls back to RecordBuffer; with neither present it raises.
  if (!buffer) buffer = RecordBuffer;
  if (!buffer) QuandraRaise(QuandraErr::CursorSetFieldValueNoRecordBuffer, QuandraMsg::SNilPointer);
  // NULL only sets the bit, even for a BLOB column, since the BLOB check comes after.
  if (value.IsNull()) {
    SetRecordFieldNull(buffer, tableNo, true);
    return;
  }
  if (IsBLOBDataType(def.DataType()))
    RaiseBlobValue(tableNumbering ? QuandraErr::CursorSetFieldValueBlobByTableNo
                                  : QuandraErr::CursorSetFieldValueBlobByProjectedNo,
                   fieldNo, TableName);
  if (value.DataType() == def.DataType()) {
    // A value filling a column of fixed size (a key by an integer mostly) is
    // copied as SetRecordFieldData would, without finding the column again.
    const TQuandraDataType type = def.DataType();
    const bool text = type == TQuandraDataType::Char || type == TQuandraDataType::Varchar ||
                      type == TQuandraDataType::WideChar || type == TQuandraDataType::WideVarchar;
    // Same type, not text, and exactly the column's size, such as an 8-byte integer into an 8-byte
    // column: moved in directly and the null bit cleared. Texts and sizes that differ go through
    // SetRecordFieldData.
    if (!text && value.Data() && value.DataSize() == def.DataSize() && def.DataSize() > 0) {
      std::memmove(buffer + def.DataOffset(), value.Data(), static_cast<size_t>(def.DataSize()));
      SetRecordFieldNull(buffer, tableNo, false);
      return;
    }
    SetRecordFieldData(tableNo, &FieldDefs(), value.Data(), buffer, value.DataSize());
    return;
  }
  void* converted = nullptr;
  int32_t size = 0;
  // Other types are converted into a block from the memory manager, which is freed on both the
  // normal and the failing path.
  ConvertValue(value.Data(), value.DataSize(), value.DataType(), def.DataType(), converted, size);
  try {
    SetRecordFieldData(tableNo, &FieldDefs(), converted, buffer, size);
  } catch (...) {
    MemoryManager().FreeAndNillMem(converted);
    throw;
  }
  MemoryManager().FreeAndNillMem(converted);
}

uint8_t* TQuandraCursor::AllocRecordBuffer() const {
  const auto size = static_cast<uint32_t>(RecordSize);
  // The spare is reused only when it matches the current RecordSize; a layout changed since gets
  // fresh memory.
  if (spareRecord_ && spareRecordSize_ == size && size > 0) {
    // exchange clears spareRecord_ so the block is handed out once; it is zeroed again to match
    // GetZeroedMem.
    auto* buffer = static_cast<uint8_t*>(MemoryManager().TakeBack(std::exchange(spareRecord_, nullptr)));
    std::memset(buffer, 0, size);
    return buffer;
  }
  return static_cast<uint8_t*>(MemoryManager().GetZeroedMem(size));
}

void TQuandraCursor::FreeRecordBuffer(uint8_t*& buffer) const {
  if (!buffer) return;
  // Only a block of this cursor's record size is kept, so that the next
  // buffer it hands out has that size whoever made this one.
  const auto size = static_cast<uint32_t>(RecordSize);
  // At most one spare is kept: with one already held, a zero size, or a SetAside refusal, the
  // buffer is freed.
  if (!spareRecord_ && size > 0 && MemoryManager().SetAside(buffer, size)) {
    // The caller's pointer is nulled as the block becomes the spare.
    spareRecord_ = std::exchange(buffer, nullptr);
    spareRecordSize_ = size;
    return;
  }
  MemoryManager().FreeAndNil(buffer);
}

uint8_t* TQuandraCursor::AllocKeyBuffer() const {
  return static_cast<uint8_t*>(MemoryManager().GetZeroedMem(static_cast<uint32_t>(KeyBufferSize)));
}

void TQuandraCursor::ClearRecordBuffer(uint8_t* buffer) {
  // Zeros up to the end of the RecordID, leaving the last byte of a RecordSize buffer (the state
  // byte) to InitRecord.
  std::memset(buffer, 0, static_cast<size_t>(KeyBufferSize));
  InitRecord(buffer, false);
}

void TQuandraCursor::SetRecordLayout() {
  // A table's shared columns come with their layout.
  if (fieldDefs_.IsOwn()) fieldDefs_.Edit().CalculateLayout();
  const TQuandraFieldDefs& fields = FieldDefs();
  FirstFieldOffset = fields.NullBitmapSize();
  FieldDataSize = fields.DataLayoutSize();
  // Column data of FieldDataSize bytes, then the stored RecordID, then one state byte in record
  // buffers only: FieldDataSize 20 with a 6-byte RecordID gives KeyBufferSize 26 and RecordSize
  // 27.
  KeyBufferSize = FieldDataSize + static_cast<int32_t>(RecordID::kStoredSize);
  RecordSize = KeyBufferSize + 1;
}

void* TQuandraCursor::GetPosition() const {
  // Two flag bytes, then the RecordID from byte 2; the caller gives the block back through
  // FreePosition.
  auto* p = static_cast<uint8_t*>(MemoryManager().GetMem(kPositionSize));
  p[0] = BOF ? 1 : 0;
  p[1] = EOF_ ? 1 : 0;
  CurrentRecordID.Store(p + 2);
  return p;
}

void TQuandraCursor::SetPosition(const void* position) {
  // position must hold the layout GetPosition writes.
  const auto* p = static_cast<const uint8_t*>(position);
  BOF = p[0] != 0;
  EOF_ = p[1] != 0;
  CurrentRecordID = RecordID::Load(p + 2);
}

void TQuandraCursor::FreePosition(void*& position) {
  if (position) MemoryManager().FreeAndNillMem(position);
}

// ---------------------------------------------------------------------------
// TQuandraBaseSession

TQuandraBaseSession::~TQuandraBaseSession() {
  CryptoInfo.Wipe();
  ConnectParams.Wipe();
}

void TQuandraBaseSession::CreateDatabase() {
  QuandraRaise(QuandraErr::CursorSessionCreateDatabaseNotSupported, QuandraMsg::SOperationNotSupported);
}

void TQuandraBaseSession::IgnoredDatabaseOperation() {
  QuandraRaise(QuandraErr::CursorSessionDatabaseOperationNotSupported, QuandraMsg::SOperationNotSupported);
}

void TQuandraBaseSession::IgnoredNamedDatabaseOperation(const std::string&) {
  QuandraRaise(QuandraErr::CursorSessionNamedDatabaseOperationNotSupported, QuandraMsg::SOperationNotSupported);
}

TQuandraSessionNamedObject* TQuandraBaseSession::FindNamedObject(std::string_view name) const {
  for (const auto& item : NamedObjects)
    if (item && item->Name == name) return item.get();
  return nullptr;
}

bool TQuandraBaseSession::FindSequenceValue(const std::string& name, int64_t& value) const {
  // Only the first object of that name is tried, so a name first held by another kind of object
  // reads as no sequence.
  auto* found = dynamic_cast<const TQuandraSessionNamedObjectSequenceValue*>(FindNamedObject(name));
  if (!found) return false;
  value = found->Value;
  return true;
}

void TQuandraBaseSession::SetSequenceValue(const std::string& name, int64_t value) {
  auto* found = dynamic_cast<TQuandraSessionNamedObjectSequenceValue*>(FindNamedObject(name));
  // When the first object of that name is of another kind, a new sequence object of that name is
  // appended after it.
  if (!found) {
    auto made = std::make_unique<TQuandraSessionNamedObjectSequenceValue>(name);
    found = made.get();
    NamedObjects.push_back(std::move(made));
  }
  found->Value = value;
}

