/*
 * Implements TQuandraVariant, one typed value whose bytes sit in one of three places: the inline
 * room for sizes up to kInlineSize, an engine block it owns, or a caller's buffer it only borrows.
 * Writers end in CopyIn, ReplaceBlock or an in-place copy, which keep data_, dataSize_, borrowed_
 * and nullFlag_ consistent and free an old owned block only after the new bytes are in place,
 * because the source may lie inside it. Typed setters and getters go through Store, StoreText and
 * Fixed, converting with ConvertValue when the accessor type differs from the value's type. On top
 * sit the stream form, run-time variant exchange, comparison through CompareValues, and arithmetic
 * that converts to CommonType and checks integer ranges.
 */
#include "engine/common/QuandraVariant.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

#include "classlib/Extended.h"
#include "classlib/LittleEndian.h"
#include "classlib/Text.h"
#include "engine/common/QuandraCheckedIO.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using DT = TQuandraDataType;

namespace {


// Narrow text types, Memo included; their bytes are text ending in a zero byte.
bool IsAnsiText(DT t) { return t == DT::Char || t == DT::Varchar || t == DT::Memo; }
bool IsWideTextType(DT t) { return t == DT::WideChar || t == DT::WideVarchar || t == DT::WideMemo; }

// An engine block freed when it goes out of scope.
struct TempBlock {
  void* p = nullptr;
  int32_t size = 0;
  TempBlock() = default;
  TempBlock(const TempBlock&) = delete;
  TempBlock& operator=(const TempBlock&) = delete;
  ~TempBlock() {
    try {
      MemoryManager().FreeAndNillMem(p);
    } catch (...) {
    }
  }
};

// Allocates an engine block of size bytes and copies them in; the caller owns the result.
void* NewBlock(const void* bytes, int32_t size) {
  void* p = MemoryManager().GetMem(static_cast<uint32_t>(size));
  std::memcpy(p, bytes, static_cast<size_t>(size));
  return p;
}

std::string_view AnsiIn(const void* data, int32_t size) {
  // The text up to the first zero byte, at most size - 1 characters.
  size_t limit = size > 1 ? static_cast<size_t>(size - 1) : 0;
  const char* p = static_cast<const char*>(data);
  // memchr never reads past size - 1 bytes: a 4-byte block "ab\0\0" gives "ab", and a block of 1
  // byte or fewer gives an empty view.
  const void* zero = std::memchr(p, 0, limit);
  return {p, zero ? static_cast<size_t>(static_cast<const char*>(zero) - p) : limit};
}

std::u16string WideIn(const void* data, int32_t size) {
  std::u16string s;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // Units are read little-endian whatever the host order; the last unit is reserved for the
  // terminator, so an 8-byte block gives at most 3 units, fewer if a zero unit comes first.
  int32_t units = size / 2 - 1;
  for (int32_t i = 0; i < units; ++i) {
    char16_t u = static_cast<char16_t>(classlib::GetLE16(p + 2 * i));
    if (u == 0) break;
    s += u;
  }
  return s;
}

// Little-endian units plus a two-byte terminator: "ab" becomes 6 bytes, the form WideIn reads
// back.
std::string WideBytes(std::u16string_view text) {
  std::string s;
  s.reserve((text.size() + 1) * 2);
  for (char16_t u : text) {
    classlib::AppendLE(s, u, 2);
  }
  s.append(2, '\0');
  return s;
}

// Raises the cast error naming both types by their SQL names.
[[noreturn]] void RaiseCast(int32_t code, DT from, DT to) {
  QuandraRaiseFmt(code, QuandraMsg::SCannotCast, {DataTypeSQLName(from), DataTypeSQLName(to)});
}

}  // namespace

// ---- life cycle and raw access ----

TQuandraVariant::TQuandraVariant(TQuandraDataType dataType) : dataType_(dataType) {}

TQuandraVariant::~TQuandraVariant() {
  // Errors are swallowed, as a destructor that throws during unwinding would terminate the
  // program.
  try {
    FreeOwnedBlock();
  } catch (...) {
  }
}

void TQuandraVariant::FreeOwnedBlock() {
  // Fields are reset before the free, so even if freeing raises the value keeps no pointer to the
  // freed block; nullFlag_ is left to the caller.
  void* p = OwnsHeapBlock() ? data_ : nullptr;
  data_ = nullptr;
  dataSize_ = 0;
  borrowed_ = false;
  if (p) MemoryManager().FreeAndNillMem(p);
}

// Takes ownership of block, nullptr making the value NULL, and releases the previous owned block
// only afterwards, so block may be built from the old bytes, as ConvertTo does.
void TQuandraVariant::ReplaceBlock(void* block, int32_t size) {
  void* old = OwnsHeapBlock() ? data_ : nullptr;
  data_ = block;
  dataSize_ = block ? size : 0;
  borrowed_ = false;
  nullFlag_ = block ? 0 : 255;
  MemoryManager().FreeAndNillMem(old);
}

// Copies size bytes followed by zeros zero bytes, the zeros serving as a text terminator:
// StoreText("abc") stores 4 bytes. Totals above kInlineSize go to a new owned block, the rest into
// the inline room.
void TQuandraVariant::CopyIn(const void* bytes, int32_t size, int32_t zeros) {
  const int32_t total = size + zeros;
  if (total > kInlineSize) {
    auto* p = static_cast<unsigned char*>(MemoryManager().GetMem(static_cast<uint32_t>(total)));
    std::memcpy(p, bytes, static_cast<size_t>(size));
    std::memset(p + size, 0, static_cast<size_t>(zeros));
    ReplaceBlock(p, total);
    return;
  }
  // The bytes may lie in this value's own block: moved before it is freed.
  void* old = OwnsHeapBlock() ? data_ : nullptr;
  if (zeros == 0 && size == 4) {
    // A number's bytes (a parameter bound again, a constant refreshed):
    // loaded whole before the store, as they may be this value's own.
    uint32_t x;
    std::memcpy(&x, bytes, 4);
    std::memcpy(inline_, &x, 4);
  } else if (zeros == 0 && size == 8) {
    uint64_t x;
    std::memcpy(&x, bytes, 8);
    std::memcpy(inline_, &x, 8);
  } else {
    // memmove because the source may overlap the inline room itself, e.g. a value copying part of
    // its own inline bytes.
    std::memmove(inline_, bytes, static_cast<size_t>(size));
    std::memset(inline_ + size, 0, static_cast<size_t>(zeros));
  }
  // The inline room is always owned, so borrowed_ is cleared, and any old heap block is freed
  // last.
  data_ = inline_;
  dataSize_ = total;
  borrowed_ = false;
  nullFlag_ = 0;
  if (old) MemoryManager().FreeAndNillMem(old);
}

// The new type is kept even though the value becomes NULL, so a later setter converts into that
// type.
void TQuandraVariant::Clear(TQuandraDataType dataType) {
  dataType_ = dataType;
  nullFlag_ = 255;
  FreeOwnedBlock();
}

void TQuandraVariant::CheckNotNull() const {
  if (IsNull()) QuandraRaise(QuandraErr::VariantValueIsNull, QuandraMsg::SValueIsNull);
}

// A size of 0 or less makes the value NULL. Existing bytes, up to the smaller of the old and new
// sizes, are kept; added bytes are not zeroed.
void TQuandraVariant::SetDataSize(int32_t size) {
  if (size <= 0) {
    Clear(dataType_);
    return;
  }
  if (!data_) {
    // No block yet: the inline room or a fresh block, with contents left as they are.
    data_ = size <= kInlineSize ? inline_ : MemoryManager().GetMem(static_cast<uint32_t>(size));
    borrowed_ = false;
  } else if (borrowed_ || data_ == inline_) {
    // Never resize someone else's block: take an owned copy.
    if (size <= kInlineSize) {
      if (data_ != inline_) std::memmove(inline_, data_, static_cast<size_t>(std::min(size, dataSize_)));
      data_ = inline_;
    } else {
      void* p = MemoryManager().GetMem(static_cast<uint32_t>(size));
      std::memcpy(p, data_, static_cast<size_t>(std::min(size, dataSize_)));
      data_ = p;
    }
    borrowed_ = false;
  } else {
    // An owned heap block is resized where it is, even when the new size would fit inline.
    MemoryManager().ReallocMem(data_, static_cast<uint32_t>(size));
  }
  dataSize_ = size;
  nullFlag_ = 0;
}

void TQuandraVariant::SetDataGeneral(const void* buffer, int32_t size, bool copy, TQuandraDataType dataType) {
  if (!buffer || size <= 0) {
    Clear(dataType);
    return;
  }
  // Borrowing a part of the block this value is about to free would dangle.
  const auto* b = static_cast<const unsigned char*>(buffer);
  const auto* own = static_cast<const unsigned char*>(data_);
  // std::less and std::greater_equal give a total order even between unrelated pointers, where the
  // built-in operators do not; a buffer inside the own block must be copied, never borrowed.
  bool insideOwn = data_ && !borrowed_ && std::greater_equal<const unsigned char*>()(b, own) &&
                   std::less<const unsigned char*>()(b, own + dataSize_);
  if (copy || insideOwn) {
    // Same size in an owned block: overwritten in place, with memmove since source and block may
    // overlap.
    if (data_ && !borrowed_ && dataSize_ == size) {
      std::memmove(data_, buffer, static_cast<size_t>(size));
    } else {
      CopyIn(buffer, size);
    }
  } else {
    // Borrowing: the caller's buffer must stay valid and unchanged for as long as this value
    // refers to it.
    FreeOwnedBlock();
    data_ = const_cast<void*>(buffer);
    borrowed_ = true;
  }
  dataSize_ = size;
  dataType_ = dataType;
  nullFlag_ = 0;
}

bool TQuandraVariant::GetData(void* buffer, int32_t capacity) const {
  if (IsNull()) return false;
  // A capacity of -1 skips the size check; a NULL value leaves the buffer untouched and returns
  // false.
  if (capacity != -1 && capacity < dataSize_)
    QuandraRaise(QuandraErr::VariantGetDataBufferTooSmall, QuandraMsg::SBufferSizeExceeded);
  std::memcpy(buffer, data_, static_cast<size_t>(dataSize_));
  return true;
}

void TQuandraVariant::Assign(const TQuandraVariant& other, bool copy) {
  // A small value copied into one without a block of its own (a parameter
  // bound again, a constant refreshed) goes straight into the inline room,
  // as CopyIn would put it.
  if (copy && &other != this && !other.IsNull() && other.dataSize_ > 0 && other.dataSize_ <= kInlineSize &&
      (!data_ || borrowed_ || data_ == inline_)) {
    SetData(other.data_, other.dataSize_, true, other.dataType_);
    return;
  }
  // Self-assignment matters only for a borrowed value asked to copy: it turns its borrowed bytes
  // into an owned copy.
  if (&other == this) {
    if (copy && borrowed_ && data_) CopyIn(data_, dataSize_);
    return;
  }
  // NULL copies the type as well as the nullness.
  if (other.IsNull()) {
    Clear(other.dataType_);
    return;
  }
  const auto* b = static_cast<const unsigned char*>(other.data_);
  const auto* own = static_cast<const unsigned char*>(data_);
  bool insideOwn = data_ && !borrowed_ && std::greater_equal<const unsigned char*>()(b, own) &&
                   std::less<const unsigned char*>()(b, own + dataSize_);
  // Bytes of other that lie inside this value's own block are copied before the old block goes;
  // otherwise, without copy, this value shares other's storage, inline room included, and stays
  // valid only while other keeps those bytes.
  if (copy || (insideOwn && other.data_ != data_)) {
    CopyIn(other.data_, other.dataSize_);
  } else if (other.data_ != data_) {
    FreeOwnedBlock();
    data_ = other.data_;
    borrowed_ = true;
  }
  // (other borrowing this value's own block: keep owning it)
  dataType_ = other.dataType_;
  dataSize_ = other.dataSize_;
  nullFlag_ = 0;
}

void TQuandraVariant::SetDataType(TQuandraDataType dataType) {
  // A NULL value just takes the new type.
  if (IsNull()) {
    Clear(dataType);
    return;
  }
  // A conversion that raises a std::exception leaves a NULL of the new type instead of passing the
  // error on.
  try {
    ConvertTo(dataType);
  } catch (const std::exception&) {
    Clear(dataType);
  }
}

void TQuandraVariant::ConvertTo(TQuandraDataType dataType) {
  if (dataType == dataType_) return;
  if (IsNull()) {
    Clear(dataType);
    return;
  }
  void* p;
  int32_t n;
  // ConvertValue builds a new block; ReplaceBlock installs it and only then frees the old block
  // the conversion read from.
  ConvertValue(data_, dataSize_, dataType_, dataType, p, n);
  ReplaceBlock(p, n);
  dataType_ = dataType;
}

int32_t TQuandraVariant::GetTextLength() const {
  // -1 for NULL and for any non-text type; otherwise the number of characters, not bytes.
  if (IsNull()) return -1;
  if (IsAnsiText(dataType_))
    return static_cast<int32_t>(classlib::Utf8Length(classlib::DecodeText(AnsiIn(data_, dataSize_))));
  if (IsWideTextType(dataType_)) return static_cast<int32_t>(classlib::Utf16Length(WideIn(data_, dataSize_)));
  return -1;
}

// ---- stream form ----

void TQuandraVariant::SaveToStream(classlib::TStream& stream) const {
  // Layout: a type byte, a flag byte (255 for NULL, 0 otherwise), and for a non-NULL value an
  // int32 size followed by that many bytes.
  uint8_t type = static_cast<uint8_t>(dataType_);
  uint8_t flag = IsNull() ? 255 : 0;
  CheckedWrite(&type, 1, stream, QuandraErr::VariantSaveWriteType);
  CheckedWrite(&flag, 1, stream, QuandraErr::VariantSaveWriteFlag);
  if (flag != 0) return;
  CheckedWriteI32(stream, dataSize_, QuandraErr::VariantSaveWriteSize);
  CheckedWrite(data_, dataSize_, stream, QuandraErr::VariantSaveWriteData);
}

void TQuandraVariant::LoadFromStream(classlib::TStream& stream) {
  // Starting from NULL means any failure below leaves a NULL value rather than the old one.
  Clear(DT::Unknown);
  uint8_t type = 0, flag = 0;
  CheckedRead(&type, 1, stream, QuandraErr::VariantLoadReadType);
  CheckedRead(&flag, 1, stream, QuandraErr::VariantLoadReadFlag);
  dataType_ = static_cast<DT>(type);
  if (flag != 0) return;
  int32_t size = CheckedReadI32(stream, QuandraErr::VariantLoadReadSize);
  // The size is untrusted: it must fit what is left, and a fixed-size type
  // must have exactly its own size.
  const int64_t position = stream.Position();
  const int64_t left = stream.Size() - position;
  bool bad = size < 0 || size > left;
  if (!bad && size > 0) {
    // The type range is checked first because GetValueSize raises for codes outside 1..24. After
    // that an Integer value must have exactly 4 bytes, while texts, BLOB types, Bytes and VarBytes
    // may have any size.
    if (type == 0 || type > static_cast<uint8_t>(DT::VarBytes)) bad = true;
    else if (!IsTextDataType(dataType_) && !IsBLOBDataType(dataType_) && dataType_ != DT::Bytes &&
             dataType_ != DT::VarBytes)
      bad = size != GetValueSize(dataType_, 0);
  }
  if (bad)
    QuandraRaiseFmt(QuandraErr::VariantLoadReadSize, QuandraMsg::SCannotReadStream, {position, stream.Size(), size, 0});
  // A non-NULL flag with size 0 still yields NULL, of the stored type.
  if (size == 0) return;
  void* p = MemoryManager().GetMem(static_cast<uint32_t>(size));
  try {
    CheckedRead(p, size, stream, QuandraErr::VariantLoadReadData);
  } catch (...) {
    MemoryManager().FreeAndNillMem(p);
    throw;
  }
  ReplaceBlock(p, size);
}

// ---- typed accessors ----

void TQuandraVariant::Store(TQuandraDataType accessorType, const void* bytes, int32_t size) {
  // An Unknown value takes the accessor's type; otherwise it keeps its own type and the bytes are
  // converted into it, so SetAsInteger on a Double value stores a Double.
  if (dataType_ == DT::Unknown) dataType_ = accessorType;
  if (dataType_ == accessorType) {
    // Same type and size in an owned block: overwritten in place.
    if (data_ && !borrowed_ && dataSize_ == size) {
      std::memcpy(data_, bytes, static_cast<size_t>(size));
      nullFlag_ = 0;
    } else {
      CopyIn(bytes, size);
    }
    return;
  }
  void* p;
  int32_t n;
  ConvertValue(bytes, size, accessorType, dataType_, p, n);
  ReplaceBlock(p, n);
}

void TQuandraVariant::StoreText(std::string_view text) {
  // Unknown becomes Varchar.
  if (dataType_ == DT::Unknown) dataType_ = DT::Varchar;
  // An empty text is NULL in every text or BLOB type.
  if (text.empty() && (IsTextDataType(dataType_) || dataType_ == DT::BLOB)) {
    ReplaceBlock(nullptr, 0);
    return;
  }
  // Narrow text gets its terminator from CopyIn; the size limit keeps size + 1 within int32.
  if (IsAnsiText(dataType_) && text.size() < size_t(INT32_MAX)) {
    CopyIn(text.data(), static_cast<int32_t>(text.size()), 1);
    return;
  }
  std::string raw(text);
  raw += '\0';
  if (IsAnsiText(dataType_)) {
    ReplaceBlock(NewBlock(raw.data(), static_cast<int32_t>(raw.size())), static_cast<int32_t>(raw.size()));
    return;
  }
  void* p;
  int32_t n;
  // Non-text types convert from a zero-terminated Varchar.
  ConvertValue(raw.data(), static_cast<int32_t>(raw.size()), DT::Varchar, dataType_, p, n);
  ReplaceBlock(p, n);
}

void TQuandraVariant::StoreWideText(std::u16string_view text) {
  if (dataType_ == DT::Unknown) dataType_ = DT::WideVarchar;
  // An empty text is NULL here too, as in StoreText.
  if (text.empty() && (IsTextDataType(dataType_) || dataType_ == DT::BLOB)) {
    ReplaceBlock(nullptr, 0);
    return;
  }
  // The little-endian form with its terminator; wide types store it as it is, others convert from
  // WideVarchar.
  std::string raw = WideBytes(text);
  if (IsWideTextType(dataType_)) {
    CopyIn(raw.data(), static_cast<int32_t>(raw.size()));
    return;
  }
  void* p;
  int32_t n;
  ConvertValue(raw.data(), static_cast<int32_t>(raw.size()), DT::WideVarchar, dataType_, p, n);
  ReplaceBlock(p, n);
}

template <class T>
T TQuandraVariant::Fixed(TQuandraDataType accessorType) const {
  // NULL raises before any conversion.
  CheckNotNull();
  T v;
  if (dataType_ == accessorType) {
    // The same type reads the first sizeof(T) bytes; a block shorter than T raises the cast error
    // instead of reading past its end.
    if (dataSize_ < static_cast<int32_t>(sizeof(T)))
      RaiseCast(QuandraErr::ConvertValueNotConvertible, dataType_, accessorType);
    std::memcpy(&v, data_, sizeof(T));
    return v;
  }
  // Other types convert into a temporary that is freed when this returns, error or not.
  TempBlock tb;
  ConvertValue(data_, dataSize_, dataType_, accessorType, tb.p, tb.size);
  if (tb.size < static_cast<int32_t>(sizeof(T)))
    RaiseCast(QuandraErr::ConvertValueNotConvertible, dataType_, accessorType);
  std::memcpy(&v, tb.p, sizeof(T));
  return v;
}

void TQuandraVariant::SetAsShortInt(int8_t v) { Store(DT::ShortInt, &v, 1); }
int8_t TQuandraVariant::GetAsShortInt() const { return Fixed<int8_t>(DT::ShortInt); }
void TQuandraVariant::SetAsSmallInt(int16_t v) { Store(DT::SmallInt, &v, 2); }
int16_t TQuandraVariant::GetAsSmallInt() const { return Fixed<int16_t>(DT::SmallInt); }
void TQuandraVariant::SetAsInteger(int32_t v) { Store(DT::Integer, &v, 4); }
int32_t TQuandraVariant::GetAsInteger() const { return Fixed<int32_t>(DT::Integer); }
void TQuandraVariant::SetAsLargeInt(int64_t v) { Store(DT::LargeInt, &v, 8); }
int64_t TQuandraVariant::GetAsLargeInt() const { return Fixed<int64_t>(DT::LargeInt); }
void TQuandraVariant::SetAsByte(uint8_t v) { Store(DT::Byte, &v, 1); }
uint8_t TQuandraVariant::GetAsByte() const { return Fixed<uint8_t>(DT::Byte); }
void TQuandraVariant::SetAsWord(uint16_t v) { Store(DT::Word, &v, 2); }
uint16_t TQuandraVariant::GetAsWord() const { return Fixed<uint16_t>(DT::Word); }
void TQuandraVariant::SetAsCardinal(uint32_t v) { Store(DT::Cardinal, &v, 4); }
uint32_t TQuandraVariant::GetAsCardinal() const { return Fixed<uint32_t>(DT::Cardinal); }
void TQuandraVariant::SetAsSingle(float v) { Store(DT::Single, &v, 4); }
float TQuandraVariant::GetAsSingle() const { return Fixed<float>(DT::Single); }
void TQuandraVariant::SetAsDouble(double v) { Store(DT::Double, &v, 8); }
double TQuandraVariant::GetAsDouble() const { return Fixed<double>(DT::Double); }

void TQuandraVariant::SetAsExtended(long double v) {
  // Stored as the 10-byte form from LongDoubleToExtended, the size GetValueSize gives Extended.
  const classlib::TExtended80 raw = classlib::LongDoubleToExtended(v);
  Store(DT::Extended, raw.data(), 10);
}

long double TQuandraVariant::GetAsExtended() const {
  return classlib::ExtendedToLongDouble(Fixed<classlib::TExtended80>(DT::Extended));
}

void TQuandraVariant::SetAsDateNumber(int32_t day) { Store(DT::Date, &day, 4); }
int32_t TQuandraVariant::GetAsDateNumber() const { return Fixed<int32_t>(DT::Date); }
// Through the day number, so the time of day is dropped.
void TQuandraVariant::SetAsDate(classlib::TDateTime v) { SetAsDateNumber(DateTimeToDateValue(v)); }
// The no-date marker reads back as 0.
classlib::TDateTime TQuandraVariant::GetAsDate() const { return DateValueToDateTime(GetAsDateNumber()); }
void TQuandraVariant::SetAsTimeNumber(int32_t msecs) { Store(DT::Time, &msecs, 4); }
int32_t TQuandraVariant::GetAsTimeNumber() const { return Fixed<int32_t>(DT::Time); }
// Only the time of day is kept, in milliseconds.
void TQuandraVariant::SetAsTime(classlib::TDateTime v) { SetAsTimeNumber(DateTimeToTimeValue(v)); }
classlib::TDateTime TQuandraVariant::GetAsTime() const { return TimeValueToDateTime(GetAsTimeNumber()); }

void TQuandraVariant::SetAsDateTimePair(const TQuandraDateTimeValue& v) {
  // Eight bytes, the day number then the milliseconds, the layout GetAsDateTimePair reads back.
  std::array<int32_t, 2> raw{v.Date, v.Time};
  Store(DT::DateTime, raw.data(), 8);
}

TQuandraDateTimeValue TQuandraVariant::GetAsDateTimePair() const {
  auto raw = Fixed<std::array<int32_t, 2>>(DT::DateTime);
  return {raw[0], raw[1]};
}

void TQuandraVariant::SetAsDateTime(classlib::TDateTime v) { SetAsDateTimePair(DateTimeToTimeStampValue(v)); }
classlib::TDateTime TQuandraVariant::GetAsDateTime() const { return TimeStampValueToDateTime(GetAsDateTimePair()); }

void TQuandraVariant::SetAsBoolean(bool v) {
  // True is stored as 0xFFFF in two bytes; on reading, any non-zero value counts as true.
  uint16_t raw = v ? 0xFFFF : 0;
  Store(DT::Boolean, &raw, 2);
}
bool TQuandraVariant::GetAsBoolean() const { return Fixed<uint16_t>(DT::Boolean) != 0; }
void TQuandraVariant::SetAsCurrency(double v) { Store(DT::Currency, &v, 8); }
double TQuandraVariant::GetAsCurrency() const { return Fixed<double>(DT::Currency); }

void TQuandraVariant::SetAsString(std::string_view v) { StoreText(v); }

// Narrow types are read up to their terminator; others convert to Varchar through a temporary.
std::string TQuandraVariant::GetAsString() const {
  CheckNotNull();
  if (IsAnsiText(dataType_)) return std::string(AnsiIn(data_, dataSize_));
  TempBlock tb;
  ConvertValue(data_, dataSize_, dataType_, DT::Varchar, tb.p, tb.size);
  return std::string(AnsiIn(tb.p, tb.size));
}

void TQuandraVariant::SetAsWideString(std::u16string_view v) { StoreWideText(v); }

// Wide types are read directly; others convert to WideVarchar through a temporary.
std::u16string TQuandraVariant::GetAsWideString() const {
  CheckNotNull();
  if (IsWideTextType(dataType_)) return WideIn(data_, dataSize_);
  TempBlock tb;
  ConvertValue(data_, dataSize_, dataType_, DT::WideVarchar, tb.p, tb.size);
  return WideIn(tb.p, tb.size);
}

// ---- run-time variant exchange ----

void TQuandraVariant::SetAsVariant(const classlib::Variant& v) {
  using namespace classlib;
  const uint16_t vt = v.VarType();
  switch (vt) {
    case varNull: SetNull(); return;
    // Integer variants are read through AsInt64 and cast to the target width, so a value outside
    // that width keeps only its low bits.
    case varSmallint: SetAsSmallInt(static_cast<int16_t>(v.AsInt64())); return;
    case varInteger: SetAsInteger(static_cast<int32_t>(v.AsInt64())); return;
    case varSingle: SetAsSingle(static_cast<float>(v.AsDouble())); return;
    case varDouble: SetAsDouble(v.AsDouble()); return;
    case varCurrency: SetAsCurrency(v.AsCurrency().ToDouble()); return;
    // A date variant's double is split into a day number and milliseconds.
    case varDate: SetAsDateTime(v.AsDouble()); return;
    case varOleStr: SetAsWideString(v.AsWideString()); return;
    case varBoolean: SetAsBoolean(v.AsBoolean()); return;
    case varShortInt: SetAsShortInt(static_cast<int8_t>(v.AsInt64())); return;
    case varByte: SetAsByte(static_cast<uint8_t>(v.AsInt64())); return;
    case varWord: SetAsWord(static_cast<uint16_t>(v.AsInt64())); return;
    case varLongWord: SetAsCardinal(static_cast<uint32_t>(v.AsInt64())); return;
    case varInt64: SetAsLargeInt(v.AsInt64()); return;
    // A byte array becomes a Bytes value holding its own copy.
    case varArray | varByte: {
      const std::string bytes = v.AsBytes();
      SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, DT::Bytes);
      return;
    }
    default:
      // Type codes 256 to 287 go in as narrow text; any other code raises, naming the code.
      if (vt >= 256 && vt <= 287) {
        SetAsString(v.AsString());
        return;
      }
      QuandraRaiseFmt(QuandraErr::VariantSetAsVariantUnsupportedVariant, QuandraMsg::SUnsupportedVariantType,
                      {classlib::IntToStr(vt)});
  }
}

classlib::Variant TQuandraVariant::GetAsVariant() const {
  using classlib::Variant;
  switch (dataType_) {
    case DT::Bytes: {
      // A NULL Bytes value gives a default-constructed Variant rather than Variant::Null().
      if (IsNull()) return Variant();
      return Variant::FromBytes(std::string(static_cast<const char*>(data_), static_cast<size_t>(dataSize_)));
    }
    // These types exchange only NULL; a non-NULL value raises.
    case DT::Unknown:
    case DT::Memo:
    case DT::WideMemo:
    case DT::VarBytes:
      if (IsNull()) return Variant::Null();
      QuandraRaiseFmt(QuandraErr::VariantSetAsVariantUnsupportedType, QuandraMsg::SUnsupportedVariantType,
                      {DataTypeSQLName(dataType_)});
    default:
      break;
  }
  if (IsNull()) return Variant::Null();
  switch (dataType_) {
    case DT::Char:
    case DT::Varchar:
    case DT::BLOB: return Variant::FromString(GetAsString());
    case DT::WideChar:
    case DT::WideVarchar: return Variant::FromOleStr(GetAsWideString());
    case DT::ShortInt: return Variant::FromShortInt(GetAsShortInt());
    case DT::SmallInt: return Variant::FromSmallint(GetAsSmallInt());
    case DT::Integer: return Variant::FromInteger(GetAsInteger());
    case DT::Byte: return Variant::FromByte(GetAsByte());
    case DT::Word: return Variant::FromWord(GetAsWord());
    case DT::Cardinal: return Variant::FromLongWord(GetAsCardinal());
    case DT::LargeInt: return Variant::FromInt64(GetAsLargeInt());
    case DT::Single:
    case DT::Double:
    case DT::Extended:
    // Every float type and Currency goes out as a double read through GetAsDouble, which converts
    // types other than Double.
    case DT::Currency: return Variant::FromDouble(GetAsDouble());
    // Date and Time go out as plain doubles, DateTime as a date variant.
    case DT::Date: return Variant::FromDouble(GetAsDate());
    case DT::Time: return Variant::FromDouble(GetAsTime());
    case DT::DateTime: return Variant::FromDate(GetAsDateTime());
    case DT::Boolean: return Variant::FromBoolean(GetAsBoolean());
    default:
      QuandraRaiseFmt(QuandraErr::VariantSetAsVariantUnsupportedType, QuandraMsg::SUnsupportedVariantType,
                      {DataTypeSQLName(dataType_)});
  }
}

// ---- comparison ----

uint8_t TQuandraVariant::Compare(const TQuandraVariant& other, bool keepNullCodes, bool caseInsensitive,
                                 bool partial) const {
  // The smaller of the two text lengths; a side that is not text has length -1, so the count
  // becomes -1, the same value a non-partial comparison passes.
  int32_t count = partial ? std::min(GetTextLength(), other.GetTextLength()) : -1;
  uint8_t result;
  const bool blobHere = dataType_ == DT::BLOB && !IsNull();
  const bool blobThere = other.dataType_ == DT::BLOB && !other.IsNull();
  auto isText = [](const TQuandraVariant& v) {
    return !v.IsNull() && static_cast<uint8_t>(v.dataType_) >= 1 && static_cast<uint8_t>(v.dataType_) <= 4;
  };
  if ((blobHere && isText(other)) || (blobThere && isText(*this))) {
    // BLOB bytes read as a text of the other side's type.
    const TQuandraVariant& blob = blobHere ? *this : other;
    const TQuandraVariant& text = blobHere ? other : *this;
    const bool wide = IsWideTextType(text.dataType_);
    // The BLOB bytes get a terminator matching the text side, one zero byte or two, and are tagged
    // with the text's type.
    std::string bytes(static_cast<const char*>(blob.data_), static_cast<size_t>(blob.dataSize_));
    bytes.append(wide ? 2 : 1, '\0');
    if (partial) {
      // For a partial comparison the BLOB's length counts bytes, halved for wide text: 10 bytes
      // compared with a WideVarchar are 5 characters.
      int32_t blobChars = wide ? blob.dataSize_ / 2 : blob.dataSize_;
      count = std::min(blobChars, text.GetTextLength());
    }
    TQuandraValueRef b{bytes.data(), static_cast<int32_t>(bytes.size()), text.dataType_, false};
    TQuandraValueRef t{text.data_, text.dataSize_, text.dataType_, false};
    // Operands keep their original order, so the result still reads as this against other.
    result = blobHere ? CompareValues(b, t, caseInsensitive, count) : CompareValues(t, b, caseInsensitive, count);
  } else {
    result = CompareValues({data_, dataSize_, dataType_, IsNull()},
                           {other.data_, other.dataSize_, other.dataType_, other.IsNull()}, caseInsensitive, count);
  }
  // Without keepNullCodes the result goes through FoldCompareResult.
  return keepNullCodes ? result : FoldCompareResult(result);
}

// ---- arithmetic ----

namespace {

// ShortInt through Cardinal, codes 5 to 11.
bool IsIntegerType(DT t) { return t >= DT::ShortInt && t <= DT::Cardinal; }

// The type of a value's negative: an unsigned integer's is the signed type
// that holds it.
DT NegatedType(DT t) {
  switch (t) {
    case DT::Byte: return DT::SmallInt;
    case DT::Word: return DT::Integer;
    case DT::Cardinal: return DT::LargeInt;
    default: return t;
  }
}

// Reads the value as the given type, converting if needed; any type other than the six named reads
// as Cardinal.
int64_t GetInt(const TQuandraVariant& v, DT t) {
  switch (t) {
    case DT::ShortInt: return v.GetAsShortInt();
    case DT::SmallInt: return v.GetAsSmallInt();
    case DT::Integer: return v.GetAsInteger();
    case DT::LargeInt: return v.GetAsLargeInt();
    case DT::Byte: return v.GetAsByte();
    case DT::Word: return v.GetAsWord();
    default: return v.GetAsCardinal();
  }
}

// Casts to the target width; the callers here check the range first.
void SetInt(TQuandraVariant& v, DT t, int64_t x) {
  switch (t) {
    case DT::ShortInt: v.SetAsShortInt(static_cast<int8_t>(x)); break;
    case DT::SmallInt: v.SetAsSmallInt(static_cast<int16_t>(x)); break;
    case DT::Integer: v.SetAsInteger(static_cast<int32_t>(x)); break;
    case DT::LargeInt: v.SetAsLargeInt(x); break;
    case DT::Byte: v.SetAsByte(static_cast<uint8_t>(x)); break;
    case DT::Word: v.SetAsWord(static_cast<uint16_t>(x)); break;
    default: v.SetAsCardinal(static_cast<uint32_t>(x)); break;
  }
}

enum class ArithOp { Add, Subtract, Multiply, Divide };

// 32-bit arithmetic that wraps around, computed unsigned.
int32_t Wrap32(int32_t a, int32_t b, ArithOp op) {
  // Computed unsigned so overflow wraps instead of being undefined: INT32_MAX + 1 gives INT32_MIN.
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case ArithOp::Add: return static_cast<int32_t>(ua + ub);
    case ArithOp::Multiply: return static_cast<int32_t>(ua * ub);
    default:
      if (b == 0) throw classlib::EDivByZero();
      // Division by -1 is done as unsigned negation, so INT32_MIN / -1 gives INT32_MIN instead of
      // trapping.
      if (b == -1) return static_cast<int32_t>(0u - ua);
      return a / b;
  }
}

// An integer result in type T; one that leaves T's range raises the range
// error (a wrapped value would be stored as if it were right).
int64_t IntegerResult(DT t, int64_t a, int64_t b, ArithOp op) {
  int64_t r;
  switch (op) {
    case ArithOp::Add:
      // Computed in 64 bits with overflow checks, then checked against the target's range: Byte
      // 200 + 100 = 300 raises ERangeError rather than storing 44.
      if (__builtin_add_overflow(a, b, &r)) throw classlib::ERangeError();
      break;
    case ArithOp::Subtract:
      if (__builtin_sub_overflow(a, b, &r)) throw classlib::ERangeError();
      break;
    case ArithOp::Multiply:
      if (__builtin_mul_overflow(a, b, &r)) throw classlib::ERangeError();
      break;
    default:
      if (b == 0) throw classlib::EDivByZero();
      // INT64_MIN / -1 has no int64 result.
      if (b == -1 && a == INT64_MIN) throw classlib::ERangeError();
      r = a / b;
  }
  auto check = [r](int64_t lo, int64_t hi) {
    if (r < lo || r > hi) throw classlib::ERangeError();
    return r;
  };
  switch (t) {
    case DT::ShortInt: return check(INT8_MIN, INT8_MAX);
    case DT::SmallInt: return check(INT16_MIN, INT16_MAX);
    case DT::Integer: return check(INT32_MIN, INT32_MAX);
    case DT::Byte: return check(0, UINT8_MAX);
    case DT::Word: return check(0, UINT16_MAX);
    case DT::Cardinal: return check(0, UINT32_MAX);
    // LargeInt relies on the 64-bit overflow checks alone.
    default: return r;
  }
}

template <class F>
F FloatResult(F a, F b, ArithOp op) {
  switch (op) {
    case ArithOp::Add: return a + b;
    case ArithOp::Multiply: return a * b;
    default:
      // x / 0 raises EZeroDivide, and 0 / 0 or NaN / 0 raises EInvalidOp, instead of yielding
      // infinity or NaN.
      if (b == 0) {
        if (a == 0 || std::isnan(a)) throw classlib::EInvalidOp();
        throw classlib::EZeroDivide();
      }
      return a / b;
  }
}

// A date or time part: a marker ("no date", "no time") takes no part in the
// arithmetic; the result is the other part, and two markers stay a marker.
int32_t PartResult(int32_t a, int32_t b, int32_t marker, ArithOp op) {
  // Example: a date plus the no-date marker stays that date; the marker plus 5 gives 5, but the
  // marker divided by 5 stays the marker.
  if (b == marker) return a;
  if (a == marker) return op == ArithOp::Divide ? a : b;
  return Wrap32(a, b, op);
}

void Compute(TQuandraVariant& self, const TQuandraVariant& other, DT t, ArithOp op, int32_t code, const char* sign) {
  switch (t) {
    case DT::Char:
    case DT::Varchar:
      // Texts support only "+", as concatenation; any other operator falls through to the error at
      // the end.
      if (op != ArithOp::Add) break;
      self.SetAsString(self.GetAsString() + other.GetAsString());
      return;
    case DT::WideChar:
    case DT::WideVarchar:
      if (op != ArithOp::Add) break;
      self.SetAsWideString(self.GetAsWideString() + other.GetAsWideString());
      return;
    case DT::ShortInt:
    case DT::SmallInt:
    case DT::Integer:
    case DT::LargeInt:
    case DT::Byte:
    case DT::Word:
    case DT::Cardinal:
      // Both operands are read as t, so other is converted by the getter.
      SetInt(self, t, IntegerResult(t, GetInt(self, t), GetInt(other, t), op));
      return;
    case DT::Single:
      self.SetAsSingle(FloatResult(self.GetAsSingle(), other.GetAsSingle(), op));
      return;
    case DT::Double:
      self.SetAsDouble(FloatResult(self.GetAsDouble(), other.GetAsDouble(), op));
      return;
    case DT::Extended:
      self.SetAsExtended(FloatResult(self.GetAsExtended(), other.GetAsExtended(), op));
      return;
    case DT::Currency:
      self.SetAsCurrency(FloatResult(self.GetAsCurrency(), other.GetAsCurrency(), op));
      return;
    case DT::Date:
      self.SetAsDateNumber(PartResult(self.GetAsDateNumber(), other.GetAsDateNumber(), QuandraNoDate, op));
      return;
    case DT::Time:
      self.SetAsTimeNumber(PartResult(self.GetAsTimeNumber(), other.GetAsTimeNumber(), QuandraNoTime, op));
      return;
    case DT::DateTime: {
      TQuandraDateTimeValue a = self.GetAsDateTimePair(), b = other.GetAsDateTimePair();
      TQuandraDateTimeValue r{PartResult(a.Date, b.Date, QuandraNoDate, op),
                              PartResult(a.Time, b.Time, QuandraNoTime, op)};
      if (r.Time != QuandraNoTime && (r.Time < 0 || r.Time >= classlib::MSecsPerDay)) {
        // Whole days move into the date; the time keeps the rest of the day.
        int32_t days = r.Time / classlib::MSecsPerDay;
        r.Time %= classlib::MSecsPerDay;
        // Integer division truncates toward zero, so a negative remainder is lifted into the day:
        // -1,000 ms becomes 86,399,000 and one day comes off the date; 86,405,000 becomes 5,000
        // with one day added.
        if (r.Time < 0) {
          r.Time += classlib::MSecsPerDay;
          --days;
        }
        // Without a date the carried days are dropped.
        if (r.Date != QuandraNoDate) r.Date = Wrap32(r.Date, days, ArithOp::Add);
      }
      self.SetAsDateTimePair(r);
      return;
    }
    case DT::Boolean:
      // Every operator on Booleans yields their OR.
      self.SetAsBoolean(self.GetAsBoolean() || other.GetAsBoolean());
      return;
    default:
      break;
  }
  QuandraRaiseFmt(code, QuandraMsg::SNotNumericArgument, {sign});
}

}  // namespace

void TQuandraVariant::Arithmetic(const TQuandraVariant& other, Op op) {
  // Working on this value would change other mid-operation, so a copy of it is used instead.
  if (&other == this) {
    TQuandraVariant copy;
    copy.Assign(other, true);
    Arithmetic(copy, op);
    return;
  }
  // NULL on the right makes the result NULL but keeps this value's type.
  if (other.IsNull()) {
    Clear(dataType_);
    return;
  }
  // NULL on the left: addition takes other's value and type, while multiplication and division
  // leave NULL.
  if (IsNull()) {
    if (op == Op::Add) Assign(other, true);
    return;
  }
  const ArithOp aop = op == Op::Add ? ArithOp::Add : op == Op::Multiply ? ArithOp::Multiply : ArithOp::Divide;
  const int32_t code = op == Op::Add        ? QuandraErr::VariantAddNotNumeric
                       : op == Op::Multiply ? QuandraErr::VariantMultiplyNotNumeric
                                            : QuandraErr::VariantDivideNotNumeric;
  const char* sign = op == Op::Add ? "+" : op == Op::Multiply ? "*" : "/";
  // No common type means the operands cannot be combined; otherwise this value is converted to the
  // common type before Compute, which reads other as that type.
  DT common = CommonType(dataType_, other.dataType_);
  if (common == DT::Unknown) QuandraRaiseFmt(code, QuandraMsg::SNotNumericArgument, {sign});
  ConvertTo(common);
  if (op != Op::Divide) {
    Compute(*this, other, common, aop, code, sign);
    return;
  }
  try {
    Compute(*this, other, common, aop, code, sign);
  } catch (const EQuandraException&) {
    throw;
  } catch (const std::exception& e) {
    QuandraRaiseFmt(QuandraErr::VariantDivisionError, QuandraMsg::SDivisionError, {std::string(e.what())});
  }
}

void TQuandraVariant::Add(const TQuandraVariant& other) { Arithmetic(other, Op::Add); }

void TQuandraVariant::Subtract(const TQuandraVariant& other) {
  // The common type is taken against the negated type of the right operand, so subtracting a
  // Cardinal is sized as adding a LargeInt.
  const DT common = CommonType(dataType_, NegatedType(other.dataType_));
  if (!IsNull() && !other.IsNull() && IsIntegerType(dataType_) && IsIntegerType(other.dataType_) &&
      IsIntegerType(common)) {
    // At once: the right operand's negative may not fit where the difference
    // does (-128 - -128 in SHORTINT).
    const int64_t b = GetInt(other, other.dataType_);
    ConvertTo(common);
    SetInt(*this, common, IntegerResult(common, GetInt(*this, common), b, ArithOp::Subtract));
    return;
  }
  // Other cases add the negation of a copy, so other itself is not changed.
  TQuandraVariant negated;
  negated.Assign(other, true);
  negated.Negate();
  Add(negated);
}

void TQuandraVariant::Multiply(const TQuandraVariant& other) { Arithmetic(other, Op::Multiply); }
void TQuandraVariant::Divide(const TQuandraVariant& other) { Arithmetic(other, Op::Divide); }

void TQuandraVariant::Negate() {
  if (IsNull()) return;
  switch (dataType_) {
    // The smallest value of each signed width has no positive counterpart and raises.
    case DT::ShortInt: {
      int8_t v = GetAsShortInt();
      if (v == INT8_MIN) throw classlib::ERangeError();
      SetAsShortInt(static_cast<int8_t>(-v));
      return;
    }
    case DT::SmallInt: {
      int16_t v = GetAsSmallInt();
      if (v == INT16_MIN) throw classlib::ERangeError();
      SetAsSmallInt(static_cast<int16_t>(-v));
      return;
    }
    case DT::Integer: {
      int32_t v = GetAsInteger();
      if (v == INT32_MIN) throw classlib::ERangeError();
      SetAsInteger(-v);
      return;
    }
    case DT::LargeInt: {
      int64_t v = GetAsLargeInt();
      if (v == INT64_MIN) throw classlib::ERangeError();
      SetAsLargeInt(-v);
      return;
    }
    case DT::Single: SetAsSingle(-GetAsSingle()); return;
    case DT::Double: SetAsDouble(-GetAsDouble()); return;
    case DT::Extended: SetAsExtended(-GetAsExtended()); return;
    case DT::Currency: SetAsCurrency(-GetAsCurrency()); return;
    // Dates negate with wrap-around, done unsigned; the no-date marker INT32_MIN negates to
    // itself.
    case DT::Date: SetAsDateNumber(static_cast<int32_t>(0u - static_cast<uint32_t>(GetAsDateNumber()))); return;
    // Booleans negate as logical NOT.
    case DT::Boolean: SetAsBoolean(!GetAsBoolean()); return;
    // An unsigned value's negative needs a sign: it becomes the signed type
    // that holds every negated value, so that "a - b" works on any of them.
    case DT::Byte:
    case DT::Word:
    case DT::Cardinal: {
      // Cleared to the new type first, so SetInt stores the signed value directly instead of
      // converting it back into the unsigned type: Byte 200 becomes SmallInt -200.
      const int64_t v = GetInt(*this, dataType_);
      const DT type = NegatedType(dataType_);
      Clear(type);
      SetInt(*this, type, -v);
      return;
    }
    // Time, text, BLOB and the remaining types cannot be negated.
    default:
      QuandraRaiseFmt(QuandraErr::VariantNegateNotNumeric, QuandraMsg::SCannotInvertValue,
                      {DataTypeSQLName(dataType_)});
  }
}
