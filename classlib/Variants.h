// A small tagged value for field values, parameters and locate keys: the
// class library's Variant cut down to the kinds the data-access layer moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/SysUtils.h"

namespace classlib {

// A conversion between two kinds that has no meaning (Null into a number,
// text that is not a number, an array into a scalar).
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

enum class TVarType : uint8_t {
  varEmpty,       // unassigned
  varNull,        // SQL NULL
  varBoolean,
  varInteger,     // every whole-number kind, held as 64 bits
  varDouble,
  varCurrency,    // an amount with four decimals, held as a double
  varDate,        // TDateTime: days since 30 December 1899, time as fraction
  varString,      // UTF-8
  varWideString,  // UTF-16
  varBytes,       // raw bytes
  varArray,       // a list of values (several locate keys)
};

class Variant {
 public:
  Variant() = default;
  Variant(bool v) : type_(TVarType::varBoolean), i_(v ? 1 : 0) {}
  Variant(int v) : type_(TVarType::varInteger), i_(v) {}
  Variant(long v) : type_(TVarType::varInteger), i_(v) {}
  Variant(long long v) : type_(TVarType::varInteger), i_(v) {}
  Variant(unsigned v) : type_(TVarType::varInteger), i_(v) {}
  Variant(double v) : type_(TVarType::varDouble), d_(v) {}
  Variant(const char* v) : type_(TVarType::varString), s_(v ? v : "") {}
  Variant(std::string v) : type_(TVarType::varString), s_(std::move(v)) {}
  Variant(std::string_view v) : type_(TVarType::varString), s_(v) {}
  Variant(std::u16string v) : type_(TVarType::varWideString), w_(std::move(v)) {}
  Variant(const char16_t* v) : type_(TVarType::varWideString), w_(v ? v : u"") {}

  static Variant Null() { return Variant(TVarType::varNull); }
  static Variant FromDateTime(double v);
  static Variant FromCurrency(double v);
  static Variant FromBytes(std::string bytes);
  static Variant Array(std::vector<Variant> items);

  TVarType VarType() const { return type_; }
  bool IsNull() const { return type_ == TVarType::varNull; }
  bool IsEmpty() const { return type_ == TVarType::varEmpty; }
  // Empty or Null: "no value".
  bool IsClear() const { return IsNull() || IsEmpty(); }
  bool IsArray() const { return type_ == TVarType::varArray; }

  // Conversions. Empty reads as false, 0 or empty text; Null, an array, and
  // text that does not convert raise EVariantError. Booleans read as -1 / 0
  // in numbers and "True" / "False" in text; floats become whole numbers by
  // rounding half to even.
  bool AsBoolean() const;
  int64_t AsInt64() const;
  int32_t AsInteger() const;  // also raises when the value leaves 32 bits
  double AsDouble() const;
  double AsDateTime() const;
  std::string AsString() const;
  std::u16string AsWideString() const;
  // Text and bytes kinds give their bytes; others their text form.
  std::string AsBytes() const;
  const std::vector<Variant>& AsArray() const;

  // Same kind and same value (Empty equals Empty, Null equals Null); kinds
  // that hold numbers compare by value across kinds.
  friend bool operator==(const Variant& a, const Variant& b);

  // "Empty", "Null", "Boolean", "Int64", "Double", "Currency", "Date",
  // "String", "OleStr", "Bytes", "Array".
  static const char* TypeName(TVarType t);

 private:
  explicit Variant(TVarType t) : type_(t) {}
  [[noreturn]] void CastError(TVarType to) const;

  TVarType type_ = TVarType::varEmpty;
  int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
  std::u16string w_;
  std::vector<Variant> items_;
};

}  // namespace classlib
