/*
 * Implements conversion, naming and equality for the full Variant. The type code decides which
 * payload field is read: i_ holds ordinals, booleans and scaled currency; d_ holds floats and
 * dates; s_ holds narrow text and byte arrays; w_ holds UTF-16 text; items_ holds value lists.
 * Each As* method tests the kinds in a fixed order, and any kind it does not accept reaches
 * CastError, which throws EVariantError naming both kinds through TypeName. Text kinds are parsed
 * through AsString, so UTF-16 text is first turned into UTF-8. The predicates below group type
 * codes for these tests.
 */
#include "classlib/Variant.h"

#include <cmath>
#include <limits>

namespace classlib {

namespace {

// The array flag combined with an element type; these two combinations are the only arrays that
// carry a payload.
constexpr uint16_t kByteArray = varArray | varByte;
constexpr uint16_t kValueArray = varArray | varVariant;
// varString and the custom text types that follow it.
constexpr uint16_t kLastStringType = 0x11F;

// Whole-number kinds read straight from i_. Boolean and Currency also live in i_ but are left out,
// so callers must test them separately.
bool IsOrdinal(uint16_t t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord: case varLongWord:
    case varInt64:
      return true;
    default:
      return false;
  }
}

// Kinds held in d_. A date counts as a real, so it converts to a number as its day value and
// compares numerically.
bool IsReal(uint16_t t) { return t == varSingle || t == varDouble || t == varDate; }

// Used only by operator== to decide whether two different kinds compare by value.
bool IsNumber(uint16_t t) { return IsOrdinal(t) || IsReal(t) || t == varCurrency; }

// Any code with the array flag is at least 0x2000, so byte arrays never count as narrow text.
bool IsNarrowText(uint16_t t) { return t >= varString && t <= kLastStringType; }

bool IsText(uint16_t t) { return IsNarrowText(t) || t == varOleStr; }

// The amount as the nearest double (one rounding while the scaled value is
// exact in a double).
double CurrencyToDouble(int64_t scaled) {
  // Every integer of magnitude below 2^53 is exact in a double, so the division is the only
  // rounding. With kScale 10000 (four decimals), scaled 12345 gives 1.2345.
  constexpr int64_t kExact = int64_t(1) << 53;
  if (scaled > -kExact && scaled < kExact) return static_cast<double>(scaled) / Currency::kScale;
  return Currency::FromScaled(scaled).ToDouble();
}

// Whole amount of a scaled currency, ties to even.
int64_t RoundCurrency(int64_t scaled) {
  // Division truncates toward zero and the remainder takes the dividend's sign. For example, 35000
  // gives q=3 and r=5000, which is exactly half, and since q is odd the result is 4. For -35000,
  // q=-3 and r=-5000, so the result is -4. For 25000, q=2 is even and stays 2.
  int64_t q = scaled / Currency::kScale;
  int64_t r = scaled % Currency::kScale;
  int64_t half = Currency::kScale / 2;
  int64_t mag = r < 0 ? -r : r;
  if (mag > half || (mag == half && q % 2 != 0)) q += r < 0 ? -1 : 1;
  return q;
}

}  // namespace

bool RoundToInt64(double value, int64_t& out) {
  if (!std::isfinite(value)) return false;
  double r = std::nearbyint(value);  // default rounding mode: half to even
  // -2^63 is exact and fits, but 2^63 does not fit, hence >=. The check comes before the cast
  // because converting an out-of-range double to an integer is undefined behaviour.
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return false;
  out = static_cast<int64_t>(r);
  return true;
}

Variant Variant::Array(std::vector<Variant> items) {
  Variant v = OfType(kValueArray);
  v.items_ = std::move(items);
  return v;
}

// The array flag is stripped and the name prefixed, so 0x2011 reads "Array Byte". Codes with no
// case fall through: varString and the custom text codes up to 0x11F read "String", while
// varUnknown reads "Unknown".
std::string Variant::TypeName(uint16_t type) {
  if (type & varArray) return "Array " + TypeName(static_cast<uint16_t>(type & ~varArray));
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    default: break;
  }
  return IsNarrowText(type) ? "String" : "Unknown";
}

void Variant::CastError(uint16_t to) const {
  throw EVariantError(
      Format("Could not convert variant of type (%s) into type (%s)", {TypeName(type_), TypeName(to)}));
}

// Currency is tested on its scaled integer, so any nonzero amount is true. Text is matched against
// "true" and "false" ignoring ASCII case, then parsed as a number. Null, arrays and payload-less
// kinds throw.
bool Variant::AsBoolean() const {
  if (type_ == varEmpty) return false;
  if (type_ == varBoolean || IsOrdinal(type_) || type_ == varCurrency) return i_ != 0;
  if (IsReal(type_)) return d_ != 0;
  if (IsText(type_)) {
    std::string s = AsString();
    if (SameText(s, "true")) return true;
    if (SameText(s, "false")) return false;
    double d;
    if (TryStrToFloat(s, d)) return d != 0;
  }
  CastError(varBoolean);
}

// Integer parsing is tried before float parsing, so integer text beyond 2^53 keeps its exact
// value, while "2.5" goes the float route and rounds to 2. A NaN or out-of-range real falls
// through to the error.
int64_t Variant::AsInt64() const {
  if (type_ == varEmpty) return 0;
  if (type_ == varBoolean) return i_ ? -1 : 0;
  if (IsOrdinal(type_)) return i_;
  if (type_ == varCurrency) return RoundCurrency(i_);
  int64_t v;
  if (IsReal(type_) && RoundToInt64(d_, v)) return v;
  if (IsText(type_)) {
    std::string s = AsString();
    if (TryStrToInt64(s, v)) return v;
    double d;
    if (TryStrToFloat(s, d) && RoundToInt64(d, v)) return v;
  }
  CastError(varInt64);
}

// Overflow is checked on the full 64-bit value, and conversion failures from AsInt64 propagate
// naming Int64.
int32_t Variant::AsInteger() const {
  int64_t v = AsInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw EVariantError(
        Format("Overflow while converting variant of type (%s) into type (Integer)", {TypeName(type_)}));
  return static_cast<int32_t>(v);
}

double Variant::AsDouble() const {
  if (type_ == varEmpty) return 0;
  if (type_ == varBoolean) return i_ ? -1 : 0;
  if (IsOrdinal(type_)) return static_cast<double>(i_);
  if (type_ == varCurrency) return CurrencyToDouble(i_);
  if (IsReal(type_)) return d_;
  if (IsText(type_)) {
    double d;
    if (TryStrToFloat(AsString(), d)) return d;
  }
  CastError(varDouble);
}

// Text that does not parse throws at once instead of reaching the later checks. Empty, Boolean and
// reals go through AsDouble, so true becomes -1.
Currency Variant::AsCurrency() const {
  if (type_ == varCurrency) return Currency::FromScaled(i_);
  if (IsOrdinal(type_)) return Currency::FromDouble(static_cast<long double>(i_));
  if (IsText(type_)) {
    Currency c;
    if (TryStrToCurr(AsString(), c)) return c;
    CastError(varCurrency);
  }
  if (type_ == varEmpty || type_ == varBoolean || IsReal(type_)) return Currency::FromDouble(AsDouble());
  CastError(varCurrency);
}

// Text is tried first as a date-time, then as a plain day count. Boolean is refused even though
// AsDouble would accept it. Every other kind uses AsDouble, so a Null error names Double, not
// Date.
TDateTime Variant::AsDateTime() const {
  if (IsText(type_)) {
    std::string s = AsString();
    TDateTime d;
    if (TryStrToDateTime(s, d) || TryStrToFloat(s, d)) return d;
    CastError(varDate);
  }
  if (type_ == varBoolean) CastError(varDate);
  return AsDouble();
}

std::string Variant::AsString() const {
  if (type_ == varEmpty) return std::string();
  if (type_ == varBoolean) return i_ ? "True" : "False";
  if (IsOrdinal(type_)) return IntToStr(i_);
  if (type_ == varCurrency) return CurrToStr(Currency::FromScaled(i_));
  // This must come before IsReal, which also matches varDate.
  if (type_ == varDate) return DateTimeToStr(d_);
  if (IsReal(type_)) return FloatToStr(d_);
  if (IsNarrowText(type_) || type_ == kByteArray) return s_;
  if (type_ == varOleStr) return Utf16ToUtf8(w_);
  CastError(varString);
}

// Other kinds go through AsString and Utf8ToUtf16, so byte arrays holding invalid UTF-8 are
// decoded as Windows-1252.
std::u16string Variant::AsWideString() const {
  if (type_ == varOleStr) return w_;
  return Utf8ToUtf16(AsString());
}

std::string Variant::AsBytes() const { return AsString(); }

const std::vector<Variant>& Variant::AsArray() const {
  // A byte array is not a value list and is refused here.
  if (!IsArray()) CastError(kValueArray);
  return items_;
}

// Reals compare with ==, so NaN never equals itself and 0.0 equals -0.0. Across kinds, two
// ordinals compare exactly. Any other pair of numbers goes through AsDouble, so Currency 1 equals
// Integer 1. Boolean is not a number kind, so true never equals -1. Texts compare by UTF-8 bytes,
// so case matters.
bool operator==(const Variant& a, const Variant& b) {
  const uint16_t ta = a.type_, tb = b.type_;
  if (ta == tb) {
    if (ta == varBoolean || ta == varCurrency || IsOrdinal(ta)) return a.i_ == b.i_;
    if (IsReal(ta)) return a.d_ == b.d_;
    if (IsNarrowText(ta) || ta == kByteArray) return a.s_ == b.s_;
    if (ta == varOleStr) return a.w_ == b.w_;
    if (ta == kValueArray) return a.items_ == b.items_;
    return true;  // Empty, Null and the kinds without payload
  }
  if (IsNumber(ta) && IsNumber(tb)) {
    if (IsOrdinal(ta) && IsOrdinal(tb)) return a.i_ == b.i_;
    return a.AsDouble() == b.AsDouble();
  }
  if (IsText(ta) && IsText(tb)) return a.AsString() == b.AsString();
  return false;
}

}  // namespace classlib
