// The engine's single value: one scalar, text or binary value of one base data
// type, or NULL, held in the engine's own byte form (for fixed-size types the
// bytes a record buffer holds). Expression results, parameters, defaults and
// constraint limits are held in it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "classlib/Classes.h"
#include "classlib/DateTime.h"
#include "classlib/Variant.h"
#include "engine/common/QuandraConvert.h"
#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraTypes.h"

class TQuandraVariant {
 public:
  // Typed, no block, NULL.
  explicit TQuandraVariant(TQuandraDataType dataType = TQuandraDataType::Unknown);
  virtual ~TQuandraVariant();
  TQuandraVariant(const TQuandraVariant&) = delete;
  TQuandraVariant& operator=(const TQuandraVariant&) = delete;

  // Storing and copying a value. The stream form is: type byte, null
  // flag byte (255 NULL, 0 value), and for a value its size (int32) and bytes.
  virtual void LoadFromStream(classlib::TStream& stream);
  virtual void SaveToStream(classlib::TStream& stream) const;
  // Takes the other's type, size and null state; copies its block into an owned
  // one, or (copy false) borrows it. Assigning a value to itself keeps it.
  virtual void Assign(const TQuandraVariant& other, bool copy);

  TQuandraDataType DataType() const { return dataType_; }
  int32_t DataSize() const { return dataSize_; }
  const void* Data() const { return data_; }
  bool IsBorrowed() const { return borrowed_; }

  // Frees an owned block; then no block, owned, NULL, of the given type.
  void Clear(TQuandraDataType dataType);
  // Sets the null flag only; type and block stay.
  void SetNull() { nullFlag_ = 255; }
  bool IsNull() const { return nullFlag_ != 0 || data_ == nullptr; }
  // Raises 30016 when NULL.
  void CheckNotNull() const;
  // 0 makes the value NULL; otherwise the block gets exactly that size (new
  // bytes not cleared). A borrowed block is first copied into an owned one.
  void SetDataSize(int32_t size);
  // copy: the bytes go into an owned block; else the value borrows the buffer,
  // which must outlive it. In line for a value without a block of its own
  // (or a small copy into its inline room): every value a query reads from
  // a record comes through here.
  void SetData(const void* buffer, int32_t size, bool copy, TQuandraDataType dataType) {
    const bool noOwnBlock = !data_ || borrowed_;
    if (buffer && size > 0 && (copy ? size <= kInlineSize && (noOwnBlock || data_ == inline_) : noOwnBlock)) {
      if (copy) {
        // A number's 4 or 8 bytes loaded whole before the store (the source
        // may be this value's own room), without a call.
        if (size == 4) {
          uint32_t x;
          std::memcpy(&x, buffer, 4);
          std::memcpy(inline_, &x, 4);
        } else if (size == 8) {
          uint64_t x;
          std::memcpy(&x, buffer, 8);
          std::memcpy(inline_, &x, 8);
        } else {
          std::memmove(inline_, buffer, static_cast<size_t>(size));
        }
        data_ = inline_;
      } else {
        data_ = const_cast<void*>(buffer);
      }
      borrowed_ = !copy;
      dataSize_ = size;
      dataType_ = dataType;
      nullFlag_ = 0;
      return;
    }
    SetDataGeneral(buffer, size, copy, dataType);
  }
  // false for NULL; capacity -1 is unchecked; a smaller capacity raises 20056.
  bool GetData(void* buffer, int32_t capacity) const;
  // NULL only takes the type; a value is converted, and becomes NULL of the new
  // type when the conversion fails.
  void SetDataType(TQuandraDataType dataType);
  // Converts the value into the type (raising on failure); NULL is retyped.
  void ConvertTo(TQuandraDataType dataType);
  // Characters of a non-NULL text (1-4, 19, 20); -1 otherwise.
  int32_t GetTextLength() const;

  bool IsText() const { return IsTextDataType(dataType_); }
  bool IsWideText() const { return IsWideTextDataType(dataType_); }
  bool IsNumeric() const { return IsNumericDataType(dataType_); }
  bool IsBLOB() const { return IsBLOBDataType(dataType_); }
  bool IsDateTime() const { return IsDateTimeDataType(dataType_); }

  // Typed accessors. A setter stores in the value's own type (converting when
  // it differs; an untyped value takes the accessor's type); an empty text
  // makes a text or BLOB value NULL. A getter raises 30016 on NULL and converts
  // when the types differ.
  void SetAsShortInt(int8_t v);
  int8_t GetAsShortInt() const;
  void SetAsSmallInt(int16_t v);
  int16_t GetAsSmallInt() const;
  void SetAsInteger(int32_t v);
  int32_t GetAsInteger() const;
  void SetAsLargeInt(int64_t v);
  int64_t GetAsLargeInt() const;
  void SetAsByte(uint8_t v);
  uint8_t GetAsByte() const;
  void SetAsWord(uint16_t v);
  uint16_t GetAsWord() const;
  void SetAsCardinal(uint32_t v);
  uint32_t GetAsCardinal() const;
  void SetAsString(std::string_view v);
  std::string GetAsString() const;
  void SetAsWideString(std::u16string_view v);
  std::u16string GetAsWideString() const;
  void SetAsSingle(float v);
  float GetAsSingle() const;
  void SetAsDouble(double v);
  double GetAsDouble() const;
  void SetAsExtended(long double v);
  long double GetAsExtended() const;
  void SetAsDateNumber(int32_t day);
  int32_t GetAsDateNumber() const;
  void SetAsDate(classlib::TDateTime v);
  classlib::TDateTime GetAsDate() const;
  void SetAsTimeNumber(int32_t msecs);
  int32_t GetAsTimeNumber() const;
  void SetAsTime(classlib::TDateTime v);
  classlib::TDateTime GetAsTime() const;
  void SetAsDateTimePair(const TQuandraDateTimeValue& v);
  TQuandraDateTimeValue GetAsDateTimePair() const;
  void SetAsDateTime(classlib::TDateTime v);
  classlib::TDateTime GetAsDateTime() const;
  void SetAsBoolean(bool v);
  bool GetAsBoolean() const;
  void SetAsCurrency(double v);
  double GetAsCurrency() const;

  // Exchange with the class library's run-time variant.
  void SetAsVariant(const classlib::Variant& v);
  classlib::Variant GetAsVariant() const;

  // Receiver first. Returns a QuandraCmp code, folded (NULL first, NULLs
  // equal) unless keepNullCodes; partial compares texts over the shorter length.
  uint8_t Compare(const TQuandraVariant& other, bool keepNullCodes, bool caseInsensitive, bool partial) const;

  // In-place arithmetic in the common type of the two operands. An integer
  // result out of its type's range raises classlib::ERangeError. Negate turns
  // Byte, Word and Cardinal into SmallInt, Integer and LargeInt.
  void Add(const TQuandraVariant& other);
  // Add of OTHER's negative, computed at once for integers (in the common type
  // with OTHER's negative type), so that a difference that fits never fails.
  void Subtract(const TQuandraVariant& other);
  void Multiply(const TQuandraVariant& other);
  void Divide(const TQuandraVariant& other);
  void Negate();

 private:
  enum class Op { Add, Multiply, Divide };
  void Store(TQuandraDataType accessorType, const void* bytes, int32_t size);
  void StoreText(std::string_view text);
  void StoreWideText(std::u16string_view text);
  void SetDataGeneral(const void* buffer, int32_t size, bool copy, TQuandraDataType dataType);
  void ReplaceBlock(void* block, int32_t size);
  // An owned copy of the bytes followed by that many zero bytes; small values
  // stay in the object, so storing a key or a number allocates nothing.
  void CopyIn(const void* bytes, int32_t size, int32_t zeros = 0);
  bool OwnsHeapBlock() const { return data_ && !borrowed_ && data_ != inline_; }
  void FreeOwnedBlock();
  // The bytes of the value in the accessor's type (converted when needed).
  template <class T>
  T Fixed(TQuandraDataType accessorType) const;
  void Arithmetic(const TQuandraVariant& other, Op op);

  void* data_ = nullptr;
  int32_t dataSize_ = 0;
  TQuandraDataType dataType_ = TQuandraDataType::Unknown;
  bool borrowed_ = false;
  uint8_t nullFlag_ = 255;
  static constexpr int32_t kInlineSize = 32;
  alignas(8) unsigned char inline_[kInlineSize];
};

namespace QuandraMsg {
inline constexpr TQuandraMessage SValueIsNull{"SValueIsNull", "Value is Null"};
inline constexpr TQuandraMessage SBufferSizeExceeded{"SBufferSizeExceeded", "Buffer size exceeded"};
inline constexpr TQuandraMessage SUnsupportedVariantType{"SUnsupportedVariantType", "Unsupported Variant Type %s"};
inline constexpr TQuandraMessage SNotNumericArgument{"SNotNumericArgument",
                                                     "Not numeric argument in numeric operator '%s'"};
inline constexpr TQuandraMessage SDivisionError{"SDivisionError", "Division error: %s"};
inline constexpr TQuandraMessage SCannotInvertValue{"SCannotInvertValue",
                                                    "Cannot invert value with not numeric type '%s'"};
}  // namespace QuandraMsg
