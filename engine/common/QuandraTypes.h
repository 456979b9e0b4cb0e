// Column types at two levels: the base data type says how a value is stored,
// the advanced field type what a column is declared as. The SQL type-name
// table maps both, and the dataset field types, onto each other; lookups take
// the first matching row, so the first row of a group is the canonical one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "classlib/DateTime.h"
#include "classlib/FieldTypes.h"
#include "engine/common/QuandraMessages.h"

// Base data types: the type byte of a value and of a record column.
enum class TQuandraDataType : uint8_t {
  Unknown = 0,
  Char = 1,
  WideChar = 2,
  Varchar = 3,
  WideVarchar = 4,
  ShortInt = 5,
  SmallInt = 6,
  Integer = 7,
  LargeInt = 8,
  Byte = 9,
  Word = 10,
  Cardinal = 11,
  Single = 12,
  Double = 13,
  Extended = 14,
  Date = 15,
  Time = 16,
  DateTime = 17,
  BLOB = 18,
  Memo = 19,
  WideMemo = 20,
  Boolean = 21,
  Currency = 22,
  Bytes = 23,
  VarBytes = 24,
};

// Advanced field types: what a column is declared as.
enum class TQuandraFieldType : uint8_t {
  Unknown = 0,
  Char = 1,
  Varchar = 2,
  WideChar = 3,
  WideVarchar = 4,
  ShortInt = 5,
  SmallInt = 6,
  Integer = 7,
  LargeInt = 8,
  Byte = 9,
  Word = 10,
  Cardinal = 11,
  AutoInc = 12,
  AutoIncShortInt = 13,
  AutoIncSmallInt = 14,
  AutoIncInteger = 15,
  AutoIncLargeInt = 16,
  AutoIncByte = 17,
  AutoIncWord = 18,
  AutoIncCardinal = 19,
  Single = 20,
  Double = 21,
  Extended = 22,
  Boolean = 23,
  Currency = 24,
  Date = 25,
  Time = 26,
  DateTime = 27,
  TimeStamp = 28,
  Bytes = 29,
  VarBytes = 30,
  BLOB = 31,
  Graphic = 32,
  Memo = 33,
  FormattedMemo = 34,
  WideMemo = 35,
};

struct TQuandraFieldTypeDesc {
  const char* Name;
  TQuandraFieldType Code;
};
// The advanced field types with their names, in table order.
extern const std::array<TQuandraFieldTypeDesc, 35> QuandraFieldTypeDescs;

struct TSQLFieldType {
  const char* SQLName;
  TQuandraFieldType FieldType;
  TQuandraDataType DataType;
  classlib::TFieldType DatasetType;
};
extern const std::array<TSQLFieldType, 58> SQLFieldTypes;

// Table lookups (first matching row).
TQuandraDataType FieldTypeToDataType(TQuandraFieldType fieldType);          // Unknown when none
TQuandraFieldType DataTypeToFieldType(TQuandraDataType dataType);           // Unknown when none
TQuandraFieldType DatasetTypeToFieldType(classlib::TFieldType datasetType);  // raises 30289 when none
classlib::TFieldType FieldTypeToDatasetType(TQuandraFieldType fieldType);   // ftUnknown when none
std::string FieldTypeSQLName(TQuandraFieldType fieldType);                  // "Unknown" when none
std::string DataTypeSQLName(TQuandraDataType dataType);                     // "Unknown" when none

// Predicates over base types.
// In line: expressions ask them of every comparison they prepare.
inline bool IsTextDataType(TQuandraDataType t) {  // 1-4, 19, 20
  const auto code = static_cast<uint8_t>(t);
  return (code >= 1 && code <= 4) || t == TQuandraDataType::Memo || t == TQuandraDataType::WideMemo;
}
inline bool IsWideTextDataType(TQuandraDataType t) {  // 2, 4, 20
  return t == TQuandraDataType::WideChar || t == TQuandraDataType::WideVarchar || t == TQuandraDataType::WideMemo;
}
bool IsVarTextDataType(TQuandraDataType t);   // 3, 4
bool IsBLOBDataType(TQuandraDataType t);      // 18-20
bool IsNumericDataType(TQuandraDataType t);   // 5-14, 22
bool IsDateTimeDataType(TQuandraDataType t);  // 15-17
// Predicates over advanced types.
bool IsStringFieldType(TQuandraFieldType t);     // 1-4
bool IsVarStringFieldType(TQuandraFieldType t);  // 2, 4
bool IsWideFieldType(TQuandraFieldType t);       // 3, 4, 35
bool IsAutoIncFieldType(TQuandraFieldType t);    // 12-19
bool IsBytesFieldType(TQuandraFieldType t);      // 29, 30
bool IsBLOBFieldType(TQuandraFieldType t);       // 31-35
bool IsScalarFieldType(TQuandraFieldType t);     // 1-28

// Storage size of a value; the length counts characters of a text (bytes of
// its narrow form) and bytes of Bytes/VarBytes. Raises 30050 for a type
// outside 1..24.
int32_t GetValueSize(TQuandraDataType dataType, int32_t length);

// Dates inside the engine: a day number (1 = 1 January of year 1) and the
// milliseconds since midnight, with markers for "no date" and "no time".
inline constexpr int32_t QuandraNoDate = INT32_MIN;
inline constexpr int32_t QuandraNoTime = -1;

struct TQuandraDateTimeValue {
  int32_t Date = QuandraNoDate;
  int32_t Time = QuandraNoTime;
};

// The 32-bit forms raise classlib::ERangeError when the day does not fit.
int32_t DateTimeToDateValue(classlib::TDateTime value);
classlib::TDateTime DateValueToDateTime(int32_t day);
int32_t DateTimeToTimeValue(classlib::TDateTime value);
classlib::TDateTime TimeValueToDateTime(int32_t msecs);
TQuandraDateTimeValue DateTimeToTimeStampValue(classlib::TDateTime value);
classlib::TDateTime TimeStampValueToDateTime(const TQuandraDateTimeValue& value);

// Copies a typed value into a new engine block. Texts are zero-terminated
// (narrow for 1 and 3, UTF-16 for 2 and 4); an empty text gives no block and
// size 0. Other types copy GetValueSize(type, 0) bytes (none for Bytes and
// VarBytes). Raises 30054 when copying fails after the block was made.
void CopyValueToNewMemory(TQuandraDataType dataType, const void* value, void*& block, int32_t& size);

// Bytes before the terminator: zero UTF-16 units for the wide advanced types
// (3, 4, 35), a zero byte for the others.
int32_t TextByteLength(const void* text, TQuandraFieldType fieldType);

// BLOB literal texts. The decoders put the bytes into a new engine block
// owned by the caller (no block and size 0 when there are none); errors of the
// string formats (EStringFormat) pass unchanged.
std::string EncodeMime64Text(const void* bytes, int32_t length);
void DecodeHexText(std::string_view text, void*& block, int32_t& size);
void DecodeMime64Text(std::string_view text, void*& block, int32_t& size);

// SQL LIKE: "%" any run of characters, "_" exactly one character (a code
// point), no escape character. Matching is iterative.
bool MatchLike(std::string_view text, std::string_view pattern, bool caseInsensitive);
bool MatchLikeWide(std::u16string_view text, std::u16string_view pattern, bool caseInsensitive);

namespace QuandraMsg {
inline constexpr TQuandraMessage SUnknownDataType{"SUnknownDataType", "Unknown DataType: '%s'"};
inline constexpr TQuandraMessage SCannotCopyToNewMemory{"SCannotCopyToNewMemory",
                                                        "Cannot copy data into new memory"};
}  // namespace QuandraMsg
