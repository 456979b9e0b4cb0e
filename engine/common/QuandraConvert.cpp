/*
 * Converts values stored as little-endian byte blocks between the engine's data types, picks a
 * common type for two types, and compares two values. ConvertValue reads the source through a
 * bounds-checked BlockReader, and Convert dispatches on the source's type group to build the
 * target's bytes in a std::string. That result is then copied into a block from the engine memory
 * manager, which the caller owns. CompareValues settles nulls first, compares equal types directly
 * and mixed integer widths in 64 bits. Otherwise it converts both sides to ComparisonType in
 * scope-freed temporary blocks and compares them as one type.
 */
#include "engine/common/QuandraConvert.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "classlib/DateTime.h"
#include "classlib/Extended.h"
#include "classlib/LittleEndian.h"
#include "classlib/Text.h"
#include "classlib/TextKeys.h"
#include "engine/common/QuandraDayNumber.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

// The memcpy reads in BlockReader and the memcpy writes in Raw copy host bytes unchanged, so they
// match the stored order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "values are kept in little-endian byte order");

using DT = TQuandraDataType;

namespace {

// The numeric code of a type, used by the range tests IsBlobGroup and IsTextTarget and by
// TableIndex.
uint8_t Code(DT t) { return static_cast<uint8_t>(t); }

// The pair of types cannot be converted (or the result is an empty text).
struct NotConvertible {};

// Types that share a conversion and comparison path; Convert and CompareSameType refuse types that
// fall to None.
enum class Group { None, AnsiText, WideText, Integer, Float, Date, Time, DateTime, Boolean, Currency };

// BLOB and Memo join the ANSI text group, so as a source they are read as zero-terminated narrow
// text.
Group GroupOf(DT t) {
  switch (t) {
    case DT::Char:
    case DT::Varchar:
    case DT::BLOB:
    case DT::Memo:
      return Group::AnsiText;
    case DT::WideChar:
    case DT::WideVarchar:
    case DT::WideMemo:
      return Group::WideText;
    case DT::ShortInt:
    case DT::SmallInt:
    case DT::Integer:
    case DT::LargeInt:
    case DT::Byte:
    case DT::Word:
    case DT::Cardinal:
      return Group::Integer;
    case DT::Single:
    case DT::Double:
    case DT::Extended:
      return Group::Float;
    case DT::Date:
      return Group::Date;
    case DT::Time:
      return Group::Time;
    case DT::DateTime:
      return Group::DateTime;
    case DT::Boolean:
      return Group::Boolean;
    case DT::Currency:
      return Group::Currency;
    default:
      return Group::None;
  }
}

// Codes 18 through 20 inclusive; a target in this range gets unterminated bytes from TextResult,
// and TextOf refuses to put non-text values here.
bool IsBlobGroup(DT t) { return Code(t) >= 18 && Code(t) <= 20; }

// ---- reading stored values (bounded by the block size) ----

struct BlockReader {
  // May be null; every reader below checks it before touching memory.
  const unsigned char* data;
  // The usable byte count; no read goes past it, and a negative size reads as empty.
  int32_t size;

  template <class T>
  T Fixed(int32_t offset = 0) const {
    // A missing or too short block raises ERangeError rather than reading past the end.
    if (!data || size < offset + static_cast<int32_t>(sizeof(T))) throw classlib::ERangeError();
    T v;
    // memcpy allows any alignment of data + offset.
    std::memcpy(&v, data + offset, sizeof(T));
    return v;
  }
  // Stops at the first zero byte or at size, so "ab\0cd" with size 5 gives "ab"; the view points
  // into the block and lives only as long as it.
  std::string_view Ansi() const {
    if (!data || size <= 0) return {};
    const void* zero = std::memchr(data, 0, static_cast<size_t>(size));
    size_t n = zero ? static_cast<size_t>(static_cast<const unsigned char*>(zero) - data) : static_cast<size_t>(size);
    return {reinterpret_cast<const char*>(data), n};
  }
  // Reads 16-bit little-endian units in pairs up to the first zero unit; an odd trailing byte is
  // ignored, so size 5 yields at most two units.
  std::u16string Wide() const {
    std::u16string s;
    if (!data) return s;
    for (int32_t i = 0; i + 1 < size; i += 2) {
      char16_t u = static_cast<char16_t>(classlib::GetLE16(data + i));
      if (u == 0) break;
      s += u;
    }
    return s;
  }
};

// Any type other than Single and Double is read as an 80-bit extended value.
long double ReadFloat(const BlockReader& r, DT t) {
  switch (t) {
    case DT::Single:
      return r.Fixed<float>();
    case DT::Double:
      return r.Fixed<double>();
    default: {
      // The extended value is copied by hand, so it needs its own check for the 10 bytes it reads.
      if (!r.data || r.size < 10) throw classlib::ERangeError();
      classlib::TExtended80 raw;
      std::memcpy(raw.data(), r.data, raw.size());
      return classlib::ExtendedToLongDouble(raw);
    }
  }
}

// Every width widens exactly into 64 bits; the default reads an unsigned 32-bit word, so
// 4294967295 stays positive.
int64_t ReadInteger(const BlockReader& r, DT t) {
  switch (t) {
    case DT::ShortInt: return r.Fixed<int8_t>();
    case DT::SmallInt: return r.Fixed<int16_t>();
    case DT::Integer: return r.Fixed<int32_t>();
    case DT::LargeInt: return r.Fixed<int64_t>();
    case DT::Byte: return r.Fixed<uint8_t>();
    case DT::Word: return r.Fixed<uint16_t>();
    default: return r.Fixed<uint32_t>();
  }
}

// ---- building results ----

template <class T>
std::string Raw(T v) {
  // The value's own bytes, which are little-endian by the assertion at the top of the file.
  std::string s(sizeof(T), '\0');
  std::memcpy(s.data(), &v, sizeof(T));
  return s;
}

// Empty text throws NotConvertible, so an empty string never becomes a stored value; only a
// BLOB-group target omits the zero terminator.
std::string AnsiBlock(std::string_view text, bool terminate = true) {
  if (text.empty()) throw NotConvertible();
  std::string s(text);
  if (terminate) s += '\0';
  return s;
}

// Each unit becomes two little-endian bytes, so "ab" gives 6 bytes with the terminator and 4
// without.
std::string WideBlock(std::u16string_view text, bool terminate = true) {
  if (text.empty()) throw NotConvertible();
  std::string s;
  s.reserve((text.size() + 1) * 2);
  for (char16_t u : text) {
    classlib::AppendLE(s, u, 2);
  }
  if (terminate) s.append(2, '\0');
  return s;
}

// Guards the places where a 64-bit number becomes a date or time word.
int32_t CheckedInt32(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) throw classlib::ERangeError();
  return static_cast<int32_t>(v);
}

// The range check comes before narrowing so no cast wraps: 300 into ShortInt raises ERangeError.
// LargeInt takes any value, and the default allows 0..4294967295.
std::string IntegerBlock(DT target, int64_t v) {
  auto check = [&](int64_t lo, int64_t hi) {
    if (v < lo || v > hi) throw classlib::ERangeError();
  };
  switch (target) {
    case DT::ShortInt: check(INT8_MIN, INT8_MAX); return Raw(static_cast<int8_t>(v));
    case DT::SmallInt: check(INT16_MIN, INT16_MAX); return Raw(static_cast<int16_t>(v));
    case DT::Integer: check(INT32_MIN, INT32_MAX); return Raw(static_cast<int32_t>(v));
    case DT::LargeInt: return Raw(v);
    case DT::Byte: check(0, UINT8_MAX); return Raw(static_cast<uint8_t>(v));
    case DT::Word: check(0, UINT16_MAX); return Raw(static_cast<uint16_t>(v));
    default: check(0, UINT32_MAX); return Raw(static_cast<uint32_t>(v));
  }
}

// A finite magnitude beyond the target's maximum raises ERangeError, while NaN and infinities pass
// into the cast. Extended targets take any value through the library conversion.
std::string FloatBlock(DT target, long double v) {
  switch (target) {
    case DT::Single:
      if (std::isfinite(v) && std::fabs(v) > FLT_MAX) throw classlib::ERangeError();
      return Raw(static_cast<float>(v));
    case DT::Double:
      if (std::isfinite(v) && std::fabs(v) > DBL_MAX) throw classlib::ERangeError();
      return Raw(static_cast<double>(v));
    default: {
      const classlib::TExtended80 raw = classlib::LongDoubleToExtended(v);
      return std::string(reinterpret_cast<const char*>(raw.data()), raw.size());
    }
  }
}

// Currency is stored as a double here, under the same range rule as a Double target.
std::string CurrencyBlock(long double v) {
  if (std::isfinite(v) && std::fabs(v) > DBL_MAX) throw classlib::ERangeError();
  return Raw(static_cast<double>(v));
}

// Eight bytes, with the date word at offset 0 and the time word at offset 4, matching how Convert
// and CompareSameType read them back.
std::string DateTimeBlock(int32_t date, int32_t time) { return Raw(date) + Raw(time); }

// True is written as 0xFFFF and false as 0; readers treat any non-zero word as true.
std::string BooleanBlock(bool b) { return Raw(static_cast<uint16_t>(b ? 0xFFFF : 0)); }

// Truncates toward zero into 64 bits; NaN, infinities and values beyond the
// range fail instead of an undefined cast.
int64_t TruncToInt64(long double v) {
  // Rounds toward zero, so -2.7 becomes -2.
  long double t = std::trunc(v);
  // The negated test also rejects NaN, because every comparison with NaN is false; the upper bound
  // is exclusive because 2^63 does not fit.
  if (!(t >= -9223372036854775808.0L && t < 9223372036854775808.0L)) throw classlib::ERangeError();
  return static_cast<int64_t>(t);
}

// Floats in text always parse with "." (the float parser reads no other setting).
const classlib::TFormatSettings& DotSettings() {
  // Default-constructed once, on the first call.
  static const classlib::TFormatSettings fs;
  return fs;
}

// Day numbers outside 1..3652059 raise ERangeError before they are formatted as text.
void CheckCalendarDay(int32_t day) {
  if (day < 1 || day > 3652059) throw classlib::ERangeError();
}

// Codes 1 through 4 are the text targets that receive zero-terminated formatted strings.
bool IsTextTarget(DT t) { return Code(t) >= 1 && Code(t) <= 4; }

// A text result for a text or BLOB-group target.
std::string TextResult(DT target, std::string_view ansi, const std::u16string* wide) {
  // Wide text going into a narrow target passes through UTF-8, and narrow text going into a wide
  // target passes through UTF-16.
  switch (target) {
    case DT::Char:
    case DT::Varchar:
    case DT::Memo:
      return AnsiBlock(wide ? classlib::Utf16ToUtf8(*wide) : std::string(ansi));
    case DT::WideChar:
    case DT::WideVarchar:
    case DT::WideMemo:
      return WideBlock(wide ? *wide : classlib::Utf8ToUtf16(ansi));
    default:  // BLOB: the text's bytes in its own width
      // No terminator; the source's own width decides whether each character takes one byte or
      // two.
      return wide ? WideBlock(*wide, false) : AnsiBlock(ansi, false);
  }
}

// Text and BLOB-group targets keep the text itself; every other target parses it, after wide input
// has been narrowed to UTF-8.
std::string FromText(DT target, std::string_view ansi, const std::u16string* wide) {
  if (IsTextTarget(target) || IsBlobGroup(target)) return TextResult(target, ansi, wide);
  std::string narrowStore;
  if (wide) {
    narrowStore = classlib::Utf16ToUtf8(*wide);
    // From here ansi views narrowStore, which must stay in scope until parsing ends.
    ansi = narrowStore;
  }
  switch (GroupOf(target)) {
    case Group::Integer:
      // LargeInt and Cardinal parse in 64 bits, so "4000000000" reaches the Cardinal range check
      // and succeeds; the narrower types parse in 32 bits and are then range-checked.
      if (target == DT::LargeInt || target == DT::Cardinal) return IntegerBlock(target, classlib::StrToInt64(ansi));
      return IntegerBlock(target, classlib::StrToInt(ansi));
    case Group::Float: {
      if (target == DT::Single) {
        float f;
        // The Single target parses with TryStrToFloat straight into a float, so a failure has to
        // be raised by hand as EConvertError.
        if (!classlib::TryStrToFloat(ansi, f, DotSettings()))
          throw classlib::EConvertError("'" + std::string(ansi) + "' is not a valid floating point value");
        return FloatBlock(target, f);
      }
      if (target == DT::Double) return FloatBlock(target, classlib::StrToFloat(ansi, DotSettings()));
      return FloatBlock(target, classlib::StrToExtended(ansi, DotSettings()));
    }
    case Group::Date:
      // StrToDate and StrToTime parse the text, and DateTimeToDateValue or DateTimeToTimeValue
      // turns the result into the stored form.
      return Raw(DateTimeToDateValue(classlib::StrToDate(ansi)));
    case Group::Time:
      return Raw(DateTimeToTimeValue(classlib::StrToTime(ansi)));
    case Group::DateTime: {
      TQuandraDateTimeValue v = DateTimeToTimeStampValue(classlib::StrToDateTime(ansi));
      return DateTimeBlock(v.Date, v.Time);
    }
    case Group::Boolean: {
      // Only "1" and "true" in any letter case give true; any other text, including empty text,
      // gives false.
      std::string upper(ansi);
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      return BooleanBlock(upper == "1" || upper == "TRUE");
    }
    case Group::Currency:
      // The text is parsed as a currency amount, then stored as a double.
      return CurrencyBlock(classlib::StrToCurr(ansi).ToDouble());
    default:
      throw NotConvertible();
  }
}

// The text form of a non-text value, for text targets only.
std::string TextOf(DT target, const std::string& text) {
  // A non-text value never becomes a BLOB; text targets get the formatted string with its
  // terminator.
  if (IsBlobGroup(target)) throw NotConvertible();
  return TextResult(target, text, nullptr);
}

// Returns the target's bytes: text sources go through FromText, and every other source goes
// through the branch for its group.
std::string Convert(const BlockReader& r, DT from, DT to) {
  const Group g = GroupOf(from);
  // Either side without a group is refused before anything is read.
  if (g == Group::None || GroupOf(to) == Group::None) throw NotConvertible();
  if (g == Group::AnsiText) return FromText(to, r.Ansi(), nullptr);
  if (g == Group::WideText) {
    std::u16string w = r.Wide();
    // A wide source passes an empty view plus a pointer to its text, which is the case TextResult
    // and FromText test for.
    return FromText(to, {}, &w);
  }
  const Group tg = GroupOf(to);
  switch (g) {
    case Group::Integer: {
      int64_t v = ReadInteger(r, from);
      // For example, 42 into a text target gives "42" plus its terminator.
      if (IsTextTarget(to) || IsBlobGroup(to)) return TextOf(to, classlib::IntToStr(v));
      switch (tg) {
        case Group::Integer: return IntegerBlock(to, v);
        case Group::Float: return FloatBlock(to, static_cast<long double>(v));
        case Group::Currency: return CurrencyBlock(static_cast<long double>(v));
        case Group::Date:
        // The integer is taken unchanged as a day number or a millisecond count, provided it fits
        // in 32 bits.
        case Group::Time: return Raw(CheckedInt32(v));
        // Only the date part is set; the time part is the no-time marker.
        case Group::DateTime: return DateTimeBlock(CheckedInt32(v), QuandraNoTime);
        case Group::Boolean: return BooleanBlock(v != 0);
        default: throw NotConvertible();
      }
    }
    case Group::Float: {
      long double v = ReadFloat(r, from);
      if (IsTextTarget(to) || IsBlobGroup(to))
        return TextOf(to, from == DT::Extended ? classlib::FloatToStr(v) : classlib::FloatToStr(static_cast<double>(v)));
      switch (tg) {
        case Group::Integer: return IntegerBlock(to, TruncToInt64(v));
        case Group::Float: return FloatBlock(to, v);
        case Group::Currency: return CurrencyBlock(v);
        case Group::Date: return Raw(CheckedInt32(TruncToInt64(v)));
        // The whole part is reduced modulo the milliseconds of one day: 90000000.9 gives 90000000
        // % 86400000 = 3600000. C++ % keeps the sign of the left operand.
        case Group::Time: return Raw(static_cast<int32_t>(TruncToInt64(v) % classlib::MSecsPerDay));
        case Group::DateTime: {
          // 2.75 splits into day 2 and the fraction 0.75, giving a time of trunc(0.75 * 86400000)
          // = 64800000; the fraction keeps the sign of v.
          int64_t whole = TruncToInt64(v);
          long double frac = v - static_cast<long double>(whole);
          return DateTimeBlock(CheckedInt32(whole), static_cast<int32_t>(std::trunc(frac * classlib::MSecsPerDay)));
        }
        case Group::Boolean: return BooleanBlock(v != 0);
        default: throw NotConvertible();
      }
    }
    case Group::Date: {
      int32_t d = r.Fixed<int32_t>();
      if (IsTextTarget(to) || IsBlobGroup(to)) {
        // A BLOB target and the no-date marker are refused; any other date must pass the calendar
        // check before it is formatted.
        if (IsBlobGroup(to) || d == QuandraNoDate) throw NotConvertible();
        CheckCalendarDay(d);
        return TextOf(to, classlib::DateToStr(DateValueToDateTime(d)));
      }
      switch (tg) {
        // Numeric targets take the day number itself.
        case Group::Integer: return IntegerBlock(to, d);
        case Group::Float: return FloatBlock(to, d);
        case Group::Currency: return CurrencyBlock(d);
        case Group::Date: return Raw(d);
        // A date has no time of day: midnight, as the date-time it stands for.
        case Group::Time: return Raw(d == QuandraNoDate ? QuandraNoTime : 0);
        // Midnight of that day: "no time" would be a second stored form of
        // the same value.
        case Group::DateTime: return DateTimeBlock(d, d == QuandraNoDate ? QuandraNoTime : 0);
        // True for any date except the no-date marker.
        case Group::Boolean: return BooleanBlock(d != QuandraNoDate);
        default: throw NotConvertible();
      }
    }
    case Group::Time: {
      int32_t t = r.Fixed<int32_t>();
      if (IsTextTarget(to) || IsBlobGroup(to)) {
        if (IsBlobGroup(to) || t == QuandraNoTime) throw NotConvertible();
        // The no-time marker was refused just above, so only real times reach TimeValueToDateTime.
        return TextOf(to, classlib::TimeToStr(TimeValueToDateTime(t)));
      }
      switch (tg) {
        case Group::Integer: return IntegerBlock(to, t);
        case Group::Float: return FloatBlock(to, t);
        case Group::Currency: return CurrencyBlock(t);
        // A time of day lies on day 0 of the date-time scale, 30 December 1899.
        case Group::Date: return Raw(t == QuandraNoTime ? QuandraNoDate : kQuandraDayOf18991230);
        case Group::Time: return Raw(t);
        // The date part carries the no-date marker.
        case Group::DateTime: return DateTimeBlock(QuandraNoDate, t);
        case Group::Boolean: return BooleanBlock(t != QuandraNoTime);
        default: throw NotConvertible();
      }
    }
    case Group::DateTime: {
      // Date at offset 0 and time at offset 4; a block shorter than 8 bytes raises ERangeError.
      TQuandraDateTimeValue v{r.Fixed<int32_t>(0), r.Fixed<int32_t>(4)};
      const bool noDate = v.Date == QuandraNoDate, noTime = v.Time == QuandraNoTime;
      if (IsTextTarget(to) || IsBlobGroup(to)) {
        // Only a value with both markers is refused; a value with just one part still formats.
        if (IsBlobGroup(to) || (noDate && noTime)) throw NotConvertible();
        if (!noDate) CheckCalendarDay(v.Date);
        return TextOf(to, classlib::DateTimeToStr(TimeStampValueToDateTime(v)));
      }
      // The day number plus the fraction of a day, with markers counting as 0: date 3 with time
      // 43200000 gives 3.5.
      long double number = 0;
      if (!noDate) number += v.Date;
      if (!noTime) number += static_cast<long double>(v.Time) / classlib::MSecsPerDay;
      switch (tg) {
        // Integer targets take only the date word, dropping the time.
        case Group::Integer: return IntegerBlock(to, v.Date);
        case Group::Float: return FloatBlock(to, number);
        // The round trip through Currency rounds to its precision before the value is stored as a
        // double.
        case Group::Currency: return CurrencyBlock(classlib::Currency::FromDouble(number).ToDouble());
        case Group::Date: return Raw(v.Date);
        case Group::Time: return Raw(v.Time);
        case Group::DateTime: return DateTimeBlock(v.Date, v.Time);
        case Group::Boolean: return BooleanBlock(!(noDate && noTime));
        default: throw NotConvertible();
      }
    }
    case Group::Boolean: {
      // Any non-zero word reads as true.
      bool b = r.Fixed<uint16_t>() != 0;
      // Only text targets take a boolean as text; BLOB-group targets fall to the switch below and
      // are refused there.
      if (IsTextTarget(to)) return TextOf(to, classlib::BoolToStr(b, true));
      switch (tg) {
        case Group::Integer: return IntegerBlock(to, b ? 1 : 0);
        case Group::Float: return FloatBlock(to, b ? 1 : 0);
        case Group::Boolean: return BooleanBlock(b);
        default: throw NotConvertible();
      }
    }
    case Group::Currency: {
      double c = r.Fixed<double>();
      // The amount is formatted through the Currency type rather than as a plain double.
      if (IsTextTarget(to)) return TextOf(to, classlib::CurrToStr(classlib::Currency::FromDouble(c)));
      switch (tg) {
        // Truncates toward zero, so 12.99 becomes 12.
        case Group::Integer: return IntegerBlock(to, TruncToInt64(c));
        case Group::Float: return FloatBlock(to, c);
        case Group::Currency: return CurrencyBlock(c);
        case Group::Boolean: return BooleanBlock(c != 0);
        default: throw NotConvertible();
      }
    }
    default:
      throw NotConvertible();
  }
}

// Base types 1..22 without 18, in the order of the table's rows and columns.
constexpr uint8_t kTableTypes[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22};
// 0 marks a pair without a common type. Currency with an integer stays
// Currency so amounts keep their decimals.
constexpr uint8_t kCommonTable[21][21] = {
    /* 1 */ {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 15, 16, 17, 1, 2, 1, 1},
    /* 2 */ {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 15, 16, 17, 1, 2, 2, 2},
    /* 3 */ {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 15, 16, 17, 1, 2, 3, 3},
    /* 4 */ {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 15, 16, 17, 1, 2, 4, 4},
    /* 5 */ {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 5, 22},
    /* 6 */ {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 6, 22},
    /* 7 */ {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, 0, 0, 7, 22},
    /* 8 */ {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, 0, 0, 8, 22},
    /* 9 */ {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 9, 22},
    /* 10 */ {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 10, 22},
    /* 11 */ {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, 0, 0, 11, 22},
    /* 12 */ {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, 0, 0, 12, 22},
    /* 13 */ {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, 0, 0, 13, 22},
    /* 14 */ {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, 0, 0, 14, 22},
    /* 15 */ {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 15, 0, 0, 0, 0},
    /* 16 */ {16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 16, 0, 0, 0, 0},
    /* 17 */ {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 15, 16, 17, 0, 0, 0, 0},
    /* 19 */ {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 19, 20, 0, 0},
    /* 20 */ {2, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 20, 20, 0, 0},
    /* 21 */ {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0, 0, 0, 0, 0, 21, 0},
    /* 22 */ {1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, 0, 0, 0, 0, 0, 0, 22},
};

// The row or column of a type; -1 for a code absent from kTableTypes, which CommonType returns as
// Unknown.
int TableIndex(DT t) {
  for (int i = 0; i < 21; ++i)
    if (kTableTypes[i] == Code(t)) return i;
  return -1;
}

// The message names both types by their SQL names; it never returns.
[[noreturn]] void RaiseCast(int32_t code, DT from, DT to) {
  QuandraRaiseFmt(code, QuandraMsg::SCannotCast, {DataTypeSQLName(from), DataTypeSQLName(to)});
}

// An engine block freed when it goes out of scope.
struct TempBlock {
  // Filled by ConvertValue and owned by this object until it is destroyed.
  void* p = nullptr;
  int32_t size = 0;
  // Errors while freeing are swallowed, because a destructor that throws during unwinding ends the
  // program.
  ~TempBlock() {
    try {
      MemoryManager().FreeAndNillMem(p);
    } catch (...) {
    }
  }
};

// A date-time's time as it compares: "no time" is midnight (older files
// hold dates written into date-time columns that way).
int32_t TimeOfDay(int32_t time) { return time == QuandraNoTime ? 0 : time; }

// CompareSameType casts this result straight to a comparison code; a NaN on either side compares
// equal.
int CompareNumbers(long double a, long double b) { return a < b ? 1 : a > b ? 2 : 0; }
template <class T>
uint8_t Order(T a, T b) {
  // Maps to the named comparison codes.
  return a < b ? QuandraCmpLess : a > b ? QuandraCmpGreater : QuandraCmpEqual;
}

// classlib::DecodeText without a copy of valid UTF-8: the bytes themselves, or
// their conversion, held in `converted`.
std::string_view DecodedText(std::string_view bytes, std::string& converted) {
  // Valid UTF-8 comes back as a view of the input with no copy; otherwise the view points into
  // converted, which must outlive it.
  if (classlib::IsValidUtf8(bytes)) return bytes;
  converted = classlib::Win1252ToUtf8(bytes);
  return converted;
}

// Compares two blocks of the same type. A block too short for its type raises the null-comparison
// error, and BLOB or an ungrouped type raises the unknown-type error.
uint8_t CompareSameType(const TQuandraValueRef& a, const TQuandraValueRef& b, DT type, bool caseInsensitive,
                        int32_t charCount) {
  BlockReader ra{static_cast<const unsigned char*>(a.Data), a.Size};
  BlockReader rb{static_cast<const unsigned char*>(b.Data), b.Size};
  try {
    switch (GroupOf(type)) {
      case Group::AnsiText: {
        // BLOB leaves the switch and ends at the unknown-type error below.
        if (type == DT::BLOB) break;
        const int c = CompareTextThreeWay(a, b, caseInsensitive, charCount);
        return c < 0 ? QuandraCmpLess : c > 0 ? QuandraCmpGreater : QuandraCmpEqual;
      }
      case Group::WideText: {
        const std::u16string x = ra.Wide(), y = rb.Wide();
        int c = 0;
        try {
          // A negative charCount is normalized to -1 before collation.
          c = classlib::CollateCompare(x, y, caseInsensitive, charCount < 0 ? -1 : charCount);
        } catch (const classlib::EConvertError&) {
          QuandraRaiseFmt(QuandraErr::ConvertCompareWideTextCollateFailed, QuandraMsg::SUnknownReturnCode, {0});
        }
        return c < 0 ? QuandraCmpLess : c > 0 ? QuandraCmpGreater : QuandraCmpEqual;
      }
      case Group::Integer:
        return Order(ReadInteger(ra, type), ReadInteger(rb, type));
      case Group::Date:
      case Group::Time:
        return Order(ra.Fixed<int32_t>(), rb.Fixed<int32_t>());
      case Group::DateTime: {
        uint8_t d = Order(ra.Fixed<int32_t>(0), rb.Fixed<int32_t>(0));
        // Dates are compared first; on a tie, times are compared with no-time counted as midnight,
        // so it equals time 0.
        return d != QuandraCmpEqual ? d : Order(TimeOfDay(ra.Fixed<int32_t>(4)), TimeOfDay(rb.Fixed<int32_t>(4)));
      }
      case Group::Float:
        return static_cast<uint8_t>(CompareNumbers(ReadFloat(ra, type), ReadFloat(rb, type)));
      case Group::Currency:
        return static_cast<uint8_t>(CompareNumbers(ra.Fixed<double>(), rb.Fixed<double>()));
      case Group::Boolean:
        return Order(ra.Fixed<uint16_t>() != 0, rb.Fixed<uint16_t>() != 0);
      default:
        break;
    }
  } catch (const classlib::ERangeError&) {
    // A block shorter than its type holds no usable value.
    QuandraRaise(QuandraErr::ConvertCompareNull, QuandraMsg::SCompareValueIsNull);
  }
  // Reached for BLOB and for types without a group.
  QuandraRaiseFmt(QuandraErr::ConvertCompareUnknownType, QuandraMsg::SUnknownDataType, {DataTypeSQLName(type)});
}

}  // namespace

// Returns -1, 0 or 1. Whole-text comparisons, where charCount < 0, first try the library's path
// for printable text; when that path gives no answer, both sides are decoded and collated.
int CompareTextThreeWay(const TQuandraValueRef& first, const TQuandraValueRef& second, bool caseInsensitive,
                        int32_t charCount) {
  if (charCount < 0 && first.Data && second.Data) {
    // Negative sizes count as 0.
    const auto sized = [](int32_t size) { return static_cast<size_t>(std::max(size, 0)); };
    if (const std::optional<int> c =
            classlib::CollatePrintableTexts(static_cast<const char*>(first.Data), sized(first.Size),
                                            static_cast<const char*>(second.Data), sized(second.Size), caseInsensitive))
      return *c < 0 ? -1 : *c > 0 ? 1 : 0;
  }
  const BlockReader ra{static_cast<const unsigned char*>(first.Data), first.Size};
  const BlockReader rb{static_cast<const unsigned char*>(second.Data), second.Size};
  // Text that is not UTF-8 comes from older files and is read as Windows-1252.
  std::string convertedX, convertedY;
  // Each side is read up to its first zero byte.
  const std::string_view x = DecodedText(ra.Ansi(), convertedX), y = DecodedText(rb.Ansi(), convertedY);
  int c = 0;
  try {
    // A collation failure is turned into an engine error.
    c = classlib::CollateCompare(x, y, caseInsensitive, charCount < 0 ? -1 : charCount);
  } catch (const classlib::EConvertError&) {
    QuandraRaiseFmt(QuandraErr::ConvertCompareTextCollateFailed, QuandraMsg::SUnknownReturnCode, {0});
  }
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Maps the null codes onto ordinary ones: a null first value sorts before a non-null one, and two
// nulls are equal.
uint8_t FoldCompareResult(uint8_t code) {
  switch (code) {
    case QuandraCmpFirstNull: return QuandraCmpLess;
    case QuandraCmpSecondNull: return QuandraCmpGreater;
    case QuandraCmpBothNull: return QuandraCmpEqual;
    default: return code;
  }
}

// Both outputs are reset first, so a raised error leaves target null and targetSize 0. On success
// the caller owns the block from GetMem and frees it through the memory manager, as TempBlock
// does.
void ConvertValue(const void* source, int32_t sourceSize, TQuandraDataType sourceType, TQuandraDataType targetType,
                  void*& target, int32_t& targetSize) {
  target = nullptr;
  targetSize = 0;
  std::string bytes;
  try {
    bytes = Convert(BlockReader{static_cast<const unsigned char*>(source), sourceSize}, sourceType,
                    targetType);
  } catch (const NotConvertible&) {
    // NotConvertible becomes the types-not-convertible error, engine exceptions pass unchanged,
    // and any other standard exception becomes the value-not-convertible error.
    RaiseCast(QuandraErr::ConvertTypesNotConvertible, sourceType, targetType);
  } catch (const EQuandraException&) {
    throw;
  } catch (const std::exception&) {
    RaiseCast(QuandraErr::ConvertValueNotConvertible, sourceType, targetType);
  }
  // bytes is never empty here: every builder either yields at least one byte or throws.
  void* p = MemoryManager().GetMem(static_cast<uint32_t>(bytes.size()));
  std::memcpy(p, bytes.data(), bytes.size());
  target = p;
  targetSize = static_cast<int32_t>(bytes.size());
}

// The row comes from first and the column from second; a 0 entry comes back as type code 0.
TQuandraDataType CommonType(TQuandraDataType first, TQuandraDataType second) {
  int i = TableIndex(first), j = TableIndex(second);
  if (i < 0 || j < 0) return DT::Unknown;
  return static_cast<DT>(kCommonTable[i][j]);
}

// Equal types stay as they are, and two integers of different widths meet at LargeInt.
TQuandraDataType ComparisonType(TQuandraDataType first, TQuandraDataType second) {
  if (first == second) return first;
  if (GroupOf(first) == Group::Integer && GroupOf(second) == Group::Integer) return DT::LargeInt;
  // A date-time compared with a date keeps its time of day: the date stands
  // for its midnight, so 10:30 on a day is after that day.
  if ((first == DT::DateTime && second == DT::Date) || (first == DT::Date && second == DT::DateTime))
    return DT::DateTime;
  return CommonType(first, second);
}

// Returns the original field type of whichever side already has the common data type, so that
// side's field detail is kept; only a third type is mapped back to a field type.
TQuandraFieldType CommonFieldType(TQuandraFieldType first, TQuandraFieldType second) {
  DT a = FieldTypeToDataType(first), b = FieldTypeToDataType(second);
  DT c = CommonType(a, b);
  if (c == DT::Unknown) return TQuandraFieldType::Unknown;
  if (c == a) return first;
  if (c == b) return second;
  return DataTypeToFieldType(c);
}

namespace {

// A value of one of the integer types read from its bytes; false otherwise.
bool ReadPlainInteger(const TQuandraValueRef& v, int64_t& out) {
  // Reads straight from the value with a size check, keeping the sign of each width: Byte 200
  // gives 200 and ShortInt 0xC8 gives -56.
  switch (v.Type) {
    case DT::ShortInt: {
      if (v.Size < 1) return false;
      out = *static_cast<const int8_t*>(v.Data);
      return true;
    }
    case DT::Byte: {
      if (v.Size < 1) return false;
      out = *static_cast<const uint8_t*>(v.Data);
      return true;
    }
    case DT::SmallInt: {
      int16_t x;
      if (v.Size < 2) return false;
      std::memcpy(&x, v.Data, 2);
      out = x;
      return true;
    }
    case DT::Word: {
      uint16_t x;
      if (v.Size < 2) return false;
      std::memcpy(&x, v.Data, 2);
      out = x;
      return true;
    }
    case DT::Integer: {
      int32_t x;
      if (v.Size < 4) return false;
      std::memcpy(&x, v.Data, 4);
      out = x;
      return true;
    }
    case DT::Cardinal: {
      uint32_t x;
      if (v.Size < 4) return false;
      std::memcpy(&x, v.Data, 4);
      out = x;
      return true;
    }
    case DT::LargeInt: {
      if (v.Size < 8) return false;
      std::memcpy(&out, v.Data, 8);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Nulls are decided before any data is read, and a non-null value with no data raises the
// null-comparison error.
uint8_t CompareValues(const TQuandraValueRef& first, const TQuandraValueRef& second, bool caseInsensitive,
                      int32_t charCount) {
  if (first.IsNull || second.IsNull) {
    if (first.IsNull && second.IsNull) return QuandraCmpBothNull;
    return first.IsNull ? QuandraCmpFirstNull : QuandraCmpSecondNull;
  }
  if (!first.Data || !second.Data) QuandraRaise(QuandraErr::ConvertCompareNull, QuandraMsg::SCompareValueIsNull);
  if (first.Type == second.Type) return CompareSameType(first, second, first.Type, caseInsensitive, charCount);
  // Two integers of different widths compare exactly in 64 bits, without the
  // conversion blocks.
  if (int64_t x, y; ReadPlainInteger(first, x) && ReadPlainInteger(second, y))
    return x == y ? QuandraCmpEqual : (x < y ? QuandraCmpLess : QuandraCmpGreater);

  // The common type comes from ComparisonType, and Unknown means the pair cannot be compared.
  DT common = ComparisonType(first.Type, second.Type);
  if (common == DT::Unknown)
    QuandraRaiseFmt(QuandraErr::ConvertCompareIncompatible, QuandraMsg::SCannotCompareIncompatible,
                    {DataTypeSQLName(first.Type), DataTypeSQLName(second.Type)});
  // Declared before either conversion, so both blocks are freed on every exit, including an error
  // in the second conversion.
  TempBlock ta, tb;
  TQuandraValueRef a = first, b = second;
  if (a.Type != common) {
    ConvertValue(a.Data, a.Size, a.Type, common, ta.p, ta.size);
    // a now points into ta's block, which lives until the comparison below returns.
    a = {ta.p, ta.size, common, false};
  }
  if (b.Type != common) {
    ConvertValue(b.Data, b.Size, b.Type, common, tb.p, tb.size);
    b = {tb.p, tb.size, common, false};
  }
  return CompareSameType(a, b, common, caseInsensitive, charCount);
}

// Folds nulls like FoldCompareResult: a null first value gives -1 and a null second value gives 1.
int CompareValuesThreeWay(const TQuandraValueRef& first, const TQuandraValueRef& second, bool caseInsensitive,
                          int32_t charCount) {
  switch (CompareValues(first, second, caseInsensitive, charCount)) {
    case QuandraCmpLess:
    case QuandraCmpFirstNull: return -1;
    case QuandraCmpGreater:
    case QuandraCmpSecondNull: return 1;
    default: return 0;
  }
}
