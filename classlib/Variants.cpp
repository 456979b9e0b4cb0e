/*
 * A cut-down Variant with eleven kinds, each tied to one payload field. i_ holds booleans and
 * integers, d_ holds doubles, currency and dates, s_ holds text and bytes, w_ holds wide text and
 * items_ holds lists. Each As* method switches on the kind, breaks out on failure and ends in
 * CastError. Parsing and formatting are delegated to dbconv, with text always parsed from its
 * UTF-8 form via AsString. Because currency is held as a double, it converts, formats and compares
 * exactly like a Double.
 */
#include "classlib/Variants.h"

#include <cmath>
#include <limits>

#include "classlib/DBConv.h"

namespace classlib {

namespace {

// Boolean is left out, so operator== never matches a Boolean with a number.
bool IsNumberKind(TVarType t) {
  return t == TVarType::varInteger || t == TVarType::varDouble || t == TVarType::varCurrency ||
         t == TVarType::varDate;
}

// Bytes are left out, so bytes never compare equal to text.
bool IsTextKind(TVarType t) { return t == TVarType::varString || t == TVarType::varWideString; }

}  // namespace

// These factories use the private kind constructor; the other payloads keep their defaults.
Variant Variant::FromDateTime(double v) {
  Variant r(TVarType::varDate);
  r.d_ = v;
  return r;
}

// The amount is stored as given, with no rounding to four decimals.
Variant Variant::FromCurrency(double v) {
  Variant r(TVarType::varCurrency);
  r.d_ = v;
  return r;
}

Variant Variant::FromBytes(std::string bytes) {
  Variant r(TVarType::varBytes);
  r.s_ = std::move(bytes);
  return r;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant r(TVarType::varArray);
  r.items_ = std::move(items);
  return r;
}

// varInteger reads "Int64" because every whole number is held in 64 bits. The switch names every
// enumerator; the final return covers values cast in from outside the enum.
const char* Variant::TypeName(TVarType t) {
  switch (t) {
    case TVarType::varEmpty: return "Empty";
    case TVarType::varNull: return "Null";
    case TVarType::varBoolean: return "Boolean";
    case TVarType::varInteger: return "Int64";
    case TVarType::varDouble: return "Double";
    case TVarType::varCurrency: return "Currency";
    case TVarType::varDate: return "Date";
    case TVarType::varString: return "String";
    case TVarType::varWideString: return "OleStr";
    case TVarType::varBytes: return "Bytes";
    case TVarType::varArray: return "Array";
  }
  return "Unknown";
}

void Variant::CastError(TVarType to) const {
  throw EVariantError(Format("Could not convert variant of type (%s) into type (%s)",
                             {TypeName(type_), TypeName(to)}));
}

// Currency and date are tested on d_, so any nonzero amount or day value is true. Text matching
// "true" or "false" uses dbconv::SameName, and other text must parse as a number.
bool Variant::AsBoolean() const {
  switch (type_) {
    case TVarType::varEmpty: return false;
    case TVarType::varBoolean:
    case TVarType::varInteger: return i_ != 0;
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varDate: return d_ != 0;
    case TVarType::varString:
    case TVarType::varWideString: {
      std::string s = AsString();
      if (dbconv::SameName(s, "true")) return true;
      if (dbconv::SameName(s, "false")) return false;
      double d;
      if (dbconv::TryStrToFloat(s, d)) return d != 0;
      break;
    }
    default: break;
  }
  CastError(TVarType::varBoolean);
}

// Float-held kinds, including currency, are rounded by dbconv::RoundToInt64; a value it refuses
// reaches the error. Because TypeName(varInteger) is "Int64", the message names Int64.
int64_t Variant::AsInt64() const {
  switch (type_) {
    case TVarType::varEmpty: return 0;
    case TVarType::varBoolean: return i_ ? -1 : 0;
    case TVarType::varInteger: return i_;
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varDate: {
      int64_t v;
      if (dbconv::RoundToInt64(d_, v)) return v;
      break;
    }
    case TVarType::varString:
    case TVarType::varWideString: {
      std::string s = AsString();
      int64_t v;
      if (dbconv::TryStrToInt64(s, v)) return v;
      double d;
      if (dbconv::TryStrToFloat(s, d) && dbconv::RoundToInt64(d, v)) return v;
      break;
    }
    default: break;
  }
  CastError(TVarType::varInteger);
}

int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EVariantError(
        Format("Overflow while converting variant of type (%s) into type (Integer)", {TypeName(type_)}));
  return static_cast<int32_t>(v);
}

// Currency and date come back as the stored double without any scaling.
double Variant::AsDouble() const {
  switch (type_) {
    case TVarType::varEmpty: return 0;
    case TVarType::varBoolean: return i_ ? -1 : 0;
    case TVarType::varInteger: return static_cast<double>(i_);
    case TVarType::varDouble:
    case TVarType::varCurrency:
    case TVarType::varDate: return d_;
    case TVarType::varString:
    case TVarType::varWideString: {
      double d;
      if (dbconv::TryStrToFloat(AsString(), d)) return d;
      break;
    }
    default: break;
  }
  CastError(TVarType::varDouble);
}

// The result is a day count. Kinds other than text and Boolean go through AsDouble, so a Null
// error names Double.
double Variant::AsDateTime() const {
  if (IsTextKind(type_)) {
    std::string s = AsString();
    double d;
    if (dbconv::TryStrToDateTime(s, d) || dbconv::TryStrToFloat(s, d)) return d;
    CastError(TVarType::varDate);
  }
  if (type_ == TVarType::varBoolean) CastError(TVarType::varDate);
  return AsDouble();
}

std::string Variant::AsString() const {
  switch (type_) {
    case TVarType::varEmpty: return std::string();
    case TVarType::varBoolean: return i_ ? "True" : "False";
    case TVarType::varInteger: return dbconv::IntToStr(i_);
    case TVarType::varDouble:
    // Currency is formatted by FloatToStr like a Double, not as an amount.
    case TVarType::varCurrency: return dbconv::FloatToStr(d_);
    case TVarType::varDate: return dbconv::DateTimeToStr(d_);
    case TVarType::varString:
    case TVarType::varBytes: return s_;
    case TVarType::varWideString: return dbconv::Utf16ToUtf8(w_);
    default: break;
  }
  CastError(TVarType::varString);
}

std::u16string Variant::AsWideString() const {
  if (type_ == TVarType::varWideString) return w_;
  return dbconv::Utf8ToUtf16(AsString());
}

std::string Variant::AsBytes() const { return AsString(); }

const std::vector<Variant>& Variant::AsArray() const {
  if (type_ != TVarType::varArray) CastError(TVarType::varArray);
  return items_;
}

// Each enumerator returns inside the switch, so the code after it runs only for different kinds.
// An integer against a float-held kind is compared as a double. Two float-held kinds compare d_
// directly, so Date 1.0 equals Double 1.0. Texts compare by their UTF-8 bytes.
bool operator==(const Variant& a, const Variant& b) {
  if (a.type_ == b.type_) {
    switch (a.type_) {
      case TVarType::varEmpty:
      case TVarType::varNull: return true;
      case TVarType::varBoolean:
      case TVarType::varInteger: return a.i_ == b.i_;
      case TVarType::varDouble:
      case TVarType::varCurrency:
      case TVarType::varDate: return a.d_ == b.d_;
      case TVarType::varString:
      case TVarType::varBytes: return a.s_ == b.s_;
      case TVarType::varWideString: return a.w_ == b.w_;
      case TVarType::varArray: return a.items_ == b.items_;
    }
  }
  if (IsNumberKind(a.type_) && IsNumberKind(b.type_)) {
    if (a.type_ == TVarType::varInteger && b.type_ != TVarType::varInteger)
      return static_cast<double>(a.i_) == b.d_;
    if (b.type_ == TVarType::varInteger && a.type_ != TVarType::varInteger)
      return a.d_ == static_cast<double>(b.i_);
    return a.d_ == b.d_;
  }
  if (IsTextKind(a.type_) && IsTextKind(b.type_)) return a.AsString() == b.AsString();
  return false;
}

}  // namespace classlib
