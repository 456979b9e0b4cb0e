// The class library's run-time variant: a type code and one payload. Only the
// kinds the engine exchanges are carried; any other type code can be made
// (without payload) so callers can pass it on and have it refused.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "classlib/DateTime.h"
#include "classlib/NumConv.h"

namespace classlib {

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

class Variant {
 public:
  Variant() = default;  // empty (unassigned)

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
  static Variant FromOleStr(std::u16string s) {
    Variant v = OfType(varOleStr);
    v.w_ = std::move(s);
    return v;
  }
  // A one-dimensional array of bytes indexed from 0.
  static Variant FromByteArray(std::vector<uint8_t> bytes) {
    Variant v = OfType(varArray | varByte);
    v.bytes_ = std::move(bytes);
    return v;
  }

  uint16_t VarType() const { return type_; }
  bool IsNull() const { return type_ == varNull; }
  bool IsEmpty() const { return type_ == varEmpty; }
  int64_t AsInt64() const { return i_; }
  double AsDouble() const { return d_; }
  bool AsBoolean() const { return i_ != 0; }
  Currency AsCurrency() const { return Currency::FromScaled(i_); }
  const std::string& AsString() const { return s_; }
  const std::u16string& AsOleStr() const { return w_; }
  const std::vector<uint8_t>& AsBytes() const { return bytes_; }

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

  uint16_t type_ = varEmpty;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  std::u16string w_;
  std::vector<uint8_t> bytes_;
};

}  // namespace classlib
