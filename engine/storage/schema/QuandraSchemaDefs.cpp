#include "engine/storage/schema/QuandraSchemaDefs.h"

#include <algorithm>
#include <limits>

#include "classlib/Text.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraException.h"

namespace {

using DT = TQuandraDataType;
using FT = TQuandraFieldType;
using Kind = TQuandraConstraintKind;

// ---- single bytes and byte runs through the checked helpers ----

void WriteU8(classlib::TStream& s, uint8_t v, int32_t code) { CheckedWrite(&v, 1, s, code); }
void WriteBool(classlib::TStream& s, bool v, int32_t code) { WriteU8(s, v ? 1 : 0, code); }

void WriteBytes(classlib::TStream& s, std::string_view bytes, int32_t code) {
  CheckedWrite(bytes.data(), static_cast<int32_t>(bytes.size()), s, code);
}

uint8_t ReadU8(classlib::TStream& s, int32_t code) {
  uint8_t v = 0;
  CheckedRead(&v, 1, s, code);
  return v;
}

bool ReadBool(classlib::TStream& s, int32_t code) { return ReadU8(s, code) != 0; }

int64_t BytesLeft(classlib::TStream& s) { return s.Size() - s.Position(); }

// A stored value outside its field's limits: the field's read code.
[[noreturn]] void BadStored(classlib::TStream& s, int32_t code, const char* what, int64_t value) {
  QuandraRaiseFmt(code, QuandraMsg::SInvalidStoredDefinition, {what, value, s.Position()});
}

// Reads n name bytes after a length that was already checked against the
// name limit; the bytes must be there.
std::string ReadNameBytes(classlib::TStream& s, int64_t n, int32_t code) {
  if (n > BytesLeft(s)) BadStored(s, code, "name length", n);
  std::string name(static_cast<size_t>(n), '\0');
  CheckedRead(name.data(), static_cast<int32_t>(n), s, code);
  return name;
}

// Checks a stored count against what is left, at minItemSize bytes an item.
void CheckStoredCount(classlib::TStream& s, int32_t count, int32_t minItemSize, int32_t code, const char* what) {
  if (count < 0 || (minItemSize > 0 && int64_t(count) * minItemSize > BytesLeft(s))) BadStored(s, code, what, count);
}

// Room taken ahead for a checked stored count: a list grows from there, so a
// large count in a damaged stream asks for no more than this at once.
int32_t StoredCountRoom(int32_t count) { return std::clamp(count, 0, 64); }

std::string CheckedDefName(std::string_view name, int32_t limit, int32_t code) {
  if (static_cast<int64_t>(name.size()) > limit)
    QuandraRaiseFmt(code, QuandraMsg::SNameTooLong, {std::string(name), limit});
  return std::string(name);
}

// ---- the three ways a constraint writes a name ----

// (length + 1) in one byte, then the length byte and the bytes.
void WriteCountedShortName(classlib::TStream& s, const std::string& name, int32_t countCode, int32_t bytesCode) {
  WriteU8(s, static_cast<uint8_t>(name.size() + 1), countCode);
  std::string bytes(1, static_cast<char>(name.size()));
  bytes += name;
  WriteBytes(s, bytes, bytesCode);
}

std::string ReadCountedShortName(classlib::TStream& s, int32_t countCode, int32_t bytesCode) {
  const uint8_t count = ReadU8(s, countCode);
  if (count == 0) BadStored(s, countCode, "name count", count);
  const std::string bytes = ReadNameBytes(s, count, bytesCode);
  const auto length = static_cast<uint8_t>(bytes[0]);
  if (length > count - 1) BadStored(s, bytesCode, "name length", length);
  return bytes.substr(1, length);
}

// (length + 1) as an int32, then the length byte and the bytes.
void WriteCountedLongName(classlib::TStream& s, const std::string& name, int32_t countCode, int32_t bytesCode) {
  CheckedWriteI32(s, static_cast<int32_t>(name.size() + 1), countCode);
  std::string bytes(1, static_cast<char>(name.size()));
  bytes += name;
  WriteBytes(s, bytes, bytesCode);
}

std::string ReadCountedLongName(classlib::TStream& s, int32_t countCode, int32_t bytesCode) {
  const int32_t count = CheckedReadI32(s, countCode);
  if (count < 1 || count > QuandraMaxNameLength + 1) BadStored(s, countCode, "name count", count);
  const std::string bytes = ReadNameBytes(s, count, bytesCode);
  const auto length = static_cast<uint8_t>(bytes[0]);
  if (length > count - 1) BadStored(s, bytesCode, "name length", length);
  return bytes.substr(1, length);
}

// An int32 length, then the bytes.
void WriteLengthName(classlib::TStream& s, const std::string& name, int32_t lengthCode, int32_t bytesCode) {
  CheckedWriteI32(s, static_cast<int32_t>(name.size()), lengthCode);
  WriteBytes(s, name, bytesCode);
}

std::string ReadLengthName(classlib::TStream& s, int32_t lengthCode, int32_t bytesCode) {
  const int32_t length = CheckedReadI32(s, lengthCode);
  if (length < 0 || length > QuandraMaxNameLength) BadStored(s, lengthCode, "name length", length);
  return ReadNameBytes(s, length, bytesCode);
}

bool IsVarSizeDataType(DT t) { return IsVarTextDataType(t) || IsBLOBDataType(t); }

// Types whose size is a length (characters or bytes).
bool SizeIsLength(DT t) { return IsTextDataType(t) && !IsBLOBDataType(t); }
bool UsesSize(DT t) { return SizeIsLength(t) || t == DT::Bytes || t == DT::VarBytes; }

}  // namespace

std::string QuandraNameKey(std::string_view name) { return classlib::AnsiUpperCase(name); }

namespace {
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

bool QuandraSameName(std::string_view a, std::string_view b) {
  // The usual case of a look-up: the name as it was written.
  if (a == b) return true;
  // Upper-casing maps character by character and ASCII letters to ASCII:
  // names that open with different ASCII letters differ, without a scan.
  if (!a.empty() && !b.empty()) {
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const auto x = static_cast<unsigned char>(a[0]), y = static_cast<unsigned char>(b[0]);
    if (x < 0x80 && y < 0x80 && upper(x) != upper(y)) return false;
  }
  // Most names are plain ASCII, where folding the letters is the whole rule.
  if (IsAscii(a) && IsAscii(b)) return classlib::SameText(a, b);
  return QuandraNameKey(a) == QuandraNameKey(b);
}

// ---------------------------------------------------------------------------
// TQuandraMetaObjectDef

void TQuandraMetaObjectDef::SetName(std::string_view name) { name_ = CheckedDefName(name, QuandraMaxNameLength, 10173); }

void TQuandraMetaObjectDef::Assign(const TQuandraMetaObjectDef& other) {
  if (&other == this) return;
  name_ = other.name_;
  objectID_ = other.objectID_;
}

void TQuandraMetaObjectDef::SaveToStream(classlib::TStream& stream) const {
  WriteU8(stream, static_cast<uint8_t>(name_.size()), 10164);
  if (!name_.empty()) WriteBytes(stream, name_, 10165);
  CheckedWriteI32(stream, objectID_, 10168);
}

void TQuandraMetaObjectDef::LoadFromStream(classlib::TStream& stream) {
  const uint8_t length = ReadU8(stream, 10166);
  name_ = length ? ReadNameBytes(stream, length, 10167) : std::string();
  objectID_ = CheckedReadI32(stream, 10169);
}

// ---------------------------------------------------------------------------
// TQuandraSequenceDef

void TQuandraSequenceDef::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraMetaObjectDef::Assign(other);
  if (auto* o = dynamic_cast<const TQuandraSequenceDef*>(&other); o && o != this) {
    dataType_ = o->dataType_;
    minimum_ = o->minimum_;
    maximum_ = o->maximum_;
    current_ = o->current_;
    increment_ = o->increment_;
    cycled_ = o->cycled_;
  }
}

void TQuandraSequenceDef::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteU8(stream, dataType_, 10206);
  CheckedWriteI64(stream, minimum_, 10207);
  CheckedWriteI64(stream, maximum_, 10208);
  CheckedWriteI64(stream, current_, 10209);
  CheckedWriteI64(stream, increment_, 10210);
  WriteBool(stream, cycled_, 10211);
}

void TQuandraSequenceDef::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  dataType_ = ReadU8(stream, 10212);
  minimum_ = CheckedReadI64(stream, 10213);
  maximum_ = CheckedReadI64(stream, 10214);
  current_ = CheckedReadI64(stream, 10215);
  increment_ = CheckedReadI64(stream, 10216);
  cycled_ = ReadBool(stream, 10217);
}

int64_t TQuandraSequenceDef::NextValue() {
  int64_t next = 0;
  const bool wrapped = __builtin_add_overflow(current_, increment_, &next);
  const bool up = increment_ >= 0;
  const bool pastMaximum = up ? (wrapped || next > maximum_) : (!wrapped && next > maximum_);
  const bool pastMinimum = !up && (wrapped || next < minimum_);
  if (pastMaximum || pastMinimum) {
    next = pastMaximum ? minimum_ : maximum_;
    if (!cycled_ || minimum_ > maximum_) QuandraRaiseFmt(30009, QuandraMsg::SSequenceOverflow, {Name()});
  }
  current_ = next;
  return current_;
}

// ---------------------------------------------------------------------------
// TQuandraFieldDef

bool TQuandraFieldDef::AutoIncValueRange(TQuandraFieldType fieldType, int64_t& lowest, int64_t& highest) {
  switch (fieldType) {
    case FT::AutoIncShortInt: lowest = INT8_MIN, highest = INT8_MAX; return true;
    case FT::AutoIncSmallInt: lowest = INT16_MIN, highest = INT16_MAX; return true;
    case FT::AutoInc:
    case FT::AutoIncInteger: lowest = INT32_MIN, highest = INT32_MAX; return true;
    case FT::AutoIncLargeInt: lowest = INT64_MIN, highest = INT64_MAX; return true;
    case FT::AutoIncByte: lowest = 0, highest = UINT8_MAX; return true;
    case FT::AutoIncWord: lowest = 0, highest = UINT16_MAX; return true;
    case FT::AutoIncCardinal: lowest = 0, highest = UINT32_MAX; return true;
    default: return false;
  }
}

int64_t TQuandraFieldDef::AutoIncMinimum() const {
  int64_t lowest, highest;
  if (!AutoIncValueRange(fieldType_, lowest, highest)) return autoIncMinimum_;
  return std::max(autoIncMinimum_, lowest);
}

int64_t TQuandraFieldDef::AutoIncMaximum() const {
  int64_t lowest, highest;
  if (!AutoIncValueRange(fieldType_, lowest, highest)) return autoIncMaximum_;
  return std::min(autoIncMaximum_, highest);
}

void TQuandraFieldDef::CalculateSizes() {
  if (dataType_ == DT::Unknown) {
    dataSize_ = memoryDataSize_ = 0;
    return;
  }
  dataSize_ = GetValueSize(dataType_, size_);
  memoryDataSize_ = IsVarSizeDataType(dataType_) ? kMemoryReferenceSize : dataSize_;
}

void TQuandraFieldDef::SetFieldType(TQuandraFieldType fieldType, int32_t size) {
  const DT dataType = FieldTypeToDataType(fieldType);
  if (dataType == DT::Unknown)
    QuandraRaiseFmt(30007, QuandraMsg::SUnsuportedDataType, {FieldTypeSQLName(fieldType)});
  // A length so large that the value size leaves 32 bits is as bad as a negative one.
  if (UsesSize(dataType) && (size < 0 || size > (INT32_MAX / 2) - 1))
    QuandraRaiseFmt(10239, QuandraMsg::SInvalidFieldSize, {size, Name()});
  dataType_ = dataType;
  fieldType_ = fieldType;
  size_ = size;
  CalculateSizes();
}

void TQuandraFieldDef::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraMetaObjectDef::Assign(other);
  auto* o = QuandraDefCast<TQuandraFieldDef>(&other);
  if (!o || o == this) return;
  dataType_ = o->dataType_;
  fieldType_ = o->fieldType_;
  size_ = o->size_;
  dataSize_ = o->dataSize_;
  memoryDataSize_ = o->memoryDataSize_;
  dataOffset_ = o->dataOffset_;
  memoryOffset_ = o->memoryOffset_;
  defaultValue_.Assign(o->defaultValue_, true);
  compressionAlgorithm_ = o->compressionAlgorithm_;
  compressionMode_ = o->compressionMode_;
  blobBlockSize_ = o->blobBlockSize_;
  sequenceID_ = o->sequenceID_;
  autoIncIncrement_ = o->autoIncIncrement_;
  autoIncInitial_ = o->autoIncInitial_;
  autoIncMinimum_ = o->autoIncMinimum_;
  autoIncMaximum_ = o->autoIncMaximum_;
  autoIncCycled_ = o->autoIncCycled_;
  formatVersion_ = o->formatVersion_;
}

void TQuandraFieldDef::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteU8(stream, static_cast<uint8_t>(dataType_), 10170);
  WriteU8(stream, static_cast<uint8_t>(fieldType_), 10171);
  CheckedWriteI32(stream, size_, 10172);
  if (IsBLOBDataType(dataType_)) {
    WriteU8(stream, static_cast<uint8_t>(compressionAlgorithm_), 10175);
    WriteU8(stream, compressionMode_, 10176);
    CheckedWriteI32(stream, blobBlockSize_, 10177);
  }
  if (IsAutoIncFieldType(fieldType_)) {
    CheckedWriteI32(stream, sequenceID_, 10178);
    CheckedWriteI64(stream, autoIncIncrement_, 10685);
    CheckedWriteI64(stream, autoIncInitial_, 10686);
    CheckedWriteI64(stream, autoIncMinimum_, 10687);
    CheckedWriteI64(stream, autoIncMaximum_, 10688);
    WriteBool(stream, autoIncCycled_, 10689);
  } else {
    defaultValue_.SaveToStream(stream);
  }
}

void TQuandraFieldDef::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  defaultValue_.Clear(DT::Unknown);
  const uint8_t dataType = ReadU8(stream, 10187);
  const uint8_t fieldType = ReadU8(stream, 10188);
  // The base type always derives from the advanced one; anything else would
  // lay the column out by one type and read it by another.
  if (dataType == 0 || dataType > static_cast<uint8_t>(DT::VarBytes)) BadStored(stream, 10187, "data type", dataType);
  if (FieldTypeToDataType(static_cast<FT>(fieldType)) != static_cast<DT>(dataType))
    BadStored(stream, 10188, "field type", fieldType);
  const int32_t size = CheckedReadI32(stream, 10189);
  if (UsesSize(static_cast<DT>(dataType)) && (size < 0 || size > (INT32_MAX / 2) - 1))
    BadStored(stream, 10189, "field size", size);
  dataType_ = static_cast<DT>(dataType);
  fieldType_ = static_cast<FT>(fieldType);
  size_ = size;
  if (IsBLOBDataType(dataType_)) {
    const uint8_t algorithm = ReadU8(stream, 10192);
    if (algorithm > static_cast<uint8_t>(TQuandraCompressionAlgorithm::Ppm))
      BadStored(stream, 10192, "compression algorithm", algorithm);
    const uint8_t mode = ReadU8(stream, 10193);
    if (mode > 9) BadStored(stream, 10193, "compression mode", mode);
    const int32_t blockSize = CheckedReadI32(stream, 10194);
    if (blockSize <= 0) BadStored(stream, 10194, "BLOB block size", blockSize);
    compressionAlgorithm_ = static_cast<TQuandraCompressionAlgorithm>(algorithm);
    compressionMode_ = mode;
    blobBlockSize_ = blockSize;
  }
  if (IsAutoIncFieldType(fieldType_)) {
    sequenceID_ = CheckedReadI32(stream, 10195);
    autoIncIncrement_ = CheckedReadI64(stream, 10690);
    autoIncInitial_ = CheckedReadI64(stream, 10691);
    autoIncMinimum_ = CheckedReadI64(stream, 10692);
    autoIncMaximum_ = CheckedReadI64(stream, 10693);
    autoIncCycled_ = ReadBool(stream, 10694);
  } else {
    defaultValue_.LoadFromStream(stream);
  }
  CalculateSizes();
}

// ---------------------------------------------------------------------------
// Index definitions

TQuandraIndexColumn::TQuandraIndexColumn(std::string_view name, bool descending, bool caseInsensitive)
    : descending_(descending), caseInsensitive_(caseInsensitive) {
  SetName(name);
}

void TQuandraIndexColumn::SetName(std::string_view name) {
  if (name.empty() || static_cast<int64_t>(name.size()) > QuandraMaxNameLength)
    QuandraRaiseFmt(10174, QuandraMsg::SInvalidIndexColumnName, {std::string(name)});
  name_ = std::string(name);
}

void TQuandraIndexDef::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraMetaObjectDef::Assign(other);
  auto* o = QuandraDefCast<TQuandraIndexDef>(&other);
  if (!o || o == this) return;
  indexKind_ = o->indexKind_;
  columns_ = o->columns_;
  unique_ = o->unique_;
  primary_ = o->primary_;
  rootPage_ = o->rootPage_;
  temporary_ = o->temporary_;
}

TQuandraIndexColumn& TQuandraIndexDef::GetColumn(int32_t index) {
  if (index < 0 || index >= GetColumnCount())
    QuandraRaiseFmt(10697, QuandraMsg::SInvalidDefinitionItemNo, {index, GetColumnCount()});
  return columns_[static_cast<size_t>(index)];
}

const TQuandraIndexColumn& TQuandraIndexDef::GetColumn(int32_t index) const {
  return const_cast<TQuandraIndexDef*>(this)->GetColumn(index);
}

void TQuandraIndexDef::SetColumnCount(int32_t count) {
  if (count < 0) QuandraRaiseFmt(10697, QuandraMsg::SInvalidDefinitionItemNo, {count, GetColumnCount()});
  columns_.resize(static_cast<size_t>(count));
}

TQuandraIndexColumn& TQuandraIndexDef::AddColumn(std::string_view name, bool descending, bool caseInsensitive) {
  columns_.emplace_back(name, descending, caseInsensitive);
  return columns_.back();
}

void TQuandraIndexDef::CheckWritable() const {
  for (const auto& c : columns_)
    if (c.Name().empty()) QuandraRaiseFmt(10196, QuandraMsg::SEmptyIndexColumnName, {Name()});
}

void TQuandraIndexDef::SaveToStream(classlib::TStream& stream) const {
  CheckWritable();
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteU8(stream, indexKind_, 10344);
  WriteBool(stream, unique_, 10345);
  WriteBool(stream, primary_, 10346);
  CheckedWriteI32(stream, GetColumnCount(), 10347);
  CheckedWriteI32(stream, rootPage_, 10348);
  for (const auto& c : columns_) {
    WriteU8(stream, static_cast<uint8_t>(c.Name().size()), 10354);
    WriteBytes(stream, c.Name(), 10355);
    WriteBool(stream, c.Descending(), 10356);
    WriteBool(stream, c.CaseInsensitive(), 10357);
  }
}

void TQuandraIndexDef::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  indexKind_ = ReadU8(stream, 10349);
  unique_ = ReadBool(stream, 10350);
  primary_ = ReadBool(stream, 10351);
  const int32_t count = CheckedReadI32(stream, 10352);
  // Each column takes at least a length byte, one name byte and two flags.
  CheckStoredCount(stream, count, 4, 10352, "index column count");
  const int32_t rootPage = CheckedReadI32(stream, 10353);
  if (rootPage < -1) BadStored(stream, 10353, "root page", rootPage);
  rootPage_ = rootPage;
  temporary_ = false;
  columns_.clear();
  columns_.reserve(static_cast<size_t>(StoredCountRoom(count)));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t length = ReadU8(stream, 10358);
    if (length == 0) BadStored(stream, 10358, "index column name length", length);
    TQuandraIndexColumn column;
    column.SetName(ReadNameBytes(stream, length, 10359));
    column.SetDescending(ReadBool(stream, 10360));
    column.SetCaseInsensitive(ReadBool(stream, 10361));
    columns_.push_back(std::move(column));
  }
}

// ---------------------------------------------------------------------------
// Constraint definitions

const TQuandraConstraintColumn& TQuandraConstraintColumns::Get(int32_t index) const {
  if (index < 0 || index >= Count()) QuandraRaiseFmt(10698, QuandraMsg::SInvalidDefinitionItemNo, {index, Count()});
  return items_[static_cast<size_t>(index)];
}

void TQuandraConstraintColumns::Add(std::string_view name, int32_t objectID) {
  items_.push_back({CheckedDefName(name, QuandraMaxNameLength, 10191), objectID});
}

void TQuandraConstraintColumns::SetObjectID(int32_t index, int32_t objectID) {
  Get(index);
  items_[static_cast<size_t>(index)].ObjectID = objectID;
}

std::string TQuandraConstraintDefReferences::CheckedName(std::string_view name) const {
  return CheckedDefName(name, maxNameLength_, 10190);
}

void TQuandraConstraintDefReferences::SetTableName(std::string_view name) { tableName_ = CheckedName(name); }
void TQuandraConstraintDefReferences::SetPartnerName(std::string_view name) { partnerName_ = CheckedName(name); }
void TQuandraConstraintDefReferences::SetTargetName(std::string_view name) { targetName_ = CheckedName(name); }

void TQuandraConstraintDefReferences::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraConstraintDef::Assign(other);
  auto* o = dynamic_cast<const TQuandraConstraintDefReferences*>(&other);
  if (!o || o == this) return;
  // Through the setters: a name may not fit this kind's form.
  SetTableName(o->tableName_);
  SetPartnerName(o->partnerName_);
  SetTargetName(o->targetName_);
  tableID_ = o->tableID_;
  partnerID_ = o->partnerID_;
  targetID_ = o->targetID_;
}

namespace {

// Write and read codes of the three IDs and of the three names (count, bytes).
struct RefCodes {
  int32_t ids[3];
  int32_t names[6];
};
constexpr RefCodes kNotNullWrite{{10240, 10241, 10242}, {10243, 10244, 10245, 10246, 10247, 10248}};
constexpr RefCodes kNotNullRead{{10249, 10250, 10251}, {10252, 10253, 10254, 10255, 10256, 10257}};
constexpr RefCodes kCheckWrite{{10227, 10228, 10229}, {10221, 10222, 10223, 10224, 10225, 10226}};
constexpr RefCodes kCheckRead{{10230, 10231, 10232}, {10233, 10234, 10235, 10236, 10237, 10238}};
constexpr RefCodes kUniqueWrite{{30313, 30314, 30318}, {30315, 30316, 30317, 30318, 30400, 30401}};
constexpr RefCodes kUniqueRead{{30303, 30304, 30317}, {30305, 30306, 30307, 30308, 30396, 30398}};

}  // namespace

void TQuandraConstraintDefNotNull::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDef::SaveToStream(stream);
  const RefCodes& c = kNotNullWrite;
  CheckedWriteI32(stream, TableID(), c.ids[0]);
  CheckedWriteI32(stream, PartnerID(), c.ids[1]);
  CheckedWriteI32(stream, TargetID(), c.ids[2]);
  WriteCountedShortName(stream, TableName(), c.names[0], c.names[1]);
  WriteCountedShortName(stream, PartnerName(), c.names[2], c.names[3]);
  WriteCountedShortName(stream, TargetName(), c.names[4], c.names[5]);
}

void TQuandraConstraintDefNotNull::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  const RefCodes& c = kNotNullRead;
  SetTableID(CheckedReadI32(stream, c.ids[0]));
  SetPartnerID(CheckedReadI32(stream, c.ids[1]));
  SetTargetID(CheckedReadI32(stream, c.ids[2]));
  SetTableName(ReadCountedShortName(stream, c.names[0], c.names[1]));
  SetPartnerName(ReadCountedShortName(stream, c.names[2], c.names[3]));
  SetTargetName(ReadCountedShortName(stream, c.names[4], c.names[5]));
}

void TQuandraConstraintDefCheck::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraConstraintDefReferences::Assign(other);
  auto* o = dynamic_cast<const TQuandraConstraintDefCheck*>(&other);
  if (!o || o == this) return;
  minimum_.Assign(o->minimum_, true);
  maximum_.Assign(o->maximum_, true);
}

void TQuandraConstraintDefCheck::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDef::SaveToStream(stream);
  const RefCodes& c = kCheckWrite;
  CheckedWriteI32(stream, TableID(), c.ids[0]);
  CheckedWriteI32(stream, PartnerID(), c.ids[1]);
  CheckedWriteI32(stream, TargetID(), c.ids[2]);
  WriteCountedShortName(stream, TableName(), c.names[0], c.names[1]);
  WriteCountedShortName(stream, PartnerName(), c.names[2], c.names[3]);
  WriteCountedShortName(stream, TargetName(), c.names[4], c.names[5]);
  minimum_.SaveToStream(stream);
  maximum_.SaveToStream(stream);
}

void TQuandraConstraintDefCheck::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  const RefCodes& c = kCheckRead;
  SetTableID(CheckedReadI32(stream, c.ids[0]));
  SetPartnerID(CheckedReadI32(stream, c.ids[1]));
  SetTargetID(CheckedReadI32(stream, c.ids[2]));
  SetTableName(ReadCountedShortName(stream, c.names[0], c.names[1]));
  SetPartnerName(ReadCountedShortName(stream, c.names[2], c.names[3]));
  SetTargetName(ReadCountedShortName(stream, c.names[4], c.names[5]));
  minimum_.LoadFromStream(stream);
  maximum_.LoadFromStream(stream);
}

void TQuandraConstraintDefUnique::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraConstraintDefReferences::Assign(other);
  auto* o = dynamic_cast<const TQuandraConstraintDefUnique*>(&other);
  if (!o || o == this) return;
  columns_ = o->columns_;
}

void TQuandraConstraintDefUnique::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDef::SaveToStream(stream);
  const RefCodes& c = kUniqueWrite;
  CheckedWriteI32(stream, TableID(), c.ids[0]);
  CheckedWriteI32(stream, PartnerID(), c.ids[1]);
  CheckedWriteI32(stream, TargetID(), c.ids[2]);
  WriteCountedLongName(stream, TableName(), c.names[0], c.names[1]);
  WriteCountedLongName(stream, PartnerName(), c.names[2], c.names[3]);
  WriteCountedLongName(stream, TargetName(), c.names[4], c.names[5]);
  CheckedWriteI32(stream, columns_.Count(), 30394);
  for (int32_t i = 0; i < columns_.Count(); ++i) {
    CheckedWriteI32(stream, columns_.Get(i).ObjectID, 30395);
    WriteCountedLongName(stream, columns_.Get(i).Name, 30397, 30399);
  }
}

void TQuandraConstraintDefUnique::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  const RefCodes& c = kUniqueRead;
  SetTableID(CheckedReadI32(stream, c.ids[0]));
  SetPartnerID(CheckedReadI32(stream, c.ids[1]));
  SetTargetID(CheckedReadI32(stream, c.ids[2]));
  SetTableName(ReadCountedLongName(stream, c.names[0], c.names[1]));
  SetPartnerName(ReadCountedLongName(stream, c.names[2], c.names[3]));
  SetTargetName(ReadCountedLongName(stream, c.names[4], c.names[5]));
  const int32_t count = CheckedReadI32(stream, 30309);
  CheckStoredCount(stream, count, 9, 30309, "constraint column count");
  columns_.Clear();
  columns_.Reserve(StoredCountRoom(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = CheckedReadI32(stream, 30310);
    columns_.Add(ReadCountedLongName(stream, 30311, 30312), id);
  }
}

void TQuandraConstraintDefForeignKeyAction::SetOtherTableName(std::string_view name) {
  otherTableName_ = CheckedDefName(name, QuandraMaxNameLength, 10190);
}

void TQuandraConstraintDefForeignKeyAction::SetPartnerName(std::string_view name) {
  partnerName_ = CheckedDefName(name, QuandraMaxNameLength, 10190);
}

void TQuandraConstraintDefForeignKeyAction::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraConstraintDef::Assign(other);
  auto* o = dynamic_cast<const TQuandraConstraintDefForeignKeyAction*>(&other);
  if (!o || o == this) return;
  otherTableName_ = o->otherTableName_;
  otherTableID_ = o->otherTableID_;
  partnerName_ = o->partnerName_;
  partnerID_ = o->partnerID_;
  onDelete_ = o->onDelete_;
  onUpdate_ = o->onUpdate_;
  matchType_ = o->matchType_;
  columns_ = o->columns_;
}

void TQuandraConstraintDefForeignKeyAction::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteLengthName(stream, otherTableName_, 11408, 11409);
  CheckedWriteI32(stream, otherTableID_, 11410);
  WriteLengthName(stream, partnerName_, 11436, 11437);
  CheckedWriteI32(stream, partnerID_, 11438);
  WriteU8(stream, onDelete_, 11412);
  WriteU8(stream, onUpdate_, 11413);
  WriteU8(stream, matchType_, 11411);
  CheckedWriteI32(stream, columns_.Count(), 11414);
  for (int32_t i = 0; i < columns_.Count(); ++i) {
    CheckedWriteI32(stream, columns_.Get(i).ObjectID, 11415);
    WriteLengthName(stream, columns_.Get(i).Name, 11416, 11417);
  }
}

void TQuandraConstraintDefForeignKeyAction::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  otherTableName_ = ReadLengthName(stream, 11398, 11399);
  otherTableID_ = CheckedReadI32(stream, 11400);
  partnerName_ = ReadLengthName(stream, 11439, 11440);
  partnerID_ = CheckedReadI32(stream, 11441);
  onDelete_ = ReadU8(stream, 11402);
  onUpdate_ = ReadU8(stream, 11403);
  matchType_ = ReadU8(stream, 11401);
  const int32_t count = CheckedReadI32(stream, 11404);
  CheckStoredCount(stream, count, 8, 11404, "constraint column count");
  columns_.Clear();
  columns_.Reserve(StoredCountRoom(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = CheckedReadI32(stream, 11405);
    columns_.Add(ReadLengthName(stream, 11406, 11407), id);
  }
}

// ---------------------------------------------------------------------------
// TQuandraMetaObjectDefs

void TQuandraMetaObjectDefs::CheckIndex(int32_t index, int32_t code) const {
  if (index < 0 || index >= GetCount()) QuandraRaiseFmt(code, QuandraMsg::SInvalidDefinitionItemNo, {index, GetCount()});
}

TQuandraMetaObjectDef& TQuandraMetaObjectDefs::AddItem(std::unique_ptr<TQuandraMetaObjectDef> def) {
  if (!def || !Accepts(*def)) QuandraRaiseFmt(10681, QuandraMsg::SInvalidDefinitionClass, {ClassName()});
  items_.push_back(std::move(def));
  return *items_.back();
}

TQuandraMetaObjectDef& TQuandraMetaObjectDefs::InternalAddCreated() {
  QuandraRaiseFmt(30339, QuandraMsg::SMethodNotOverrided, {"InternalAddCreated", ClassName()});
}

void TQuandraMetaObjectDefs::SaveToStream(classlib::TStream& stream) const {
  for (const auto& item : items_) item->CheckWritable();
  CheckedWriteI32(stream, GetCount(), 10158);
}

void TQuandraMetaObjectDefs::LoadFromStream(classlib::TStream& stream) {
  Clear();
  const int32_t count = CheckedReadI32(stream, 10159);
  CheckStoredCount(stream, count, MinStoredItemSize(), 10159, "definition count");
  Reserve(StoredCountRoom(count));
  LoadItems(stream, count);
}

void TQuandraMetaObjectDefs::Assign(const TQuandraMetaObjectDefs& other) {
  if (&other == this) return;
  Clear();
  items_.reserve(other.items_.size());
  for (const auto& item : other.items_) {
    if (IndexOfName(item->Name()) >= 0) QuandraRaiseFmt(10424, QuandraMsg::SDuplicateFieldName, {item->Name()});
    InternalAddCreated().Assign(*item);
  }
}

void TQuandraMetaObjectDefs::Delete(int32_t index) {
  CheckIndex(index, 10683);
  items_.erase(items_.begin() + index);
}

void TQuandraMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TQuandraMetaObjectDef> def) {
  if (index != GetCount()) CheckIndex(index, 10684);
  if (!def || !Accepts(*def)) QuandraRaiseFmt(10681, QuandraMsg::SInvalidDefinitionClass, {ClassName()});
  items_.insert(items_.begin() + index, std::move(def));
}

void TQuandraMetaObjectDefs::Move(int32_t from, int32_t to) {
  CheckIndex(from, 10695);
  CheckIndex(to, 10695);
  if (from == to) return;
  auto item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
}

void TQuandraMetaObjectDefs::Clear() { items_.clear(); }

int32_t TQuandraMetaObjectDefs::IndexOfName(std::string_view name) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (QuandraSameName(items_[i]->Name(), name)) return static_cast<int32_t>(i);
  return -1;
}

TQuandraMetaObjectDef* TQuandraMetaObjectDefs::FindByName(std::string_view name) const {
  const int32_t i = IndexOfName(name);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

int32_t TQuandraMetaObjectDefs::IndexOfID(int32_t objectID) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->ObjectID() == objectID) return static_cast<int32_t>(i);
  return -1;
}

TQuandraMetaObjectDef* TQuandraMetaObjectDefs::FindByID(int32_t objectID) const {
  const int32_t i = IndexOfID(objectID);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

// ---------------------------------------------------------------------------
// TQuandraFieldDefs

bool TQuandraFieldDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  return QuandraDefCast<TQuandraFieldDef>(&def) != nullptr;
}

TQuandraFieldDef& TQuandraFieldDefs::InternalAddCreated() {
  auto def = std::make_unique<TQuandraFieldDef>();
  def->SetFormatVersion(formatVersion_);
  return static_cast<TQuandraFieldDef&>(TQuandraMetaObjectDefs::AddItem(std::move(def)));
}

void TQuandraFieldDefs::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDefs::SaveToStream(stream);
  for (const auto& item : items_) {
    auto& def = static_cast<TQuandraFieldDef&>(*item);
    def.SetFormatVersion(formatVersion_);
    def.SaveToStream(stream);
  }
}

void TQuandraFieldDefs::LoadItems(classlib::TStream& stream, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    auto def = std::make_unique<TQuandraFieldDef>();
    def->SetFormatVersion(formatVersion_);
    def->LoadFromStream(stream);
    items_.push_back(std::move(def));
  }
}

void TQuandraFieldDefs::CalculateLayout() {
  const int64_t bitmap = NullBitmapSize();
  int64_t data = bitmap, memory = bitmap;
  hasVarSizeFields_ = hasAutoIncFields_ = hasDefaultValues_ = false;
  for (const auto& item : items_) {
    auto& def = static_cast<TQuandraFieldDef&>(*item);
    def.dataOffset_ = static_cast<int32_t>(std::min<int64_t>(data, INT32_MAX));
    def.memoryOffset_ = static_cast<int32_t>(std::min<int64_t>(memory, INT32_MAX));
    data += def.DataSize();
    memory += def.MemoryDataSize();
    if (data > INT32_MAX || memory > INT32_MAX)
      QuandraRaiseFmt(10682, QuandraMsg::SRecordLayoutTooLarge, {std::max(data, memory)});
    if (IsVarSizeDataType(def.DataType())) hasVarSizeFields_ = true;
    if (IsAutoIncFieldType(def.FieldType())) hasAutoIncFields_ = true;
    if (!def.DefaultValue().IsNull()) hasDefaultValues_ = true;
  }
  dataLayoutSize_ = static_cast<int32_t>(data);
  memoryLayoutSize_ = static_cast<int32_t>(memory);
}

// ---------------------------------------------------------------------------
// TQuandraIndexDefs

bool TQuandraIndexDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  return QuandraDefCast<TQuandraIndexDef>(&def) != nullptr;
}

TQuandraIndexDef& TQuandraIndexDefs::InternalAddCreated() {
  return static_cast<TQuandraIndexDef&>(TQuandraMetaObjectDefs::AddItem(std::make_unique<TQuandraIndexDef>()));
}

void TQuandraIndexDefs::Assign(const TQuandraMetaObjectDefs& other) {
  const int32_t count = GetCount();
  bool inPlace = &other != this && other.GetCount() == count;
  // TQuandraIndexDef::Assign copies every field, so a definition assigned in
  // place is the one a fresh definition would be.
  for (int32_t i = 0; i < count && inPlace; ++i) {
    const TQuandraMetaObjectDef& item = other.GetItem(i);
    const TQuandraMetaObjectDef& own = *items_[static_cast<size_t>(i)];
    inPlace = typeid(item) == typeid(TQuandraIndexDef) && typeid(own) == typeid(TQuandraIndexDef);
    // A name met twice raises in the base's Assign, which leaves what it added.
    for (int32_t j = 0; j < i && inPlace; ++j) inPlace = !QuandraSameName(other.GetItem(j).Name(), item.Name());
  }
  if (!inPlace) {
    TQuandraMetaObjectDefs::Assign(other);
    return;
  }
  for (int32_t i = 0; i < count; ++i) items_[static_cast<size_t>(i)]->Assign(other.GetItem(i));
}

void TQuandraIndexDefs::SetItem(int32_t index, std::unique_ptr<TQuandraIndexDef> def) {
  CheckIndex(index, 10696);
  if (!def) QuandraRaiseFmt(10681, QuandraMsg::SInvalidDefinitionClass, {ClassName()});
  items_[static_cast<size_t>(index)] = std::move(def);
}

void TQuandraIndexDefs::SaveToStream(classlib::TStream& stream) const {
  int32_t count = 0;
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraIndexDef&>(*item);
    if (def.Temporary()) continue;
    def.CheckWritable();
    ++count;
  }
  CheckedWriteI32(stream, count, 10343);
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraIndexDef&>(*item);
    if (!def.Temporary()) def.SaveToStream(stream);
  }
}

void TQuandraIndexDefs::LoadItems(classlib::TStream& stream, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    auto def = std::make_unique<TQuandraIndexDef>();
    def->LoadFromStream(stream);
    items_.push_back(std::move(def));
  }
}

int32_t TQuandraIndexDefs::FindIndexByFields(const classlib::TStringList* fieldNames,
                                             const classlib::TStringList* directions,
                                             const classlib::TStringList* caseSettings) const {
  if (!fieldNames) QuandraRaise(10389, QuandraMsg::SNilPointer);
  if (!directions) QuandraRaise(10390, QuandraMsg::SNilPointer);
  if (!caseSettings) QuandraRaise(10391, QuandraMsg::SNilPointer);
  const int n = fieldNames->Count();
  if (directions->Count() != n) QuandraRaiseFmt(10276, QuandraMsg::SDifferentListsLength, {n, directions->Count()});
  if (caseSettings->Count() != n)
    QuandraRaiseFmt(10277, QuandraMsg::SDifferentListsLength, {n, caseSettings->Count()});
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraIndexDef&>(*item);
    if (def.GetColumnCount() < n) continue;
    bool match = true;
    for (int i = 0; i < n && match; ++i) {
      const TQuandraIndexColumn& c = def.GetColumn(i);
      const std::string& direction = (*directions)[i];
      const std::string& caseSetting = (*caseSettings)[i];
      match = QuandraSameName(c.Name(), (*fieldNames)[i]) &&
              !(classlib::SameText(direction, "ASC") && c.Descending()) &&
              !(classlib::SameText(direction, "DESC") && !c.Descending()) &&
              !(classlib::SameText(caseSetting, "CASE") && c.CaseInsensitive()) &&
              !(classlib::SameText(caseSetting, "NO_CASE") && !c.CaseInsensitive());
    }
    if (match) return def.ObjectID();
  }
  return -1;
}

TQuandraIndexDef* TQuandraIndexDefs::FindPrimaryIndex() const {
  for (const auto& item : items_) {
    auto& def = static_cast<TQuandraIndexDef&>(*item);
    if (def.Primary()) return &def;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TQuandraSequenceDefs

bool TQuandraSequenceDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  return dynamic_cast<const TQuandraSequenceDef*>(&def) != nullptr;
}

TQuandraSequenceDef& TQuandraSequenceDefs::InternalAddCreated() {
  return static_cast<TQuandraSequenceDef&>(TQuandraMetaObjectDefs::AddItem(std::make_unique<TQuandraSequenceDef>()));
}

// ---------------------------------------------------------------------------
// TQuandraConstraintDefs

bool TQuandraConstraintDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  return dynamic_cast<const TQuandraConstraintDef*>(&def) != nullptr;
}

void TQuandraConstraintDefs::RecomputeFlags() {
  hasForeignKeys_ = isReferenced_ = false;
  for (const auto& item : items_) {
    const Kind k = static_cast<const TQuandraConstraintDef&>(*item).Kind();
    if (k == Kind::ForeignKey) hasForeignKeys_ = true;
    if (k == Kind::ForeignKeyAction) isReferenced_ = true;
  }
}

TQuandraMetaObjectDef& TQuandraConstraintDefs::AddItem(std::unique_ptr<TQuandraMetaObjectDef> def) {
  TQuandraMetaObjectDef& added = TQuandraMetaObjectDefs::AddItem(std::move(def));
  RecomputeFlags();
  return added;
}

void TQuandraConstraintDefs::Insert(int32_t index, std::unique_ptr<TQuandraMetaObjectDef> def) {
  TQuandraMetaObjectDefs::Insert(index, std::move(def));
  RecomputeFlags();
}

void TQuandraConstraintDefs::Delete(int32_t index) {
  TQuandraMetaObjectDefs::Delete(index);
  RecomputeFlags();
}

void TQuandraConstraintDefs::Clear() {
  TQuandraMetaObjectDefs::Clear();
  RecomputeFlags();
}

TQuandraConstraintDefNotNull& TQuandraConstraintDefs::AddNotNull() {
  return static_cast<TQuandraConstraintDefNotNull&>(AddItem(std::make_unique<TQuandraConstraintDefNotNull>()));
}
TQuandraConstraintDefCheck& TQuandraConstraintDefs::AddCheck() {
  return static_cast<TQuandraConstraintDefCheck&>(AddItem(std::make_unique<TQuandraConstraintDefCheck>()));
}
TQuandraConstraintDefPrimary& TQuandraConstraintDefs::AddPrimary() {
  return static_cast<TQuandraConstraintDefPrimary&>(AddItem(std::make_unique<TQuandraConstraintDefPrimary>()));
}
TQuandraConstraintDefUnique& TQuandraConstraintDefs::AddUnique() {
  return static_cast<TQuandraConstraintDefUnique&>(AddItem(std::make_unique<TQuandraConstraintDefUnique>()));
}
TQuandraConstraintDefForeignKey& TQuandraConstraintDefs::AddForeignKey() {
  return static_cast<TQuandraConstraintDefForeignKey&>(AddItem(std::make_unique<TQuandraConstraintDefForeignKey>()));
}
TQuandraConstraintDefForeignKeyAction& TQuandraConstraintDefs::AddForeignKeyAction() {
  return static_cast<TQuandraConstraintDefForeignKeyAction&>(
      AddItem(std::make_unique<TQuandraConstraintDefForeignKeyAction>()));
}

namespace {

TQuandraConstraintDef& AddByKind(TQuandraConstraintDefs& defs, uint8_t kind, int32_t code, bool loading) {
  switch (static_cast<Kind>(kind)) {
    case Kind::PrimaryKey: return defs.AddPrimary();
    case Kind::ForeignKey: return defs.AddForeignKey();
    case Kind::Unique: return defs.AddUnique();
    case Kind::NotNull: return defs.AddNotNull();
    case Kind::Check: return defs.AddCheck();
    case Kind::ForeignKeyAction: return defs.AddForeignKeyAction();
  }
  if (loading) QuandraRaiseFmt(code, QuandraMsg::SUnknownConstraintType, {kind});
  QuandraRaise(code, QuandraMsg::SNotImplementedYet);
}

}  // namespace

void TQuandraConstraintDefs::Assign(const TQuandraMetaObjectDefs& other) {
  if (&other == this) return;
  Clear();
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    auto* def = dynamic_cast<const TQuandraConstraintDef*>(&other.GetItem(i));
    if (!def) QuandraRaise(30035, QuandraMsg::SNotImplementedYet);
    AddByKind(*this, static_cast<uint8_t>(def->Kind()), 30035, false).Assign(*def);
  }
}

void TQuandraConstraintDefs::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDefs::SaveToStream(stream);
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraConstraintDef&>(*item);
    WriteU8(stream, static_cast<uint8_t>(def.Kind()), 10219);
    def.SaveToStream(stream);
  }
}

void TQuandraConstraintDefs::LoadItems(classlib::TStream& stream, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t kind = ReadU8(stream, 10220);
    AddByKind(*this, kind, 30316, true);
    try {
      GetItem(GetCount() - 1).LoadFromStream(stream);
    } catch (...) {
      Delete(GetCount() - 1);  // only complete items stay
      throw;
    }
  }
}

bool TQuandraConstraintDefs::HasUpdateActions() const {
  if (!isReferenced_) return false;
  for (const auto& item : items_)
    if (auto* a = dynamic_cast<const TQuandraConstraintDefForeignKeyAction*>(item.get());
        a && a->Kind() == Kind::ForeignKeyAction && a->OnUpdate() != TQuandraConstraintDefForeignKeyAction::kActionNoAction)
      return true;
  return false;
}

bool TQuandraConstraintDefs::HasDeleteActions() const {
  if (!isReferenced_) return false;
  for (const auto& item : items_)
    if (auto* a = dynamic_cast<const TQuandraConstraintDefForeignKeyAction*>(item.get());
        a && a->Kind() == Kind::ForeignKeyAction && a->OnDelete() != TQuandraConstraintDefForeignKeyAction::kActionNoAction)
      return true;
  return false;
}
