/*
 * Maps column types between the engine's storage data types, its declared field types, SQL type
 * names and the dataset field types, and holds the helpers built on that mapping. Every lookup
 * scans SQLFieldTypes in order and takes the first matching row, so row order decides each answer;
 * FieldTypeToDataType alone caches its scan in a 256-entry table. Around the mapping sit the
 * type-group predicates, value sizes, the day-number and millisecond date encodings, copying a
 * value into a new engine block, hex and Mime64 decoding into engine blocks, and a SQL LIKE
 * matcher that works on code points.
 */
#include "engine/common/QuandraTypes.h"

#include <array>
#include <cmath>
#include <cstring>

#include "classlib/Text.h"
#include "engine/common/QuandraEncodings.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraMemory.h"

using classlib::TFieldType;
using FT = TQuandraFieldType;
using DT = TQuandraDataType;

// Name and code of each of the 35 advanced field types, one row per type.
const std::array<TQuandraFieldTypeDesc, 35> QuandraFieldTypeDescs = {{
    {"Char", FT::Char},
    {"Varchar", FT::Varchar},
    {"WideChar", FT::WideChar},
    {"WideVarchar", FT::WideVarchar},
    {"ShortInt", FT::ShortInt},
    {"SmallInt", FT::SmallInt},
    {"Integer", FT::Integer},
    {"LargeInt", FT::LargeInt},
    {"Byte", FT::Byte},
    {"Word", FT::Word},
    {"Cardinal", FT::Cardinal},
    {"AutoInc", FT::AutoInc},
    {"AutoIncShortInt", FT::AutoIncShortInt},
    {"AutoIncSmallInt", FT::AutoIncSmallInt},
    {"AutoIncInteger", FT::AutoIncInteger},
    {"AutoIncLargeInt", FT::AutoIncLargeInt},
    {"AutoIncByte", FT::AutoIncByte},
    {"AutoIncWord", FT::AutoIncWord},
    {"AutoIncCardinal", FT::AutoIncCardinal},
    {"Single", FT::Single},
    {"Double", FT::Double},
    {"Extended", FT::Extended},
    {"Boolean", FT::Boolean},
    {"Currency", FT::Currency},
    {"Date", FT::Date},
    {"Time", FT::Time},
    {"DateTime", FT::DateTime},
    {"TimeStamp", FT::TimeStamp},
    {"Memo", FT::Memo},
    {"WideMemo", FT::WideMemo},
    {"FormattedMemo", FT::FormattedMemo},
    {"BLOB", FT::BLOB},
    {"Graphic", FT::Graphic},
    {"Bytes", FT::Bytes},
    {"VarBytes", FT::VarBytes},
}};

// Row order is meaningful: for any field type, data type or dataset type, the first row holding it
// is the one every lookup returns. So FieldTypeSQLName(Integer) gives "SIGNEDINT32" and
// DatasetTypeToFieldType(ftSmallint) gives SmallInt, not ShortInt. Later rows for the same type
// only add alias names or further dataset types; the four "BLOB" rows let four dataset types map
// to the BLOB field type. Inserting a row above an existing one changes those answers.
const std::array<TSQLFieldType, 58> SQLFieldTypes = {{
    {"CHAR", FT::Char, DT::Char, TFieldType::ftFixedChar},
    {"FIXEDCHAR", FT::Char, DT::Char, TFieldType::ftFixedChar},
    {"STRING", FT::Varchar, DT::Varchar, TFieldType::ftString},
    {"VARCHAR", FT::Varchar, DT::Varchar, TFieldType::ftString},
    {"VARCHAR2", FT::Varchar, DT::Varchar, TFieldType::ftString},
    {"WIDECHAR", FT::WideChar, DT::WideChar, TFieldType::ftWideString},
    {"FIXEDWIDECHAR", FT::WideChar, DT::WideChar, TFieldType::ftWideString},
    {"WIDESTRING", FT::WideVarchar, DT::WideVarchar, TFieldType::ftWideString},
    {"WIDEVARCHAR", FT::WideVarchar, DT::WideVarchar, TFieldType::ftWideString},
    {"SIGNEDINT16", FT::SmallInt, DT::SmallInt, TFieldType::ftSmallint},
    {"SMALLINT", FT::SmallInt, DT::SmallInt, TFieldType::ftSmallint},
    {"SIGNEDINT8", FT::ShortInt, DT::ShortInt, TFieldType::ftSmallint},
    {"SHORTINT", FT::ShortInt, DT::ShortInt, TFieldType::ftSmallint},
    {"SIGNEDINT32", FT::Integer, DT::Integer, TFieldType::ftInteger},
    {"INTEGER", FT::Integer, DT::Integer, TFieldType::ftInteger},
    {"SIGNEDINT64", FT::LargeInt, DT::LargeInt, TFieldType::ftLargeint},
    {"LARGEINT", FT::LargeInt, DT::LargeInt, TFieldType::ftLargeint},
    {"INT64", FT::LargeInt, DT::LargeInt, TFieldType::ftLargeint},
    {"UNSIGNEDINT16", FT::Word, DT::Word, TFieldType::ftWord},
    {"WORD", FT::Word, DT::Word, TFieldType::ftWord},
    {"UNSIGNEDINT8", FT::Byte, DT::Byte, TFieldType::ftWord},
    {"BYTE", FT::Byte, DT::Byte, TFieldType::ftWord},
    {"UNSIGNEDINT32", FT::Cardinal, DT::Cardinal, TFieldType::ftLargeint},
    {"CARDINAL", FT::Cardinal, DT::Cardinal, TFieldType::ftLargeint},
    {"AUTOINC", FT::AutoInc, DT::Integer, TFieldType::ftAutoInc},
    {"AUTOINCSHORTINT", FT::AutoIncShortInt, DT::ShortInt, TFieldType::ftAutoInc},
    {"AUTOINCSMALLINT", FT::AutoIncSmallInt, DT::SmallInt, TFieldType::ftAutoInc},
    {"AUTOINCINTEGER", FT::AutoIncInteger, DT::Integer, TFieldType::ftAutoInc},
    {"AUTOINCLARGEINT", FT::AutoIncLargeInt, DT::LargeInt, TFieldType::ftLargeint},
    {"AUTOINCBYTE", FT::AutoIncByte, DT::Byte, TFieldType::ftAutoInc},
    {"AUTOINCWORD", FT::AutoIncWord, DT::Word, TFieldType::ftAutoInc},
    {"AUTOINCCARDINAL", FT::AutoIncCardinal, DT::Cardinal, TFieldType::ftAutoInc},
    {"FLOAT", FT::Double, DT::Double, TFieldType::ftFloat},
    {"SINGLE", FT::Single, DT::Single, TFieldType::ftFloat},
    {"DOUBLE", FT::Double, DT::Double, TFieldType::ftFloat},
    {"EXTENDED", FT::Extended, DT::Extended, TFieldType::ftFloat},
    {"LOGICAL", FT::Boolean, DT::Boolean, TFieldType::ftBoolean},
    {"BOOLEAN", FT::Boolean, DT::Boolean, TFieldType::ftBoolean},
    {"BOOL", FT::Boolean, DT::Boolean, TFieldType::ftBoolean},
    {"BIT", FT::Boolean, DT::Boolean, TFieldType::ftBoolean},
    {"CURRENCY", FT::Currency, DT::Currency, TFieldType::ftCurrency},
    {"MONEY", FT::Currency, DT::Currency, TFieldType::ftCurrency},
    {"DATE", FT::Date, DT::Date, TFieldType::ftDate},
    {"TIME", FT::Time, DT::Time, TFieldType::ftTime},
    {"DATETIME", FT::DateTime, DT::DateTime, TFieldType::ftDateTime},
    {"TIMESTAMP", FT::TimeStamp, DT::DateTime, TFieldType::ftTimeStamp},
    {"BYTES", FT::Bytes, DT::Bytes, TFieldType::ftBytes},
    {"VARBYTES", FT::VarBytes, DT::VarBytes, TFieldType::ftVarBytes},
    {"BLOB", FT::BLOB, DT::BLOB, TFieldType::ftBlob},
    {"BLOB", FT::BLOB, DT::BLOB, TFieldType::ftParadoxOle},
    {"BLOB", FT::BLOB, DT::BLOB, TFieldType::ftTypedBinary},
    {"BLOB", FT::BLOB, DT::BLOB, TFieldType::ftDBaseOle},
    {"GRAPHIC", FT::Graphic, DT::BLOB, TFieldType::ftGraphic},
    {"MEMO", FT::Memo, DT::Memo, TFieldType::ftMemo},
    {"CLOB", FT::Memo, DT::Memo, TFieldType::ftMemo},
    {"FORMATTEDMEMO", FT::FormattedMemo, DT::Memo, TFieldType::ftFmtMemo},
    {"WIDEMEMO", FT::WideMemo, DT::WideMemo, TFieldType::ftMemo},
    {"WIDECLOB", FT::WideMemo, DT::WideMemo, TFieldType::ftMemo},
}};

namespace {

// Linear scan in table order that returns the first row the predicate accepts, or nullptr when
// none does; every lookup below relies on this first-wins order.
template <class Pred>
const TSQLFieldType* FirstRow(Pred pred) {
  for (const auto& row : SQLFieldTypes)
    if (pred(row)) return &row;
  return nullptr;
}

// The underlying byte of an enum value, used for range tests and as a table index.
uint8_t Code(DT t) { return static_cast<uint8_t>(t); }
uint8_t Code(FT t) { return static_cast<uint8_t>(t); }

}  // namespace

TQuandraDataType FieldTypeToDataType(TQuandraFieldType fieldType) {
  // Asked for every value an operator reads: one look-up table, made once
  // from the first row of each type.
  static const std::array<DT, 256> table = [] {
    std::array<DT, 256> t{};
    t.fill(DT::Unknown);
    std::array<bool, 256> seen{};
    // Codes with no row, 0 among them, stay Unknown; the seen flags keep only the first row per
    // field type, so AutoIncLargeInt maps to LargeInt and TimeStamp to DateTime.
    for (const auto& row : SQLFieldTypes)
      if (!seen[Code(row.FieldType)]) {
        seen[Code(row.FieldType)] = true;
        t[Code(row.FieldType)] = row.DataType;
      }
    return t;
  }();
  // Any byte value indexes the table safely, since it has one entry for each of the 256 codes.
  return table[Code(fieldType)];
}

TQuandraFieldType DataTypeToFieldType(TQuandraDataType dataType) {
  // First row with this data type, e.g. DateTime yields the DateTime field type because the
  // DATETIME row precedes TIMESTAMP; Unknown when no row has it.
  auto* row = FirstRow([&](const TSQLFieldType& r) { return r.DataType == dataType; });
  return row ? row->FieldType : FT::Unknown;
}

TQuandraFieldType DatasetTypeToFieldType(classlib::TFieldType datasetType) {
  auto* row = FirstRow([&](const TSQLFieldType& r) { return r.DatasetType == datasetType; });
  // Unlike the other lookups a miss raises, naming the dataset type by its number.
  if (!row)
    QuandraRaiseFmt(QuandraErr::TypesDatasetTypeUnknown, QuandraMsg::SUnknownDataType,
                    {classlib::IntToStr(static_cast<int>(datasetType))});
  return row->FieldType;
}

classlib::TFieldType FieldTypeToDatasetType(TQuandraFieldType fieldType) {
  // Char gives ftFixedChar, and BLOB gives ftBlob, the first of its four rows.
  auto* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
  return row ? row->DatasetType : TFieldType::ftUnknown;
}

std::string FieldTypeSQLName(TQuandraFieldType fieldType) {
  auto* row = FirstRow([&](const TSQLFieldType& r) { return r.FieldType == fieldType; });
  // Double gives "FLOAT" because that row precedes "DOUBLE"; a type with no row gives "Unknown".
  return row ? row->SQLName : "Unknown";
}

std::string DataTypeSQLName(TQuandraDataType dataType) {
  // Also used to build error texts, so an unknown type still yields a printable name.
  auto* row = FirstRow([&](const TSQLFieldType& r) { return r.DataType == dataType; });
  return row ? row->SQLName : "Unknown";
}

bool IsVarTextDataType(DT t) { return t == DT::Varchar || t == DT::WideVarchar; }
// Codes 18 to 20 are BLOB, Memo and WideMemo, so memo texts count as BLOB data here.
bool IsBLOBDataType(DT t) { return Code(t) >= 18 && Code(t) <= 20; }
// Codes 5 to 14 cover the signed and unsigned integers and the three float types; Currency lies
// outside that range and is added by name.
bool IsNumericDataType(DT t) { return (Code(t) >= 5 && Code(t) <= 14) || t == DT::Currency; }
bool IsDateTimeDataType(DT t) { return Code(t) >= 15 && Code(t) <= 17; }
bool IsStringFieldType(FT t) { return Code(t) >= 1 && Code(t) <= 4; }
bool IsVarStringFieldType(FT t) { return t == FT::Varchar || t == FT::WideVarchar; }
bool IsWideFieldType(FT t) { return t == FT::WideChar || t == FT::WideVarchar || t == FT::WideMemo; }
// Codes 12 to 19, AutoInc through AutoIncCardinal.
bool IsAutoIncFieldType(FT t) { return Code(t) >= 12 && Code(t) <= 19; }
bool IsBytesFieldType(FT t) { return t == FT::Bytes || t == FT::VarBytes; }
// Codes 31 to 35: BLOB, Graphic, Memo, FormattedMemo and WideMemo.
bool IsBLOBFieldType(FT t) { return Code(t) >= 31 && Code(t) <= 35; }
// Codes 1 to 28: every advanced type except Bytes, VarBytes and the five BLOB-like types.
bool IsScalarFieldType(FT t) { return Code(t) >= 1 && Code(t) <= 28; }

// Text sizes include the terminator: a Varchar of length 10 takes 11 bytes, a WideVarchar of
// length 10 takes (10 + 1) * 2 = 22. Bytes and VarBytes take exactly length, so a length of 0
// gives 0. BLOB and memo types report a fixed 8 whatever their content.
int32_t GetValueSize(TQuandraDataType dataType, int32_t length) {
  switch (dataType) {
    case DT::Char:
    case DT::Varchar:
      return length + 1;
    case DT::WideChar:
    case DT::WideVarchar:
      return (length + 1) * 2;
    case DT::ShortInt:
    case DT::Byte:
      return 1;
    case DT::SmallInt:
    case DT::Word:
    case DT::Boolean:
      return 2;
    case DT::Integer:
    case DT::Cardinal:
    case DT::Single:
    case DT::Date:
    case DT::Time:
      return 4;
    case DT::LargeInt:
    case DT::Double:
    case DT::DateTime:
    case DT::BLOB:
    case DT::Memo:
    case DT::WideMemo:
    case DT::Currency:
      return 8;
    case DT::Extended:
      return 10;
    case DT::Bytes:
    case DT::VarBytes:
      return length;
    default:
      // Unknown and any code outside the enum raise, naming the type through DataTypeSQLName,
      // which gives "Unknown" for such codes.
      QuandraRaiseFmt(QuandraErr::TypesValueSizeUnknownType, QuandraMsg::SUnknownDataType, {DataTypeSQLName(dataType)});
  }
}

// The Date part of the library's time-stamp split of the value.
int32_t DateTimeToDateValue(classlib::TDateTime value) { return classlib::DateTimeToTimeStamp(value).Date; }

classlib::TDateTime DateValueToDateTime(int32_t day) {
  // The no-date marker maps to 0 rather than to a far-off day.
  if (day == QuandraNoDate) return 0;
  // Subtracted in 64 bits, so a day near the bottom of the 32-bit range cannot overflow before it
  // becomes a double.
  return static_cast<double>(static_cast<int64_t>(day) - classlib::DateDelta);
}

int32_t DateTimeToTimeValue(classlib::TDateTime value) {
  // NaN has no time of day, so it raises instead of yielding an arbitrary number.
  if (std::isnan(value)) throw classlib::ERangeError();
  // Within plus or minus one billion days the library splits the value; beyond that only the
  // fractional part is used.
  if (std::fabs(value) < 1e9) return classlib::DateTimeToTimeStamp(value).Time;
  // Far from the calendar only the fraction counts.
  double whole;
  // The fraction's absolute value scaled to milliseconds and rounded: 2e9 + 0.5 gives 43,200,000.
  // A fraction that rounds up to a whole day becomes 0 through the modulo.
  double ms = std::round(std::fabs(std::modf(value, &whole)) * classlib::MSecsPerDay);
  return static_cast<int32_t>(ms) % classlib::MSecsPerDay;
}

classlib::TDateTime TimeValueToDateTime(int32_t msecs) {
  // The no-time marker maps to 0, i.e. midnight.
  if (msecs == QuandraNoTime) return 0;
  // A fraction of a day: 43,200,000 ms gives 0.5.
  return static_cast<double>(msecs) / classlib::MSecsPerDay;
}

TQuandraDateTimeValue DateTimeToTimeStampValue(classlib::TDateTime value) {
  // Both parts come from one split of the value, so date and time stay consistent with each other.
  classlib::TTimeStamp ts = classlib::DateTimeToTimeStamp(value);
  return {ts.Date, ts.Time};
}

classlib::TDateTime TimeStampValueToDateTime(const TQuandraDateTimeValue& value) {
  // A missing time leaves the date alone; the no-date marker gives 0 here, as in
  // DateValueToDateTime.
  double date = DateValueToDateTime(value.Date);
  if (value.Time == QuandraNoTime) return date;
  return classlib::ComposeDateTime(date, TimeValueToDateTime(value.Time));
}

void CopyValueToNewMemory(TQuandraDataType dataType, const void* value, void*& block, int32_t& size) {
  // Outputs are reset first, so every early return reports no block and size 0.
  block = nullptr;
  size = 0;
  int32_t bytes;
  // Texts are measured up to their terminator and the terminator is copied too: "abc" as Varchar
  // takes 4 bytes, as WideVarchar (3 + 1) * 2 = 8.
  if (dataType == DT::Char || dataType == DT::Varchar) {
    size_t n = std::strlen(static_cast<const char*>(value));
    if (n == 0) return;
    bytes = GetValueSize(dataType, static_cast<int32_t>(n));
  } else if (dataType == DT::WideChar || dataType == DT::WideVarchar) {
    size_t n = std::char_traits<char16_t>::length(static_cast<const char16_t*>(value));
    if (n == 0) return;
    bytes = GetValueSize(dataType, static_cast<int32_t>(n));
  } else {
    // Fixed-size types copy their storage size; Bytes and VarBytes give 0 and so no block, and an
    // Unknown type raises inside GetValueSize.
    bytes = GetValueSize(dataType, 0);
    if (bytes == 0) return;
  }
  void* p = MemoryManager().GetMem(static_cast<uint32_t>(bytes));
  try {
    std::memcpy(p, value, static_cast<size_t>(bytes));
  } catch (...) {
    // The new block is freed before raising, so a failed copy leaves no block and the outputs
    // still empty.
    MemoryManager().FreeAndNillMem(p);
    QuandraRaise(QuandraErr::TypesCopyValueFailed, QuandraMsg::SCannotCopyToNewMemory);
  }
  // Outputs are set only after the copy; from here the caller owns the block.
  block = p;
  size = bytes;
}

int32_t TextByteLength(const void* text, TQuandraFieldType fieldType) {
  // The result is in bytes, not characters: a wide text of 3 units gives 6. Only WideChar,
  // WideVarchar and WideMemo are measured as UTF-16.
  if (IsWideFieldType(fieldType))
    return static_cast<int32_t>(std::char_traits<char16_t>::length(static_cast<const char16_t*>(text)) * 2);
  return static_cast<int32_t>(std::strlen(static_cast<const char*>(text)));
}

namespace {

constexpr int32_t kHexFormat = 16;
constexpr int32_t kMime64Format = 4196;

// Shared body of the two decoders: outputs reset first, no block for an empty result, and a result
// too large for int32 raises ERangeError before any memory is taken.
void DecodeToNewMemory(std::string_view text, int32_t formatId, void*& block, int32_t& size) {
  block = nullptr;
  size = 0;
  const std::string bytes = DecodeFromFormat(text, formatId);
  if (bytes.empty()) return;
  if (bytes.size() > INT32_MAX) throw classlib::ERangeError();
  // The caller owns this block from here on.
  block = MemoryManager().GetMem(static_cast<uint32_t>(bytes.size()));
  std::memcpy(block, bytes.data(), bytes.size());
  size = static_cast<int32_t>(bytes.size());
}

}  // namespace

std::string EncodeMime64Text(const void* bytes, int32_t length) {
  // A zero or negative length gives an empty string without calling the encoder.
  if (length <= 0) return {};
  return EncodeToFormat(bytes, length, kMime64Format);
}

void DecodeHexText(std::string_view text, void*& block, int32_t& size) {
  DecodeToNewMemory(text, kHexFormat, block, size);
}

void DecodeMime64Text(std::string_view text, void*& block, int32_t& size) {
  DecodeToNewMemory(text, kMime64Format, block, size);
}

namespace {

// Code points of a wide text; an unpaired surrogate stays one character.
std::u32string CodePoints(std::u16string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one joins into one code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600, and i steps over the low unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    out += c;
  }
  return out;
}

// Inverse of the pairing in CodePoints for one character: 0x1F600 gives D83D DE00, while a value
// under 0x10000, a lone surrogate included, stays one unit. The buffer must outlive the returned
// view.
std::u16string_view Units(char32_t c, char16_t (&buffer)[2]) {
  if (c < 0x10000) {
    buffer[0] = static_cast<char16_t>(c);
    return {buffer, 1};
  }
  buffer[0] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
  buffer[1] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  return {buffer, 2};
}

// Greedy match that backs up to the last "%": each "%" is tried at every
// later start position at most once per text position, so the work is
// bounded by text length times pattern length and no recursion is needed.
// Characters are compared with the engine's collation, so a case-insensitive
// match agrees with case-insensitive comparison and index order.
bool MatchCodePoints(const std::u32string& text, const std::u32string& pattern, bool caseInsensitive) {
  const size_t npos = std::u32string::npos;
  size_t t = 0, p = 0, starP = npos, starT = 0;
  // Exact equality needs no collation; only when case is ignored are both characters turned back
  // into UTF-16 and compared through CollateCompare.
  auto same = [&](char32_t a, char32_t b) {
    if (a == b) return true;
    if (!caseInsensitive) return false;
    char16_t ua[2], ub[2];
    return classlib::CollateCompare(Units(a, ua), Units(b, ub), true) == 0;
  };
  while (t < text.size()) {
    // A "%" records its position and the current text position, then first tries to match nothing.
    if (p < pattern.size() && pattern[p] == U'%') {
      starP = p++;
      starT = t;
    } else if (p < pattern.size() && (pattern[p] == U'_' || same(pattern[p], text[t]))) {
      ++p;
      ++t;
    } else if (starP != npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      // A mismatch with no earlier "%" to widen fails at once.
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'%') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchLike(std::string_view text, std::string_view pattern, bool caseInsensitive) {
  // Both sides go through UTF-16 to code points, so "_" matches one character even when it takes
  // several UTF-8 bytes.
  return MatchLikeWide(classlib::Utf8ToUtf16(text), classlib::Utf8ToUtf16(pattern), caseInsensitive);
}

bool MatchLikeWide(std::u16string_view text, std::u16string_view pattern, bool caseInsensitive) {
  return MatchCodePoints(CodePoints(text), CodePoints(pattern), caseInsensitive);
}
