/*
 * Defines the schema definitions for fields, indexes, sequences and constraints, the lists that
 * own them, and how each one is written to and read from a binary stream. Each definition writes
 * the base name and object ID first, then its own members in a fixed order that its LoadFromStream
 * reads back exactly. A list writes an item count and then its items; a constraint list also puts
 * a kind byte before each item so that loading can build the right class. On load, stored lengths
 * and counts are checked against the bytes left in the stream before anything is allocated, and a
 * failure raises with the read code of the member that failed. Field lists also compute the record
 * layout, and constraint lists recompute their foreign-key flags after each add, insert, delete
 * and clear.
 */
#include "engine/storage/schema/QuandraSchemaDefs.h"

#include <algorithm>
#include <limits>

#include "classlib/Text.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

using DT = TQuandraDataType;
using FT = TQuandraFieldType;
using Kind = TQuandraConstraintKind;

// ---- single bytes and byte runs through the checked helpers ----

void WriteU8(classlib::TStream& s, uint8_t v, int32_t code) { CheckedWrite(&v, 1, s, code); }
// True is stored as byte 1 and false as 0. ReadBool reads any nonzero byte back as true.
void WriteBool(classlib::TStream& s, bool v, int32_t code) { WriteU8(s, v ? 1 : 0, code); }

// The byte count is passed to CheckedWrite as an int32. An empty view writes zero bytes.
void WriteBytes(classlib::TStream& s, std::string_view bytes, int32_t code) {
  CheckedWrite(bytes.data(), static_cast<int32_t>(bytes.size()), s, code);
}

// v starts at zero, so the value is defined before CheckedRead fills it.
uint8_t ReadU8(classlib::TStream& s, int32_t code) {
  uint8_t v = 0;
  CheckedRead(&v, 1, s, code);
  return v;
}

bool ReadBool(classlib::TStream& s, int32_t code) { return ReadU8(s, code) != 0; }

// Bytes between the current position and the end of the stream. For example, size 100 at position
// 90 gives 10. Stored lengths and counts are checked against this before anything is allocated for
// them.
int64_t BytesLeft(classlib::TStream& s) { return s.Size() - s.Position(); }

// A stored value outside its field's limits: the field's read code.
[[noreturn]] void BadStored(classlib::TStream& s, int32_t code, const char* what, int64_t value) {
  // The message carries what was wrong, the bad value and the stream position where reading
  // stopped. The function is noreturn, so callers need no branch after calling it.
  QuandraRaiseFmt(code, QuandraMsg::SInvalidStoredDefinition, {what, value, s.Position()});
}

// Reads n name bytes after a length that was already checked against the
// name limit; the bytes must be there.
std::string ReadNameBytes(classlib::TStream& s, int64_t n, int32_t code) {
  // A damaged length cannot ask for more than the stream still holds. For example, n = 200 with 50
  // bytes left raises here, before the string is allocated.
  if (n > BytesLeft(s)) BadStored(s, code, "name length", n);
  // The string is sized to n zero bytes, and CheckedRead then overwrites it in place.
  std::string name(static_cast<size_t>(n), '\0');
  CheckedRead(name.data(), static_cast<int32_t>(n), s, code);
  return name;
}

// Checks a stored count against what is left, at minItemSize bytes an item.
void CheckStoredCount(classlib::TStream& s, int32_t count, int32_t minItemSize, int32_t code, const char* what) {
  // A count is rejected when it is negative or when count times minItemSize is more than the bytes
  // left. The product is taken in int64, so a count near INT32_MAX cannot overflow. For example,
  // count 1000 at 4 bytes each needs 4000 bytes, so it raises with 3000 left. A minItemSize of 0
  // checks only the sign.
  if (count < 0 || (minItemSize > 0 && int64_t(count) * minItemSize > BytesLeft(s))) BadStored(s, code, what, count);
}

// Room taken ahead for a checked stored count: a list grows from there, so a
// large count in a damaged stream asks for no more than this at once.
int32_t StoredCountRoom(int32_t count) { return std::clamp(count, 0, 64); }

// Returns a copy of name when its size in bytes is within limit. Otherwise it raises with code,
// quoting the name and the limit. The limit counts bytes, not characters.
std::string CheckedDefName(std::string_view name, int32_t limit, int32_t code) {
  if (static_cast<int64_t>(name.size()) > limit)
    QuandraRaiseFmt(code, QuandraMsg::SNameTooLong, {std::string(name), limit});
  return std::string(name);
}

// ---- the three ways a constraint writes a name ----

// (length + 1) in one byte, then the length byte and the bytes.
void WriteCountedShortName(classlib::TStream& s, const std::string& name, int32_t countCode, int32_t bytesCode) {
  // The count byte covers the length byte plus the name bytes. For example, "T1" writes count 3,
  // then the bytes 2, 'T', '1'.
  WriteU8(s, static_cast<uint8_t>(name.size() + 1), countCode);
  // Putting the length byte inside the counted block lets the reader check it against the count.
  std::string bytes(1, static_cast<char>(name.size()));
  bytes += name;
  WriteBytes(s, bytes, bytesCode);
}

std::string ReadCountedShortName(classlib::TStream& s, int32_t countCode, int32_t bytesCode) {
  // A count of 0 is rejected because the block must hold at least the length byte. The whole block
  // of count bytes is consumed, even if the length says the name is shorter.
  const uint8_t count = ReadU8(s, countCode);
  if (count == 0) BadStored(s, countCode, "name count", count);
  const std::string bytes = ReadNameBytes(s, count, bytesCode);
  const auto length = static_cast<uint8_t>(bytes[0]);
  // The length may not run past the block. For example, count 5 with the bytes [2,'A','B','x','y']
  // returns "AB", and the two extra bytes are skipped.
  if (length > count - 1) BadStored(s, bytesCode, "name length", length);
  return bytes.substr(1, length);
}

// (length + 1) as an int32, then the length byte and the bytes.
void WriteCountedLongName(classlib::TStream& s, const std::string& name, int32_t countCode, int32_t bytesCode) {
  // The layout is the same as the short form, but the count is an int32 instead of one byte.
  CheckedWriteI32(s, static_cast<int32_t>(name.size() + 1), countCode);
  std::string bytes(1, static_cast<char>(name.size()));
  bytes += name;
  WriteBytes(s, bytes, bytesCode);
}

std::string ReadCountedLongName(classlib::TStream& s, int32_t countCode, int32_t bytesCode) {
  const int32_t count = CheckedReadI32(s, countCode);
  // The count runs from 1 up to a full-length name plus its length byte, so the block can never be
  // larger than a valid name.
  if (count < 1 || count > QuandraMaxNameLength + 1) BadStored(s, countCode, "name count", count);
  const std::string bytes = ReadNameBytes(s, count, bytesCode);
  // The length byte is read as unsigned, so it ranges from 0 to 255 before it is checked against
  // count - 1.
  const auto length = static_cast<uint8_t>(bytes[0]);
  if (length > count - 1) BadStored(s, bytesCode, "name length", length);
  return bytes.substr(1, length);
}

// An int32 length, then the bytes.
void WriteLengthName(classlib::TStream& s, const std::string& name, int32_t lengthCode, int32_t bytesCode) {
  // There is no leading length byte inside the bytes, only the int32 length followed by the name.
  CheckedWriteI32(s, static_cast<int32_t>(name.size()), lengthCode);
  WriteBytes(s, name, bytesCode);
}

std::string ReadLengthName(classlib::TStream& s, int32_t lengthCode, int32_t bytesCode) {
  const int32_t length = CheckedReadI32(s, lengthCode);
  // A length of 0 is allowed and reads back as an empty name. The range is 0 to
  // QuandraMaxNameLength.
  if (length < 0 || length > QuandraMaxNameLength) BadStored(s, lengthCode, "name length", length);
  return ReadNameBytes(s, length, bytesCode);
}

// Fields of these types keep a reference of kMemoryReferenceSize in the memory layout instead of
// the value itself (see CalculateSizes).
bool IsVarSizeDataType(DT t) { return IsVarTextDataType(t) || IsBLOBDataType(t); }

// Types whose size is a length (characters or bytes).
bool SizeIsLength(DT t) { return IsTextDataType(t) && !IsBLOBDataType(t); }
// These types take their size from the field size. SetFieldType and LoadFromStream check that size
// against the same bounds for them.
bool UsesSize(DT t) { return SizeIsLength(t) || t == DT::Bytes || t == DT::VarBytes; }

}  // namespace

// Upper-cases with classlib::AnsiUpperCase. QuandraSameName compares these keys when either name
// has a byte of 0x80 or above.
std::string QuandraNameKey(std::string_view name) { return classlib::AnsiUpperCase(name); }

namespace {
// True when every byte is below 0x80. An empty string counts as ASCII.
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

// Case-insensitive name equality, tried in order from the cheapest test: exact bytes, then the
// first letters, then an ASCII-only compare, then the full upper-cased keys.
bool QuandraSameName(std::string_view a, std::string_view b) {
  // The usual case of a look-up: the name as it was written.
  if (a == b) return true;
  // Upper-casing maps character by character and ASCII letters to ASCII:
  // names that open with different ASCII letters differ, without a scan.
  if (!a.empty() && !b.empty()) {
    // Folds only the bytes a to z and leaves every other byte unchanged.
    const auto upper = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const auto x = static_cast<unsigned char>(a[0]), y = static_cast<unsigned char>(b[0]);
    // Applies only when both first bytes are ASCII, because a non-ASCII byte may fold under ANSI
    // upper-casing. For example, "abc" and "Xbc" fold to 'A' and 'X' and return false at once.
    if (x < 0x80 && y < 0x80 && upper(x) != upper(y)) return false;
  }
  // Most names are plain ASCII, where folding the letters is the whole rule.
  if (IsAscii(a) && IsAscii(b)) return classlib::SameText(a, b);
  // Reached only when at least one name has a byte of 0x80 or above. Both names are compared by
  // their full upper-cased keys.
  return QuandraNameKey(a) == QuandraNameKey(b);
}

// ---------------------------------------------------------------------------
// TQuandraMetaObjectDef

void TQuandraMetaObjectDef::SetName(std::string_view name) {
  // Names longer than QuandraMaxNameLength bytes raise SchemaDefSetNameTooLong and leave the old
  // name in place.
  name_ = CheckedDefName(name, QuandraMaxNameLength, QuandraErr::SchemaDefSetNameTooLong);
}

void TQuandraMetaObjectDef::Assign(const TQuandraMetaObjectDef& other) {
  // Copies only the name and the object ID. The derived Assign methods call this first and then
  // copy their own members.
  if (&other == this) return;
  name_ = other.name_;
  objectID_ = other.objectID_;
}

void TQuandraMetaObjectDef::SaveToStream(classlib::TStream& stream) const {
  // Layout: one length byte, the name bytes (none for an empty name) and an int32 object ID.
  // LoadFromStream reads the same three parts.
  WriteU8(stream, static_cast<uint8_t>(name_.size()), QuandraErr::SchemaDefSaveNameLengthFailed);
  if (!name_.empty()) WriteBytes(stream, name_, QuandraErr::SchemaDefSaveNameFailed);
  CheckedWriteI32(stream, objectID_, QuandraErr::SchemaDefSaveObjectIDFailed);
}

void TQuandraMetaObjectDef::LoadFromStream(classlib::TStream& stream) {
  const uint8_t length = ReadU8(stream, QuandraErr::SchemaDefLoadBadNameLength);
  // A zero length gives an empty name without reading further. Otherwise the bytes must all be in
  // the stream.
  name_ = length ? ReadNameBytes(stream, length, QuandraErr::SchemaDefLoadBadName) : std::string();
  objectID_ = CheckedReadI32(stream, QuandraErr::SchemaDefLoadBadObjectID);
}

// ---------------------------------------------------------------------------
// TQuandraSequenceDef

void TQuandraSequenceDef::Assign(const TQuandraMetaObjectDef& other) {
  // The base part is copied even when other is a different kind of definition. The sequence
  // members are copied only when other is another sequence.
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
  // Order: data type byte, minimum, maximum, current, increment, cycled flag. LoadFromStream reads
  // them in the same order.
  WriteU8(stream, dataType_, QuandraErr::SchemaSeqSaveDataTypeFailed);
  CheckedWriteI64(stream, minimum_, QuandraErr::SchemaSeqSaveMinimumFailed);
  CheckedWriteI64(stream, maximum_, QuandraErr::SchemaSeqSaveMaximumFailed);
  CheckedWriteI64(stream, current_, QuandraErr::SchemaSeqSaveCurrentFailed);
  CheckedWriteI64(stream, increment_, QuandraErr::SchemaSeqSaveIncrementFailed);
  WriteBool(stream, cycled_, QuandraErr::SchemaSeqSaveCycledFailed);
}

void TQuandraSequenceDef::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  // The sequence values are taken as stored; none of them is range-checked here.
  dataType_ = ReadU8(stream, QuandraErr::SchemaSeqLoadBadDataType);
  minimum_ = CheckedReadI64(stream, QuandraErr::SchemaSeqLoadBadMinimum);
  maximum_ = CheckedReadI64(stream, QuandraErr::SchemaSeqLoadBadMaximum);
  current_ = CheckedReadI64(stream, QuandraErr::SchemaSeqLoadBadCurrent);
  increment_ = CheckedReadI64(stream, QuandraErr::SchemaSeqLoadBadIncrement);
  cycled_ = ReadBool(stream, QuandraErr::SchemaSeqLoadBadCycled);
}

// Moves current_ by increment_ and returns the new value, restarting at the other bound when
// cycled or raising when not.
int64_t TQuandraSequenceDef::NextValue() {
  int64_t next = 0;
  // __builtin_add_overflow returns true when the exact sum does not fit in int64, and next then
  // holds the wrapped result.
  const bool wrapped = __builtin_add_overflow(current_, increment_, &next);
  const bool up = increment_ >= 0;
  // With a zero or positive increment, an overflow can only go past INT64_MAX, so it counts as
  // past the maximum. With a negative increment, an overflow only counts as past the minimum, but
  // an unwrapped result above the maximum still counts as past it. For example, current 9,
  // increment 2 and maximum 10 give 11, which is past the maximum.
  const bool pastMaximum = up ? (wrapped || next > maximum_) : (!wrapped && next > maximum_);
  const bool pastMinimum = !up && (wrapped || next < minimum_);
  if (pastMaximum || pastMinimum) {
    // Going past the maximum restarts at minimum_, and going past the minimum restarts at
    // maximum_. For example, with range 1..10, cycled, current 9 and increment 2, the result is 1.
    next = pastMaximum ? minimum_ : maximum_;
    // Raises when the sequence does not cycle, or when minimum_ > maximum_ leaves no value to
    // restart at. The raise comes before current_ is assigned, so current_ keeps its old value.
    if (!cycled_ || minimum_ > maximum_)
      QuandraRaiseFmt(QuandraErr::SchemaSeqNextValueOverflow, QuandraMsg::SSequenceOverflow, {Name()});
  }
  // current_ changes only after every bound check has passed.
  current_ = next;
  return current_;
}

// ---------------------------------------------------------------------------
// TQuandraFieldDef

bool TQuandraFieldDef::AutoIncValueRange(TQuandraFieldType fieldType, int64_t& lowest, int64_t& highest) {
  // Fills in the bounds of the integer type behind each auto-increment field type. For any other
  // type it returns false and leaves lowest and highest untouched.
  switch (fieldType) {
    case FT::AutoIncShortInt: lowest = INT8_MIN, highest = INT8_MAX; return true;
    case FT::AutoIncSmallInt: lowest = INT16_MIN, highest = INT16_MAX; return true;
    case FT::AutoInc:
    // AutoInc and AutoIncInteger share the signed 32-bit range.
    case FT::AutoIncInteger: lowest = INT32_MIN, highest = INT32_MAX; return true;
    case FT::AutoIncLargeInt: lowest = INT64_MIN, highest = INT64_MAX; return true;
    case FT::AutoIncByte: lowest = 0, highest = UINT8_MAX; return true;
    case FT::AutoIncWord: lowest = 0, highest = UINT16_MAX; return true;
    // UINT32_MAX fits in int64, so the unsigned 32-bit bound is exact.
    case FT::AutoIncCardinal: lowest = 0, highest = UINT32_MAX; return true;
    default: return false;
  }
}

// The stored minimum is raised to the lowest value of the field's type. For example, AutoIncByte
// with a stored -5 gives 0. Non-auto-increment types return the stored value unchanged.
int64_t TQuandraFieldDef::AutoIncMinimum() const {
  int64_t lowest, highest;
  if (!AutoIncValueRange(fieldType_, lowest, highest)) return autoIncMinimum_;
  return std::max(autoIncMinimum_, lowest);
}

// The stored maximum is lowered to the highest value of the field's type. For example,
// AutoIncSmallInt with a stored 100000 gives 32767.
int64_t TQuandraFieldDef::AutoIncMaximum() const {
  int64_t lowest, highest;
  if (!AutoIncValueRange(fieldType_, lowest, highest)) return autoIncMaximum_;
  return std::min(autoIncMaximum_, highest);
}

// Derives the stored size from the type and size_. Variable-size types take only a reference in
// memory, while other types take the same size in memory as on disk. Unknown types get zero for
// both sizes.
void TQuandraFieldDef::CalculateSizes() {
  if (dataType_ == DT::Unknown) {
    dataSize_ = memoryDataSize_ = 0;
    return;
  }
  dataSize_ = GetValueSize(dataType_, size_);
  memoryDataSize_ = IsVarSizeDataType(dataType_) ? kMemoryReferenceSize : dataSize_;
}

void TQuandraFieldDef::SetFieldType(TQuandraFieldType fieldType, int32_t size) {
  // The field type is mapped to its base data type first. An unsupported type raises before any
  // member changes.
  const DT dataType = FieldTypeToDataType(fieldType);
  if (dataType == DT::Unknown)
    QuandraRaiseFmt(QuandraErr::SchemaFieldSetTypeUnsupported, QuandraMsg::SUnsuportedDataType,
                    {FieldTypeSQLName(fieldType)});
  // A length so large that the value size leaves 32 bits is as bad as a negative one.
  if (UsesSize(dataType) && (size < 0 || size > (INT32_MAX / 2) - 1))
    QuandraRaiseFmt(QuandraErr::SchemaFieldSetTypeBadSize, QuandraMsg::SInvalidFieldSize, {size, Name()});
  // Members are set only after both checks pass, so a failed call leaves the definition unchanged.
  // The largest size accepted is INT32_MAX / 2 - 1 = 1073741822. CalculateSizes runs last because
  // it reads dataType_ and size_.
  dataType_ = dataType;
  fieldType_ = fieldType;
  size_ = size;
  CalculateSizes();
}

void TQuandraFieldDef::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraMetaObjectDef::Assign(other);
  // The field members are copied only when QuandraDefCast yields a field definition other than
  // this one.
  auto* o = QuandraDefCast<TQuandraFieldDef>(&other);
  if (!o || o == this) return;
  dataType_ = o->dataType_;
  fieldType_ = o->fieldType_;
  size_ = o->size_;
  dataSize_ = o->dataSize_;
  memoryDataSize_ = o->memoryDataSize_;
  // Offsets are copied as they are. CalculateLayout on the owning list sets them again from the
  // list's field order.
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
  // Layout: base part, data type byte, field type byte, int32 size, a BLOB block for BLOB types
  // only, then either the auto-increment block or the default value. LoadFromStream follows the
  // same branches.
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteU8(stream, static_cast<uint8_t>(dataType_), QuandraErr::SchemaFieldSaveDataTypeFailed);
  WriteU8(stream, static_cast<uint8_t>(fieldType_), QuandraErr::SchemaFieldSaveFieldTypeFailed);
  CheckedWriteI32(stream, size_, QuandraErr::SchemaFieldSaveSizeFailed);
  if (IsBLOBDataType(dataType_)) {
    WriteU8(stream, static_cast<uint8_t>(compressionAlgorithm_), QuandraErr::SchemaFieldSaveCompressionAlgorithmFailed);
    WriteU8(stream, compressionMode_, QuandraErr::SchemaFieldSaveCompressionModeFailed);
    CheckedWriteI32(stream, blobBlockSize_, QuandraErr::SchemaFieldSaveBlobBlockSizeFailed);
  }
  // An auto-increment field stores its sequence settings in place of a default value, so the
  // stream holds one or the other, never both.
  if (IsAutoIncFieldType(fieldType_)) {
    CheckedWriteI32(stream, sequenceID_, QuandraErr::SchemaFieldSaveSequenceIDFailed);
    CheckedWriteI64(stream, autoIncIncrement_, QuandraErr::SchemaFieldSaveAutoIncIncrementFailed);
    CheckedWriteI64(stream, autoIncInitial_, QuandraErr::SchemaFieldSaveAutoIncInitialFailed);
    CheckedWriteI64(stream, autoIncMinimum_, QuandraErr::SchemaFieldSaveAutoIncMinimumFailed);
    CheckedWriteI64(stream, autoIncMaximum_, QuandraErr::SchemaFieldSaveAutoIncMaximumFailed);
    WriteBool(stream, autoIncCycled_, QuandraErr::SchemaFieldSaveAutoIncCycledFailed);
  } else {
    defaultValue_.SaveToStream(stream);
  }
}

void TQuandraFieldDef::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  // The default is cleared first, so an auto-increment field loaded over an older definition
  // cannot keep a stale default.
  defaultValue_.Clear(DT::Unknown);
  const uint8_t dataType = ReadU8(stream, QuandraErr::SchemaFieldLoadBadDataType);
  const uint8_t fieldType = ReadU8(stream, QuandraErr::SchemaFieldLoadBadFieldType);
  // The base type always derives from the advanced one; anything else would
  // lay the column out by one type and read it by another.
  if (dataType == 0 || dataType > static_cast<uint8_t>(DT::VarBytes))
    BadStored(stream, QuandraErr::SchemaFieldLoadBadDataType, "data type", dataType);
  // Any field type whose base type differs from the stored data type byte is rejected.
  if (FieldTypeToDataType(static_cast<FT>(fieldType)) != static_cast<DT>(dataType))
    BadStored(stream, QuandraErr::SchemaFieldLoadBadFieldType, "field type", fieldType);
  const int32_t size = CheckedReadI32(stream, QuandraErr::SchemaFieldLoadBadSize);
  // This is the same size bound that SetFieldType enforces.
  if (UsesSize(static_cast<DT>(dataType)) && (size < 0 || size > (INT32_MAX / 2) - 1))
    BadStored(stream, QuandraErr::SchemaFieldLoadBadSize, "field size", size);
  // Type and size are assigned only after they pass their checks. A later failure in this method
  // still leaves them and the base name already replaced.
  dataType_ = static_cast<DT>(dataType);
  fieldType_ = static_cast<FT>(fieldType);
  size_ = size;
  if (IsBLOBDataType(dataType_)) {
    const uint8_t algorithm = ReadU8(stream, QuandraErr::SchemaFieldLoadBadCompressionAlgorithm);
    // The algorithm may go up to Ppm, the mode from 0 to 9, and the block size must be positive.
    // Each is checked before any BLOB member is assigned.
    if (algorithm > static_cast<uint8_t>(TQuandraCompressionAlgorithm::Ppm))
      BadStored(stream, QuandraErr::SchemaFieldLoadBadCompressionAlgorithm, "compression algorithm", algorithm);
    const uint8_t mode = ReadU8(stream, QuandraErr::SchemaFieldLoadBadCompressionMode);
    if (mode > 9) BadStored(stream, QuandraErr::SchemaFieldLoadBadCompressionMode, "compression mode", mode);
    const int32_t blockSize = CheckedReadI32(stream, QuandraErr::SchemaFieldLoadBadBlobBlockSize);
    if (blockSize <= 0) BadStored(stream, QuandraErr::SchemaFieldLoadBadBlobBlockSize, "BLOB block size", blockSize);
    compressionAlgorithm_ = static_cast<TQuandraCompressionAlgorithm>(algorithm);
    compressionMode_ = mode;
    blobBlockSize_ = blockSize;
  }
  if (IsAutoIncFieldType(fieldType_)) {
    sequenceID_ = CheckedReadI32(stream, QuandraErr::SchemaFieldLoadBadSequenceID);
    autoIncIncrement_ = CheckedReadI64(stream, QuandraErr::SchemaFieldLoadBadAutoIncIncrement);
    autoIncInitial_ = CheckedReadI64(stream, QuandraErr::SchemaFieldLoadBadAutoIncInitial);
    autoIncMinimum_ = CheckedReadI64(stream, QuandraErr::SchemaFieldLoadBadAutoIncMinimum);
    autoIncMaximum_ = CheckedReadI64(stream, QuandraErr::SchemaFieldLoadBadAutoIncMaximum);
    autoIncCycled_ = ReadBool(stream, QuandraErr::SchemaFieldLoadBadAutoIncCycled);
  } else {
    // Loaded only for fields that are not auto-increment, matching the branch in SaveToStream.
    defaultValue_.LoadFromStream(stream);
  }
  // Sizes are recomputed from the loaded type and size. Offsets are not; CalculateLayout on the
  // list sets those.
  CalculateSizes();
}

// ---------------------------------------------------------------------------
// Index definitions

TQuandraIndexColumn::TQuandraIndexColumn(std::string_view name, bool descending, bool caseInsensitive)
    : descending_(descending), caseInsensitive_(caseInsensitive) {
  // The name goes through SetName, so an empty or over-long name raises during construction.
  SetName(name);
}

void TQuandraIndexColumn::SetName(std::string_view name) {
  // Both an empty name and one over QuandraMaxNameLength bytes raise SchemaIndexColumnBadName.
  if (name.empty() || static_cast<int64_t>(name.size()) > QuandraMaxNameLength)
    QuandraRaiseFmt(QuandraErr::SchemaIndexColumnBadName, QuandraMsg::SInvalidIndexColumnName, {std::string(name)});
  name_ = std::string(name);
}

void TQuandraIndexDef::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraMetaObjectDef::Assign(other);
  auto* o = QuandraDefCast<TQuandraIndexDef>(&other);
  if (!o || o == this) return;
  indexKind_ = o->indexKind_;
  // The columns are copied by value, so the two definitions share no column objects.
  columns_ = o->columns_;
  unique_ = o->unique_;
  primary_ = o->primary_;
  rootPage_ = o->rootPage_;
  temporary_ = o->temporary_;
}

// Raises for an index outside 0 to GetColumnCount() - 1, quoting the index and the count.
TQuandraIndexColumn& TQuandraIndexDef::GetColumn(int32_t index) {
  if (index < 0 || index >= GetColumnCount())
    QuandraRaiseFmt(QuandraErr::SchemaIndexBadColumnNo, QuandraMsg::SInvalidDefinitionItemNo,
                    {index, GetColumnCount()});
  return columns_[static_cast<size_t>(index)];
}

const TQuandraIndexColumn& TQuandraIndexDef::GetColumn(int32_t index) const {
  // Forwards to the non-const overload, which only reads, so no member is modified.
  return const_cast<TQuandraIndexDef*>(this)->GetColumn(index);
}

// A negative count raises. Growing adds default columns with empty names, which CheckWritable
// rejects at save time until they are named. Shrinking drops columns from the end.
void TQuandraIndexDef::SetColumnCount(int32_t count) {
  if (count < 0)
    QuandraRaiseFmt(QuandraErr::SchemaIndexBadColumnNo, QuandraMsg::SInvalidDefinitionItemNo,
                    {count, GetColumnCount()});
  columns_.resize(static_cast<size_t>(count));
}

TQuandraIndexColumn& TQuandraIndexDef::AddColumn(std::string_view name, bool descending, bool caseInsensitive) {
  // The column is built in place, so its name goes through SetName. If that raises, the vector is
  // left as it was. The returned reference stays valid only until the vector next reallocates.
  columns_.emplace_back(name, descending, caseInsensitive);
  return columns_.back();
}

// Raises at the first column with an empty name, naming the index.
void TQuandraIndexDef::CheckWritable() const {
  for (const auto& c : columns_)
    if (c.Name().empty())
      QuandraRaiseFmt(QuandraErr::SchemaIndexColumnNameEmpty, QuandraMsg::SEmptyIndexColumnName, {Name()});
}

void TQuandraIndexDef::SaveToStream(classlib::TStream& stream) const {
  // The check runs before any byte is written, so an index that cannot be saved writes nothing.
  CheckWritable();
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteU8(stream, indexKind_, QuandraErr::SchemaIndexSaveKindFailed);
  WriteBool(stream, unique_, QuandraErr::SchemaIndexSaveUniqueFailed);
  WriteBool(stream, primary_, QuandraErr::SchemaIndexSavePrimaryFailed);
  // The column count comes before the root page, and the columns follow. Each column is a length
  // byte, the name, the descending flag and the case-insensitive flag.
  CheckedWriteI32(stream, GetColumnCount(), QuandraErr::SchemaIndexSaveColumnCountFailed);
  CheckedWriteI32(stream, rootPage_, QuandraErr::SchemaIndexSaveRootPageFailed);
  for (const auto& c : columns_) {
    WriteU8(stream, static_cast<uint8_t>(c.Name().size()), QuandraErr::SchemaIndexSaveColumnNameLengthFailed);
    WriteBytes(stream, c.Name(), QuandraErr::SchemaIndexSaveColumnNameFailed);
    WriteBool(stream, c.Descending(), QuandraErr::SchemaIndexSaveColumnDescendingFailed);
    WriteBool(stream, c.CaseInsensitive(), QuandraErr::SchemaIndexSaveColumnCaseInsensitiveFailed);
  }
}

void TQuandraIndexDef::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  // Read back in the written order.
  indexKind_ = ReadU8(stream, QuandraErr::SchemaIndexLoadBadKind);
  unique_ = ReadBool(stream, QuandraErr::SchemaIndexLoadBadUnique);
  primary_ = ReadBool(stream, QuandraErr::SchemaIndexLoadBadPrimary);
  const int32_t count = CheckedReadI32(stream, QuandraErr::SchemaIndexLoadBadColumnCount);
  // Each column takes at least a length byte, one name byte and two flags.
  CheckStoredCount(stream, count, 4, QuandraErr::SchemaIndexLoadBadColumnCount, "index column count");
  // The stored root page may be -1 or higher; anything lower raises.
  const int32_t rootPage = CheckedReadI32(stream, QuandraErr::SchemaIndexLoadBadRootPage);
  if (rootPage < -1) BadStored(stream, QuandraErr::SchemaIndexLoadBadRootPage, "root page", rootPage);
  rootPage_ = rootPage;
  // The temporary flag is never stored, because the list's SaveToStream skips temporary indexes.
  // Loaded indexes are therefore never temporary.
  temporary_ = false;
  // The old columns are dropped only after the header checks have passed. The reserve is capped at
  // 64 so that a damaged count cannot request a large block at once.
  columns_.clear();
  columns_.reserve(static_cast<size_t>(StoredCountRoom(count)));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t length = ReadU8(stream, QuandraErr::SchemaIndexLoadBadColumnNameLength);
    // Zero-length names are rejected here. SetName then also enforces the maximum length.
    if (length == 0)
      BadStored(stream, QuandraErr::SchemaIndexLoadBadColumnNameLength, "index column name length", length);
    TQuandraIndexColumn column;
    column.SetName(ReadNameBytes(stream, length, QuandraErr::SchemaIndexLoadBadColumnName));
    column.SetDescending(ReadBool(stream, QuandraErr::SchemaIndexLoadBadColumnDescending));
    column.SetCaseInsensitive(ReadBool(stream, QuandraErr::SchemaIndexLoadBadColumnCaseInsensitive));
    columns_.push_back(std::move(column));
  }
}

// ---------------------------------------------------------------------------
// Constraint definitions

const TQuandraConstraintColumn& TQuandraConstraintColumns::Get(int32_t index) const {
  // Raises for an index outside 0 to Count() - 1.
  if (index < 0 || index >= Count())
    QuandraRaiseFmt(QuandraErr::SchemaConstraintBadColumnNo, QuandraMsg::SInvalidDefinitionItemNo, {index, Count()});
  return items_[static_cast<size_t>(index)];
}

void TQuandraConstraintColumns::Add(std::string_view name, int32_t objectID) {
  // Checks the name length against QuandraMaxNameLength. Empty names are accepted here.
  items_.push_back(
      {CheckedDefName(name, QuandraMaxNameLength, QuandraErr::SchemaConstraintColumnNameTooLong), objectID});
}

void TQuandraConstraintColumns::SetObjectID(int32_t index, int32_t objectID) {
  // Get is called only for its bounds check; its result is unused.
  Get(index);
  items_[static_cast<size_t>(index)].ObjectID = objectID;
}

std::string TQuandraConstraintDefReferences::CheckedName(std::string_view name) const {
  // The limit is this object's maxNameLength_, not the global maximum, so each object can have its
  // own limit.
  return CheckedDefName(name, maxNameLength_, QuandraErr::SchemaConstraintNameTooLong);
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
  // The IDs have no length limit and are copied directly.
  tableID_ = o->tableID_;
  partnerID_ = o->partnerID_;
  targetID_ = o->targetID_;
}

namespace {

// Write and read codes of the three IDs and of the three names (count, bytes).
struct RefCodes {
  // ids holds the table, partner and target codes in that order. names holds a count code and a
  // bytes code for each of the same three names.
  int32_t ids[3];
  int32_t names[6];
};
// Each constraint kind has a write table and a read table. SaveToStream and LoadFromStream index
// them the same way, so a failure reports the code of the member involved.
constexpr RefCodes kNotNullWrite{
    {QuandraErr::SchemaNotNullSaveTableIDFailed, QuandraErr::SchemaNotNullSavePartnerIDFailed,
     QuandraErr::SchemaNotNullSaveTargetIDFailed},
    {QuandraErr::SchemaNotNullSaveTableNameCountFailed, QuandraErr::SchemaNotNullSaveTableNameFailed,
     QuandraErr::SchemaNotNullSavePartnerNameCountFailed, QuandraErr::SchemaNotNullSavePartnerNameFailed,
     QuandraErr::SchemaNotNullSaveTargetNameCountFailed, QuandraErr::SchemaNotNullSaveTargetNameFailed}};
constexpr RefCodes kNotNullRead{
    {QuandraErr::SchemaNotNullLoadBadTableID, QuandraErr::SchemaNotNullLoadBadPartnerID,
     QuandraErr::SchemaNotNullLoadBadTargetID},
    {QuandraErr::SchemaNotNullLoadBadTableNameCount, QuandraErr::SchemaNotNullLoadBadTableName,
     QuandraErr::SchemaNotNullLoadBadPartnerNameCount, QuandraErr::SchemaNotNullLoadBadPartnerName,
     QuandraErr::SchemaNotNullLoadBadTargetNameCount, QuandraErr::SchemaNotNullLoadBadTargetName}};
constexpr RefCodes kCheckWrite{
    {QuandraErr::SchemaCheckSaveTableIDFailed, QuandraErr::SchemaCheckSavePartnerIDFailed,
     QuandraErr::SchemaCheckSaveTargetIDFailed},
    {QuandraErr::SchemaCheckSaveTableNameCountFailed, QuandraErr::SchemaCheckSaveTableNameFailed,
     QuandraErr::SchemaCheckSavePartnerNameCountFailed, QuandraErr::SchemaCheckSavePartnerNameFailed,
     QuandraErr::SchemaCheckSaveTargetNameCountFailed, QuandraErr::SchemaCheckSaveTargetNameFailed}};
constexpr RefCodes kCheckRead{
    {QuandraErr::SchemaCheckLoadBadTableID, QuandraErr::SchemaCheckLoadBadPartnerID,
     QuandraErr::SchemaCheckLoadBadTargetID},
    {QuandraErr::SchemaCheckLoadBadTableNameCount, QuandraErr::SchemaCheckLoadBadTableName,
     QuandraErr::SchemaCheckLoadBadPartnerNameCount, QuandraErr::SchemaCheckLoadBadPartnerName,
     QuandraErr::SchemaCheckLoadBadTargetNameCount, QuandraErr::SchemaCheckLoadBadTargetName}};
constexpr RefCodes kUniqueWrite{
    {QuandraErr::SchemaUniqueSaveTableIDFailed, QuandraErr::SchemaUniqueSavePartnerIDFailed,
     QuandraErr::SchemaUniqueSaveTargetIDFailed},
    {QuandraErr::SchemaUniqueSaveTableNameCountFailed, QuandraErr::SchemaUniqueSaveTableNameFailed,
     QuandraErr::SchemaUniqueSavePartnerNameCountFailed, QuandraErr::SchemaUniqueSavePartnerNameFailed,
     QuandraErr::SchemaUniqueSaveTargetNameCountFailed, QuandraErr::SchemaUniqueSaveTargetNameFailed}};
constexpr RefCodes kUniqueRead{
    {QuandraErr::SchemaUniqueLoadBadTableID, QuandraErr::SchemaUniqueLoadBadPartnerID,
     QuandraErr::SchemaUniqueLoadBadTargetID},
    {QuandraErr::SchemaUniqueLoadBadTableNameCount, QuandraErr::SchemaUniqueLoadBadTableName,
     QuandraErr::SchemaUniqueLoadBadPartnerNameCount, QuandraErr::SchemaUniqueLoadBadPartnerName,
     QuandraErr::SchemaUniqueLoadBadTargetNameCount, QuandraErr::SchemaUniqueLoadBadTargetName}};

}  // namespace

void TQuandraConstraintDefNotNull::SaveToStream(classlib::TStream& stream) const {
  // NotNull layout: base part, three int32 IDs, then three names in the short counted form. The
  // base written is the meta-object one.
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
  // Values are read through the setters, so the loaded names must also fit maxNameLength_.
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
  // Same prefix as NotNull, followed by the minimum and maximum values.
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
  // The minimum and maximum values follow the three names, in save order.
  minimum_.LoadFromStream(stream);
  maximum_.LoadFromStream(stream);
}

void TQuandraConstraintDefUnique::Assign(const TQuandraMetaObjectDef& other) {
  TQuandraConstraintDefReferences::Assign(other);
  auto* o = dynamic_cast<const TQuandraConstraintDefUnique*>(&other);
  if (!o || o == this) return;
  // The column list is copied by value.
  columns_ = o->columns_;
}

void TQuandraConstraintDefUnique::SaveToStream(classlib::TStream& stream) const {
  // Unique layout: base part, three IDs, three names in the long counted form (int32 count), then
  // an int32 column count and, for each column, an int32 ID and a long counted name.
  TQuandraMetaObjectDef::SaveToStream(stream);
  const RefCodes& c = kUniqueWrite;
  CheckedWriteI32(stream, TableID(), c.ids[0]);
  CheckedWriteI32(stream, PartnerID(), c.ids[1]);
  CheckedWriteI32(stream, TargetID(), c.ids[2]);
  WriteCountedLongName(stream, TableName(), c.names[0], c.names[1]);
  WriteCountedLongName(stream, PartnerName(), c.names[2], c.names[3]);
  WriteCountedLongName(stream, TargetName(), c.names[4], c.names[5]);
  CheckedWriteI32(stream, columns_.Count(), QuandraErr::SchemaUniqueSaveColumnCountFailed);
  for (int32_t i = 0; i < columns_.Count(); ++i) {
    CheckedWriteI32(stream, columns_.Get(i).ObjectID, QuandraErr::SchemaUniqueSaveColumnIDFailed);
    WriteCountedLongName(stream, columns_.Get(i).Name, QuandraErr::SchemaUniqueSaveColumnNameCountFailed,
                         QuandraErr::SchemaUniqueSaveColumnNameFailed);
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
  const int32_t count = CheckedReadI32(stream, QuandraErr::SchemaUniqueLoadBadColumnCount);
  // Each column takes at least 9 bytes: a 4-byte ID, a 4-byte count and the length byte.
  CheckStoredCount(stream, count, 9, QuandraErr::SchemaUniqueLoadBadColumnCount, "constraint column count");
  // Old columns are dropped only after the count check has passed. Add checks each name's length
  // again.
  columns_.Clear();
  columns_.Reserve(StoredCountRoom(count));
  for (int32_t i = 0; i < count; ++i) {
    // The ID is read before the name, in save order.
    const int32_t id = CheckedReadI32(stream, QuandraErr::SchemaUniqueLoadBadColumnID);
    columns_.Add(ReadCountedLongName(stream, QuandraErr::SchemaUniqueLoadBadColumnNameCount,
                                     QuandraErr::SchemaUniqueLoadBadColumnName),
                 id);
  }
}

void TQuandraConstraintDefForeignKeyAction::SetOtherTableName(std::string_view name) {
  // Limited by QuandraMaxNameLength, not by maxNameLength_.
  otherTableName_ = CheckedDefName(name, QuandraMaxNameLength, QuandraErr::SchemaConstraintNameTooLong);
}

void TQuandraConstraintDefForeignKeyAction::SetPartnerName(std::string_view name) {
  partnerName_ = CheckedDefName(name, QuandraMaxNameLength, QuandraErr::SchemaConstraintNameTooLong);
}

void TQuandraConstraintDefForeignKeyAction::Assign(const TQuandraMetaObjectDef& other) {
  // Names are copied directly, without going through the setters.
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
  // Layout: other table name and ID, partner name and ID, delete, update and match bytes, column
  // count, then an ID and a name for each column. All names use an int32 length followed by the
  // bytes.
  TQuandraMetaObjectDef::SaveToStream(stream);
  WriteLengthName(stream, otherTableName_, QuandraErr::SchemaFKActionSaveOtherTableNameLengthFailed,
                  QuandraErr::SchemaFKActionSaveOtherTableNameFailed);
  CheckedWriteI32(stream, otherTableID_, QuandraErr::SchemaFKActionSaveOtherTableIDFailed);
  WriteLengthName(stream, partnerName_, QuandraErr::SchemaFKActionSavePartnerNameLengthFailed,
                  QuandraErr::SchemaFKActionSavePartnerNameFailed);
  CheckedWriteI32(stream, partnerID_, QuandraErr::SchemaFKActionSavePartnerIDFailed);
  WriteU8(stream, onDelete_, QuandraErr::SchemaFKActionSaveOnDeleteFailed);
  WriteU8(stream, onUpdate_, QuandraErr::SchemaFKActionSaveOnUpdateFailed);
  WriteU8(stream, matchType_, QuandraErr::SchemaFKActionSaveMatchTypeFailed);
  CheckedWriteI32(stream, columns_.Count(), QuandraErr::SchemaFKActionSaveColumnCountFailed);
  for (int32_t i = 0; i < columns_.Count(); ++i) {
    CheckedWriteI32(stream, columns_.Get(i).ObjectID, QuandraErr::SchemaFKActionSaveColumnIDFailed);
    WriteLengthName(stream, columns_.Get(i).Name, QuandraErr::SchemaFKActionSaveColumnNameLengthFailed,
                    QuandraErr::SchemaFKActionSaveColumnNameFailed);
  }
}

void TQuandraConstraintDefForeignKeyAction::LoadFromStream(classlib::TStream& stream) {
  TQuandraMetaObjectDef::LoadFromStream(stream);
  // ReadLengthName already limits each name to QuandraMaxNameLength, so the names are assigned
  // directly.
  otherTableName_ = ReadLengthName(stream, QuandraErr::SchemaFKActionLoadBadOtherTableNameLength,
                                   QuandraErr::SchemaFKActionLoadBadOtherTableName);
  otherTableID_ = CheckedReadI32(stream, QuandraErr::SchemaFKActionLoadBadOtherTableID);
  partnerName_ = ReadLengthName(stream, QuandraErr::SchemaFKActionLoadBadPartnerNameLength,
                                QuandraErr::SchemaFKActionLoadBadPartnerName);
  partnerID_ = CheckedReadI32(stream, QuandraErr::SchemaFKActionLoadBadPartnerID);
  // The action and match bytes are taken as stored, without a range check.
  onDelete_ = ReadU8(stream, QuandraErr::SchemaFKActionLoadBadOnDelete);
  onUpdate_ = ReadU8(stream, QuandraErr::SchemaFKActionLoadBadOnUpdate);
  matchType_ = ReadU8(stream, QuandraErr::SchemaFKActionLoadBadMatchType);
  const int32_t count = CheckedReadI32(stream, QuandraErr::SchemaFKActionLoadBadColumnCount);
  // Each column takes at least 8 bytes, an int32 ID and an int32 length, because a name may be
  // empty here.
  CheckStoredCount(stream, count, 8, QuandraErr::SchemaFKActionLoadBadColumnCount, "constraint column count");
  columns_.Clear();
  columns_.Reserve(StoredCountRoom(count));
  for (int32_t i = 0; i < count; ++i) {
    const int32_t id = CheckedReadI32(stream, QuandraErr::SchemaFKActionLoadBadColumnID);
    columns_.Add(ReadLengthName(stream, QuandraErr::SchemaFKActionLoadBadColumnNameLength,
                                QuandraErr::SchemaFKActionLoadBadColumnName),
                 id);
  }
}

// ---------------------------------------------------------------------------
// TQuandraMetaObjectDefs

void TQuandraMetaObjectDefs::CheckIndex(int32_t index, int32_t code) const {
  // Raises with the caller's code for an index outside 0 to GetCount() - 1.
  if (index < 0 || index >= GetCount()) QuandraRaiseFmt(code, QuandraMsg::SInvalidDefinitionItemNo, {index, GetCount()});
}

TQuandraMetaObjectDef& TQuandraMetaObjectDefs::AddItem(std::unique_ptr<TQuandraMetaObjectDef> def) {
  // Accepts is the list's own class test. A null or rejected definition raises, and nothing is
  // added.
  if (!def || !Accepts(*def))
    QuandraRaiseFmt(QuandraErr::SchemaDefsWrongClass, QuandraMsg::SInvalidDefinitionClass, {ClassName()});
  items_.push_back(std::move(def));
  return *items_.back();
}

TQuandraMetaObjectDef& TQuandraMetaObjectDefs::InternalAddCreated() {
  // The base list cannot create items, so any list used with Assign must override this.
  QuandraRaiseFmt(QuandraErr::SchemaDefsAddNotOverridden, QuandraMsg::SMethodNotOverrided,
                  {"InternalAddCreated", ClassName()});
}

void TQuandraMetaObjectDefs::SaveToStream(classlib::TStream& stream) const {
  // Every item is checked before the count is written. The derived SaveToStream methods then write
  // the items themselves.
  for (const auto& item : items_) item->CheckWritable();
  CheckedWriteI32(stream, GetCount(), QuandraErr::SchemaDefsSaveCountFailed);
}

void TQuandraMetaObjectDefs::LoadFromStream(classlib::TStream& stream) {
  // Existing items go first. The count is then checked against the list's smallest stored item
  // size, and LoadItems in the derived class reads the items.
  Clear();
  const int32_t count = CheckedReadI32(stream, QuandraErr::SchemaDefsLoadBadCount);
  CheckStoredCount(stream, count, MinStoredItemSize(), QuandraErr::SchemaDefsLoadBadCount, "definition count");
  Reserve(StoredCountRoom(count));
  LoadItems(stream, count);
}

void TQuandraMetaObjectDefs::Assign(const TQuandraMetaObjectDefs& other) {
  if (&other == this) return;
  // Each item is rebuilt as a fresh definition from the list's InternalAddCreated and assigned
  // from the source.
  Clear();
  items_.reserve(other.items_.size());
  for (const auto& item : other.items_) {
    // Checks against the items already added, so the second of two names equal under
    // QuandraSameName raises and leaves the earlier items in place.
    if (IndexOfName(item->Name()) >= 0)
      QuandraRaiseFmt(QuandraErr::SchemaDefsAssignDuplicateName, QuandraMsg::SDuplicateFieldName, {item->Name()});
    InternalAddCreated().Assign(*item);
  }
}

void TQuandraMetaObjectDefs::Delete(int32_t index) {
  CheckIndex(index, QuandraErr::SchemaDefsDeleteBadItemNo);
  items_.erase(items_.begin() + index);
}

void TQuandraMetaObjectDefs::Insert(int32_t index, std::unique_ptr<TQuandraMetaObjectDef> def) {
  // An index equal to the count is allowed and appends. The index is checked before the
  // definition.
  if (index != GetCount()) CheckIndex(index, QuandraErr::SchemaDefsInsertBadItemNo);
  if (!def || !Accepts(*def))
    QuandraRaiseFmt(QuandraErr::SchemaDefsWrongClass, QuandraMsg::SInvalidDefinitionClass, {ClassName()});
  items_.insert(items_.begin() + index, std::move(def));
}

void TQuandraMetaObjectDefs::Move(int32_t from, int32_t to) {
  // Both indices must already exist. The item is removed and then inserted at to, so it ends up at
  // index to. For example, [A,B,C] moving 0 to 2 gives [B,C,A].
  CheckIndex(from, QuandraErr::SchemaDefsMoveBadItemNo);
  CheckIndex(to, QuandraErr::SchemaDefsMoveBadItemNo);
  if (from == to) return;
  auto item = std::move(items_[static_cast<size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
}

void TQuandraMetaObjectDefs::Clear() { items_.clear(); }

int32_t TQuandraMetaObjectDefs::IndexOfName(std::string_view name) const {
  // Linear search that returns the first match under QuandraSameName, or -1 when there is none.
  for (size_t i = 0; i < items_.size(); ++i)
    if (QuandraSameName(items_[i]->Name(), name)) return static_cast<int32_t>(i);
  return -1;
}

TQuandraMetaObjectDef* TQuandraMetaObjectDefs::FindByName(std::string_view name) const {
  const int32_t i = IndexOfName(name);
  return i < 0 ? nullptr : items_[static_cast<size_t>(i)].get();
}

int32_t TQuandraMetaObjectDefs::IndexOfID(int32_t objectID) const {
  // Linear search that returns the first item with the ID, or -1.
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
  // Only field definitions pass this test.
  return QuandraDefCast<TQuandraFieldDef>(&def) != nullptr;
}

TQuandraFieldDef& TQuandraFieldDefs::InternalAddCreated() {
  auto def = std::make_unique<TQuandraFieldDef>();
  // A new definition takes the list's format version before it is stored.
  def->SetFormatVersion(formatVersion_);
  return static_cast<TQuandraFieldDef&>(TQuandraMetaObjectDefs::AddItem(std::move(def)));
}

void TQuandraFieldDefs::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDefs::SaveToStream(stream);
  for (const auto& item : items_) {
    auto& def = static_cast<TQuandraFieldDef&>(*item);
    // The items are owned through unique_ptr, so this const method can still set each one's format
    // version before writing it.
    def.SetFormatVersion(formatVersion_);
    def.SaveToStream(stream);
  }
}

void TQuandraFieldDefs::LoadItems(classlib::TStream& stream, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    auto def = std::make_unique<TQuandraFieldDef>();
    // The version is set before LoadFromStream. A definition is stored only after it loads
    // completely, so a failed load leaves only complete items.
    def->SetFormatVersion(formatVersion_);
    def->LoadFromStream(stream);
    items_.push_back(std::move(def));
  }
}

void TQuandraFieldDefs::CalculateLayout() {
  // Both layouts start after the null bitmap. Each field's offset is the running total before it.
  // For example, a bitmap of 2 and data sizes 4 and 8 give offsets 2 and 6 and a layout size of
  // 14.
  const int64_t bitmap = NullBitmapSize();
  int64_t data = bitmap, memory = bitmap;
  hasVarSizeFields_ = hasAutoIncFields_ = hasDefaultValues_ = false;
  for (const auto& item : items_) {
    auto& def = static_cast<TQuandraFieldDef&>(*item);
    // The clamp keeps the narrowing cast in range.
    def.dataOffset_ = static_cast<int32_t>(std::min<int64_t>(data, INT32_MAX));
    def.memoryOffset_ = static_cast<int32_t>(std::min<int64_t>(memory, INT32_MAX));
    data += def.DataSize();
    memory += def.MemoryDataSize();
    // The totals are kept in int64, so passing INT32_MAX is detected here rather than wrapping.
    if (data > INT32_MAX || memory > INT32_MAX)
      QuandraRaiseFmt(QuandraErr::SchemaFieldDefsLayoutTooLarge, QuandraMsg::SRecordLayoutTooLarge,
                      {std::max(data, memory)});
    // All three flags were reset above, so each call derives them from the current fields only.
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
  // Creates an empty index definition and adds it through AddItem.
  return static_cast<TQuandraIndexDef&>(TQuandraMetaObjectDefs::AddItem(std::make_unique<TQuandraIndexDef>()));
}

// Assigns in place when the counts match and every position on both sides is exactly
// TQuandraIndexDef; otherwise it rebuilds through the base Assign.
void TQuandraIndexDefs::Assign(const TQuandraMetaObjectDefs& other) {
  const int32_t count = GetCount();
  bool inPlace = &other != this && other.GetCount() == count;
  // TQuandraIndexDef::Assign copies every field, so a definition assigned in
  // place is the one a fresh definition would be.
  for (int32_t i = 0; i < count && inPlace; ++i) {
    const TQuandraMetaObjectDef& item = other.GetItem(i);
    const TQuandraMetaObjectDef& own = *items_[static_cast<size_t>(i)];
    // typeid matches the exact class only, so a derived index class sends the call to the rebuild
    // path.
    inPlace = typeid(item) == typeid(TQuandraIndexDef) && typeid(own) == typeid(TQuandraIndexDef);
    // A name met twice raises in the base's Assign, which leaves what it added.
    for (int32_t j = 0; j < i && inPlace; ++j) inPlace = !QuandraSameName(other.GetItem(j).Name(), item.Name());
  }
  // The base Assign clears the list and rebuilds it, and raises on duplicate names.
  if (!inPlace) {
    TQuandraMetaObjectDefs::Assign(other);
    return;
  }
  // The existing definition objects stay, so references to them remain valid.
  for (int32_t i = 0; i < count; ++i) items_[static_cast<size_t>(i)]->Assign(other.GetItem(i));
}

void TQuandraIndexDefs::SetItem(int32_t index, std::unique_ptr<TQuandraIndexDef> def) {
  // The old definition is replaced and destroyed. A null one raises, and nothing changes.
  CheckIndex(index, QuandraErr::SchemaIndexDefsSetItemBadItemNo);
  if (!def) QuandraRaiseFmt(QuandraErr::SchemaDefsWrongClass, QuandraMsg::SInvalidDefinitionClass, {ClassName()});
  items_[static_cast<size_t>(index)] = std::move(def);
}

void TQuandraIndexDefs::SaveToStream(classlib::TStream& stream) const {
  // Temporary indexes are excluded from both the count and the check. Every index is checked
  // before the count is written, so the count matches what follows.
  int32_t count = 0;
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraIndexDef&>(*item);
    if (def.Temporary()) continue;
    def.CheckWritable();
    ++count;
  }
  CheckedWriteI32(stream, count, QuandraErr::SchemaIndexDefsSaveCountFailed);
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraIndexDef&>(*item);
    // This second pass writes the same items that the first pass counted.
    if (!def.Temporary()) def.SaveToStream(stream);
  }
}

void TQuandraIndexDefs::LoadItems(classlib::TStream& stream, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    // Each definition is stored only after it loads completely.
    auto def = std::make_unique<TQuandraIndexDef>();
    def->LoadFromStream(stream);
    items_.push_back(std::move(def));
  }
}

int32_t TQuandraIndexDefs::FindIndexByFields(const classlib::TStringList* fieldNames,
                                             const classlib::TStringList* directions,
                                             const classlib::TStringList* caseSettings) const {
  // Null lists raise, and all three lists must have the same length.
  if (!fieldNames) QuandraRaise(QuandraErr::SchemaFindIndexNoFieldNames, QuandraMsg::SNilPointer);
  if (!directions) QuandraRaise(QuandraErr::SchemaFindIndexNoDirections, QuandraMsg::SNilPointer);
  if (!caseSettings) QuandraRaise(QuandraErr::SchemaFindIndexNoCaseSettings, QuandraMsg::SNilPointer);
  const int n = fieldNames->Count();
  if (directions->Count() != n)
    QuandraRaiseFmt(QuandraErr::SchemaFindIndexDirectionsCountDiffers, QuandraMsg::SDifferentListsLength,
                    {n, directions->Count()});
  if (caseSettings->Count() != n)
    QuandraRaiseFmt(QuandraErr::SchemaFindIndexCaseSettingsCountDiffers, QuandraMsg::SDifferentListsLength,
                    {n, caseSettings->Count()});
  // Returns the ObjectID of the first index whose leading columns match the names in order. The
  // index may have more columns than requested. With an empty list, the first index matches.
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraIndexDef&>(*item);
    // An index with fewer columns than requested cannot match.
    if (def.GetColumnCount() < n) continue;
    bool match = true;
    for (int i = 0; i < n && match; ++i) {
      const TQuandraIndexColumn& c = def.GetColumn(i);
      const std::string& direction = (*directions)[i];
      const std::string& caseSetting = (*caseSettings)[i];
      // "ASC" and "DESC" require that direction, and "CASE" and "NO_CASE" require that case
      // setting. Any other text matches either. For example, fields [A] with directions [""] match
      // any index whose first column is A.
      match = QuandraSameName(c.Name(), (*fieldNames)[i]) &&
              !(classlib::SameText(direction, "ASC") && c.Descending()) &&
              !(classlib::SameText(direction, "DESC") && !c.Descending()) &&
              !(classlib::SameText(caseSetting, "CASE") && c.CaseInsensitive()) &&
              !(classlib::SameText(caseSetting, "NO_CASE") && !c.CaseInsensitive());
    }
    // Returns the index's object ID, not its position in the list.
    if (match) return def.ObjectID();
  }
  return -1;
}

TQuandraIndexDef* TQuandraIndexDefs::FindPrimaryIndex() const {
  // Returns the first primary index, or nullptr when there is none.
  for (const auto& item : items_) {
    auto& def = static_cast<TQuandraIndexDef&>(*item);
    if (def.Primary()) return &def;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TQuandraSequenceDefs

bool TQuandraSequenceDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  // dynamic_cast also accepts classes derived from the sequence definition.
  return dynamic_cast<const TQuandraSequenceDef*>(&def) != nullptr;
}

TQuandraSequenceDef& TQuandraSequenceDefs::InternalAddCreated() {
  return static_cast<TQuandraSequenceDef&>(TQuandraMetaObjectDefs::AddItem(std::make_unique<TQuandraSequenceDef>()));
}

// ---------------------------------------------------------------------------
// TQuandraConstraintDefs

bool TQuandraConstraintDefs::Accepts(const TQuandraMetaObjectDef& def) const {
  // Any constraint class passes, including derived ones.
  return dynamic_cast<const TQuandraConstraintDef*>(&def) != nullptr;
}

void TQuandraConstraintDefs::RecomputeFlags() {
  // Both flags are reset and then derived from every item.
  hasForeignKeys_ = isReferenced_ = false;
  for (const auto& item : items_) {
    const Kind k = static_cast<const TQuandraConstraintDef&>(*item).Kind();
    if (k == Kind::ForeignKey) hasForeignKeys_ = true;
    if (k == Kind::ForeignKeyAction) isReferenced_ = true;
  }
}

TQuandraMetaObjectDef& TQuandraConstraintDefs::AddItem(std::unique_ptr<TQuandraMetaObjectDef> def) {
  // The added item is stored before the flags are recomputed, so the flags include it.
  TQuandraMetaObjectDef& added = TQuandraMetaObjectDefs::AddItem(std::move(def));
  RecomputeFlags();
  return added;
}

void TQuandraConstraintDefs::Insert(int32_t index, std::unique_ptr<TQuandraMetaObjectDef> def) {
  // Flags are recomputed after the base insert.
  TQuandraMetaObjectDefs::Insert(index, std::move(def));
  RecomputeFlags();
}

void TQuandraConstraintDefs::Delete(int32_t index) {
  // Flags are recomputed after the base delete.
  TQuandraMetaObjectDefs::Delete(index);
  RecomputeFlags();
}

void TQuandraConstraintDefs::Clear() {
  // After the clear, both flags end up false.
  TQuandraMetaObjectDefs::Clear();
  RecomputeFlags();
}

TQuandraConstraintDefNotNull& TQuandraConstraintDefs::AddNotNull() {
  // Each Add method goes through this list's AddItem, so the flags stay current.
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

// Appends an empty constraint of the given kind to defs and returns it. An unknown kind raises
// SUnknownConstraintType with the byte when loading, and SNotImplementedYet otherwise.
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
  // Unlike the base Assign, this does not check for duplicate names. Each item is rebuilt by its
  // kind and then assigned.
  Clear();
  for (int32_t i = 0; i < other.GetCount(); ++i) {
    auto* def = dynamic_cast<const TQuandraConstraintDef*>(&other.GetItem(i));
    // An item that is not a constraint raises. The items added before it stay in the list.
    if (!def) QuandraRaise(QuandraErr::SchemaConstraintsAssignUnknownKind, QuandraMsg::SNotImplementedYet);
    AddByKind(*this, static_cast<uint8_t>(def->Kind()), QuandraErr::SchemaConstraintsAssignUnknownKind, false)
        .Assign(*def);
  }
}

void TQuandraConstraintDefs::SaveToStream(classlib::TStream& stream) const {
  TQuandraMetaObjectDefs::SaveToStream(stream);
  for (const auto& item : items_) {
    auto& def = static_cast<const TQuandraConstraintDef&>(*item);
    // The kind byte comes before each definition so that LoadItems can create the right class
    // before reading it.
    WriteU8(stream, static_cast<uint8_t>(def.Kind()), QuandraErr::SchemaConstraintsSaveKindFailed);
    def.SaveToStream(stream);
  }
}

void TQuandraConstraintDefs::LoadItems(classlib::TStream& stream, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t kind = ReadU8(stream, QuandraErr::SchemaConstraintsLoadBadKind);
    // The item is added first, so its own LoadFromStream reads the rest of the record.
    AddByKind(*this, kind, QuandraErr::SchemaConstraintsLoadUnknownKind, true);
    try {
      GetItem(GetCount() - 1).LoadFromStream(stream);
    } catch (...) {
      // A failed item is removed through Delete, which also recomputes the flags, and the error is
      // raised again.
      Delete(GetCount() - 1);  // only complete items stay
      throw;
    }
  }
}

bool TQuandraConstraintDefs::HasUpdateActions() const {
  // With no foreign-key action items the list cannot have update actions, so the scan is skipped.
  if (!isReferenced_) return false;
  // True when any foreign-key action item has an update action other than kActionNoAction.
  for (const auto& item : items_)
    if (auto* a = dynamic_cast<const TQuandraConstraintDefForeignKeyAction*>(item.get());
        a && a->Kind() == Kind::ForeignKeyAction && a->OnUpdate() != TQuandraConstraintDefForeignKeyAction::kActionNoAction)
      return true;
  return false;
}

bool TQuandraConstraintDefs::HasDeleteActions() const {
  // The same shortcut as for updates.
  if (!isReferenced_) return false;
  // True when any foreign-key action item has a delete action other than kActionNoAction.
  for (const auto& item : items_)
    if (auto* a = dynamic_cast<const TQuandraConstraintDefForeignKeyAction*>(item.get());
        a && a->Kind() == Kind::ForeignKeyAction && a->OnDelete() != TQuandraConstraintDefForeignKeyAction::kActionNoAction)
      return true;
  return false;
}
