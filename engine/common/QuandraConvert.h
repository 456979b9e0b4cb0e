// Value semantics shared by keys, constraints, sorting and SQL: converting a
// stored value between base types, the type two operands are brought to, and
// the raw comparison with NULL ordering and the fixed collation.
#pragma once

#include <cstdint>

#include "engine/common/QuandraMessages.h"
#include "engine/common/QuandraTypes.h"

// Comparison results.
inline constexpr uint8_t QuandraCmpEqual = 0;
inline constexpr uint8_t QuandraCmpLess = 1;
inline constexpr uint8_t QuandraCmpGreater = 2;
inline constexpr uint8_t QuandraCmpFirstNull = 3;
inline constexpr uint8_t QuandraCmpSecondNull = 4;
inline constexpr uint8_t QuandraCmpBothNull = 5;

// NULL sorts before every value and two NULLs are equal: 3 -> 1, 4 -> 2, 5 -> 0.
uint8_t FoldCompareResult(uint8_t code);

// One operand as stored: its block (texts zero-terminated within it), the
// block's size, its base type and whether it is NULL.
struct TQuandraValueRef {
  const void* Data = nullptr;
  int32_t Size = 0;
  TQuandraDataType Type = TQuandraDataType::Unknown;
  bool IsNull = false;
};

// Converts a stored value into a new engine block of the target type, owned by
// the caller. Raises 30052 when the pair is not convertible or the result is an
// empty text, 30051 when the actual value does not convert.
void ConvertValue(const void* source, int32_t sourceSize, TQuandraDataType sourceType,
                  TQuandraDataType targetType, void*& target, int32_t& targetSize);

// The base type both operands are converted to; Unknown when incompatible. The
// table is not symmetric: the order of the operands decides where it differs.
TQuandraDataType CommonType(TQuandraDataType first, TQuandraDataType second);
TQuandraFieldType CommonFieldType(TQuandraFieldType first, TQuandraFieldType second);
// The type CompareValues compares two values of these types in (both are
// converted into it): the common type, except that integers compare exactly
// as LargeInt and a date with a date-time as a date-time. Unknown when the
// two cannot be compared. Whatever hashes values that compare equal alike
// across types hashes them in this type.
TQuandraDataType ComparisonType(TQuandraDataType first, TQuandraDataType second);

// Compares two stored values. charCount limits both texts to that many
// characters (-1: whole texts). Returns one of the QuandraCmp codes.
uint8_t CompareValues(const TQuandraValueRef& first, const TQuandraValueRef& second, bool caseInsensitive,
                      int32_t charCount);
// -1, 0 or +1 with NULL before every value and equal to NULL.
int CompareValuesThreeWay(const TQuandraValueRef& first, const TQuandraValueRef& second, bool caseInsensitive,
                          int32_t charCount);
// CompareValuesThreeWay of two non-NULL values of one narrow text type
// (UTF-8, or Windows-1252 from older files), without its general layers.
int CompareTextThreeWay(const TQuandraValueRef& first, const TQuandraValueRef& second, bool caseInsensitive,
                        int32_t charCount);

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotCast{"SCannotCast", "Cannot cast from '%s' to '%s'"};
inline constexpr TQuandraMessage SCannotCompareIncompatible{"SCannotCompareIncompatible",
                                                            "Cannot compare Incompatible DataTypes: '%s' and '%s'"};
inline constexpr TQuandraMessage SCompareValueIsNull{"SCompareValueIsNull", "Value is Null"};
inline constexpr TQuandraMessage SUnknownReturnCode{"SUnknownReturnCode", "Unknown return code: %d"};
}  // namespace QuandraMsg
