// The class library's run-time variant: a type code and one payload. Field
// values, parameters and locate keys of the data-access layer travel in it,
// and the engine exchanges its values through it. Only the kinds listed below
// carry a payload; any other type code can be made (without payload) so
// callers can pass it on and have it refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classlib/DateTime.h"
#include "classlib/NumConv.h"
#include "classlib/SysUtils.h"

namespace classlib {

// A conversion between two kinds that has no meaning (Null into a number,
// text that is not a number, an array into a scalar).
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

enum TVarType : uint16_t {
  varEmpty = 0x0000,
  varNull = 0x0001,
  varSmallint = 0x0002,
  varInteger = 0x0003,
  varSingle = 0x0004,
  varDouble = 0x0005,
  varCurrency = 0x0006,
  varDate = 0x0007,
  varOleStr = 0x0008,
  varDispatch = 0x0009,
  varError = 0x000A,
  varBoolean = 0x000B,
  varVariant = 0x000C,
  varUnknown = 0x000D,
  varShortInt = 0x0010,
  varByte = 0x0011,
  varWord = 0x0012,
  varLongWord = 0x0013,
  varInt64 = 0x0014,
  varString = 0x0100,
  varArray = 0x2000,
};

// Kinds with a payload:
//   varSmallint, varInteger, varShortInt, varByte, varWord, varLongWord,
//   varInt64            whole numbers (held as 64 bits)
//   varBoolean          true / false
//   varSingle, varDouble
//   varDate             TDateTime
//   varCurrency         Currency (scaled integer, four decimals)
//   varString           UTF-8 text; also the custom types up to 0x11F
//   varOleStr           UTF-16 text
//   varArray | varByte  raw bytes (a byte array indexed from 0)
//   varArray | varVariant  a list of values (several locate keys)
class Variant {
 public:
  Variant() = default;  // empty (unassigned)
  Variant(bool v) : type_(varBoolean), i_(v ? 1 : 0) {}
  Variant(int v) : type_(varInteger), i_(v) {}
  Variant(long v) : type_(varInt64), i_(v) {}
  Variant(long long v) : type_(varInt64), i_(v) {}
  Variant(unsigned v) : type_(varLongWord), i_(v) {}
  Variant(double v) : type_(varDouble), d_(v) {}
  Variant(const char* v) : type_(varString), s_(v ? v : "") {}
  Variant(std::string v) : type_(varString), s_(std::move(v)) {}
  Variant(std::string_view v) : type_(varString), s_(v) {}
  Variant(std::u16string v) : type_(varOleStr), w_(std::move(v)) {}
  Variant(const char16_t* v) : type_(varOleStr), w_(v ? v : u"") {}

  static Variant Null() { return OfType(varNull); }
  static Variant OfType(uint16_t type) {
    Variant v;
    v.type_ = type;
    return v;
  }
  static Variant FromSmallint(int16_t x) { return Int(varSmallint, x); }
  static Variant FromInteger(int32_t x) { return Int(varInteger, x); }
  static Variant FromShortInt(int8_t x) { return Int(varShortInt, x); }
  static Variant FromByte(uint8_t x) { return Int(varByte, x); }
  static Variant FromWord(uint16_t x) { return Int(varWord, x); }
  static Variant FromLongWord(uint32_t x) { return Int(varLongWord, x); }
  static Variant FromInt64(int64_t x) { return Int(varInt64, x); }
  static Variant FromBoolean(bool x) { return Int(varBoolean, x ? 1 : 0); }
  static Variant FromSingle(float x) { return Real(varSingle, x); }
  static Variant FromDouble(double x) { return Real(varDouble, x); }
  static Variant FromDate(TDateTime x) { return Real(varDate, x); }
  static Variant FromCurrency(Currency x) { return Int(varCurrency, x.Scaled()); }
  // type: varString or one of the custom types that follow it (up to 0x11F).
  static Variant FromString(std::string s, uint16_t type = varString) {
    Variant v = OfType(type);
    v.s_ = std::move(s);
    return v;
  }
  static Variant FromOleStr(std::u16string s) { return Variant(std::move(s)); }
  // A byte array (varArray | varByte) holding these bytes.
  static Variant FromBytes(std::string bytes) {
    Variant v = OfType(varArray | varByte);
    v.s_ = std::move(bytes);
    return v;
  }
  // A list of values (varArray | varVariant).
  static Variant Array(std::vector<Variant> items);

  uint16_t VarType() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmpty() const { return type_ == varEmpty; }
  // Empty or Null: "no value".
  bool IsClear() const { return IsNull() || IsEmpty(); }
  // A list of values (not a byte array).
  bool IsArray() const { return type_ == (varArray | varVariant); }

  // Conversions. Empty reads as false, 0 or empty text; Null, an array, and
  // text that does not convert raise EVariantError. Booleans read as -1 / 0
  // in numbers and "True" / "False" in text; floats become whole numbers by
  // rounding half to even.
  bool AsBoolean() const;
  int64_t AsInt64() const;
  int32_t AsInteger() const;  // also raises when the value leaves 32 bits
  double AsDouble() const;
  // Out of the currency range raises EInvalidOp.
  Currency AsCurrency() const;
  TDateTime AsDateTime() const;
  std::string AsString() const;
  std::u16string AsWideString() const;
  // Text kinds and byte arrays give their bytes; others their text form.
  std::string AsBytes() const;
  const std::vector<Variant>& AsArray() const;

  // Same kind and same value (Empty equals Empty, Null equals Null); kinds
  // that hold numbers compare by value across kinds, texts across the two
  // text kinds.
  friend bool operator==(const Variant& a, const Variant& b);

  // The kind's name as conversion errors show it: "Empty", "Null",
  // "Integer", "Int64", "String", "OleStr", "Array Byte", ...
  static std::string TypeName(uint16_t type);

 private:
  static Variant Int(uint16_t type, int64_t x) {
    Variant v = OfType(type);
    v.i_ = x;
    return v;
  }
  static Variant Real(uint16_t type, double x) {
    Variant v = OfType(type);
    v.d_ = x;
    return v;
  }
  [[noreturn]] void CastError(uint16_t to) const;

  uint16_t type_ = varEmpty;
  int64_t i_ = 0;  // whole numbers, booleans, scaled currency
  double d_ = 0;   // floats and dates
  std::string s_;  // narrow text, bytes
  std::u16string w_;
  std::vector<Variant> items_;
};

// Rounds half to even; false when the result leaves 64 bits or is not finite.
bool RoundToInt64(double value, int64_t& out);

}  // namespace classlib
