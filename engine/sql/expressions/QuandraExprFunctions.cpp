// Scalar function nodes: strings, dates, CAST, TOBLOB and LASTAUTOINC.
#include <algorithm>
#include <array>
#include <climits>

#include "classlib/Text.h"
#include "engine/common/QuandraDayNumber.h"
#include "engine/common/QuandraEncodings.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"
#include "engine/common/QuandraRuntimeErrors.h"
#include "engine/sql/expressions/QuandraExprNodes.h"

using DT = TQuandraDataType;
using FT = TQuandraFieldType;

namespace {

// The child's value as text: a copy, converted to an ANSI string when it is of
// no text type.
void TakeAsText(TQuandraExprNode& child, TQuandraVariant& out) {
  // Value is the node's own result buffer, so the copy lets later steps change the text without
  // touching the child's value.
  out.Assign(child.GetValue(), true);
  if (!out.IsText()) out.ConvertTo(DT::Varchar);
}

// Treats space and every control character below it, including NUL, as trimmable.
bool IsTrimmed(char16_t c) { return c <= 32; }

template <class S>
S TrimText(const S& s, bool leading, bool trailing) {
  // Works on both std::string and std::u16string; each unit is read as unsigned first, so a UTF-8
  // lead or continuation byte such as 0xC3 reads as 195 rather than the negative value -61 and is
  // never trimmed.
  size_t begin = 0, end = s.size();
  if (leading)
    while (begin < end && IsTrimmed(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(s[begin])))) ++begin;
  if (trailing)
    while (end > begin && IsTrimmed(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(s[end - 1])))) --end;
  return s.substr(begin, end - begin);
}

// Counts with classlib's UTF-16 or UTF-8 length, the same unit that Pos returns and that Substring
// takes for start and length.
int64_t TextLength(const TQuandraVariant& text) {
  if (text.IsWideText()) return static_cast<int64_t>(classlib::Utf16Length(text.GetAsWideString()));
  return static_cast<int64_t>(classlib::Utf8Length(text.GetAsString()));
}

// Stores TEXT into VALUE keeping VALUE's text type; an empty text is NULL.
void StoreText(TQuandraVariant& value, DT type, std::string_view text) {
  // Clearing with the old type first keeps the result's text type (ANSI or wide) the same as the
  // argument's.
  value.Clear(type);
  value.SetAsString(text);
}

void StoreWideText(TQuandraVariant& value, DT type, std::u16string_view text) {
  value.Clear(type);
  value.SetAsWideString(text);
}

// Keeps any text field type and maps every other type to Varchar, matching the ANSI conversion
// that TakeAsText applies at run time; for example, Integer becomes Varchar.
FT TextResultType(FT type) { return IsTextDataType(FieldTypeToDataType(type)) ? type : FT::Varchar; }

}  // namespace

// ---- string functions ----

TQuandraVariant& TQuandraExprNodeStringFunction::GetValue() {
  // Every string operator needs at least one argument, so this check runs before the operator is
  // dispatched, even for an unknown operator code.
  if (Children.empty())
    QuandraRaiseFmt(QuandraErr::FuncArgumentMissing, QuandraMsg::SArgumentExpectedInFunction, {QuandraOpText(OpCode)});
  switch (OpCode) {
    // Value serves as the running result: the first part is copied into it and each later part is
    // appended.
    case QuandraOp::Concat: {
      TakeAsText(*Children[0], Value);
      TQuandraVariant part;
      for (size_t i = 1; i < Children.size(); ++i) {
        // A NULL first part leaves Value NULL, and the loop stops without evaluating the remaining
        // children.
        if (Value.IsNull()) break;
        // Every part as text, so a date or number joins the text instead of
        // turning it into a date or number; a NULL part makes NULL.
        TakeAsText(*Children[i], part);
        if (part.IsNull()) {
          // Keeps the accumulated text type but makes the whole result NULL.
          Value.Clear(Value.DataType());
          break;
        }
        Value.Add(part);
      }
      return Value;
    }
    case QuandraOp::Upper:
    case QuandraOp::Lower: {
      TakeAsText(*Children[0], Value);
      if (Value.IsNull()) return Value;
      const DT type = Value.DataType();
      const bool upper = OpCode == QuandraOp::Upper;
      if (Value.IsWideText()) {
        // The text is copied out before StoreWideText clears Value, since clearing would discard
        // the source string.
        const std::u16string s = Value.GetAsWideString();
        StoreWideText(Value, type, upper ? WideUpperCase(s) : WideLowerCase(s));
      } else {
        const std::string s = Value.GetAsString();
        StoreText(Value, type, upper ? classlib::AnsiUpperCase(s) : classlib::AnsiLowerCase(s));
      }
      return Value;
    }
    case QuandraOp::Trim:
    case QuandraOp::LTrim:
    case QuandraOp::RTrim: {
      TakeAsText(*Children[0], Value);
      if (Value.IsNull()) return Value;
      const DT type = Value.DataType();
      // TRIM strips both ends, LTRIM only the leading end, RTRIM only the trailing end.
      const bool leading = OpCode != QuandraOp::RTrim, trailing = OpCode != QuandraOp::LTrim;
      if (Value.IsWideText())
        StoreWideText(Value, type, TrimText(Value.GetAsWideString(), leading, trailing));
      else
        StoreText(Value, type, TrimText(Value.GetAsString(), leading, trailing));
      return Value;
    }
    case QuandraOp::Length: {
      TQuandraVariant text;
      TakeAsText(*Children[0], text);
      // A NULL argument yields 0, not NULL, and the count is clamped to INT32_MAX because the
      // result is a 32-bit integer.
      const int64_t length = text.IsNull() ? 0 : TextLength(text);
      Value.Clear(DT::Integer);
      Value.SetAsInteger(static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)));
      return Value;
    }
    // The needle is the first argument and the haystack the second; the result is 1-based, and 0
    // means not found or either argument NULL.
    case QuandraOp::Pos: {
      if (Children.size() < 2)
        QuandraRaiseFmt(QuandraErr::FuncArgumentMissing, QuandraMsg::SArgumentExpectedInFunction, {"POS"});
      TQuandraVariant needle, haystack;
      TakeAsText(*Children[0], needle);
      TakeAsText(*Children[1], haystack);
      int64_t position = 0;
      if (!needle.IsNull() && !haystack.IsNull()) {
        if (haystack.IsWideText()) {
          const std::u16string h = haystack.GetAsWideString();
          const size_t at = h.find(needle.GetAsWideString());
          // find gives a code-unit offset, so the length of the prefix before the match turns it
          // into a character position. For example, "llo" in UTF-8 "héllo" is at byte 3, the
          // prefix "hé" counts 2, and the result is 3.
          if (at != std::u16string::npos) position = static_cast<int64_t>(classlib::Utf16Length(h.substr(0, at))) + 1;
        } else {
          const std::string h = haystack.GetAsString();
          const size_t at = h.find(needle.GetAsString());
          if (at != std::string::npos)
            position = static_cast<int64_t>(classlib::Utf8Length(std::string_view(h).substr(0, at))) + 1;
        }
      }
      Value.Clear(DT::Integer);
      Value.SetAsInteger(static_cast<int32_t>(std::min<int64_t>(position, INT32_MAX)));
      return Value;
    }
    case QuandraOp::Substring: {
      if (Children.size() < 2)
        QuandraRaiseFmt(QuandraErr::FuncArgumentMissing, QuandraMsg::SArgumentExpectedInFunction, {"SUBSTRING"});
      // The text is evaluated before the start and length, and it keeps its text type in every
      // result, including NULL.
      TakeAsText(*Children[0], Value);
      const DT type = Value.DataType();
      const TQuandraVariant& startValue = Children[1]->GetValue();
      if (startValue.IsNull()) {
        Value.Clear(type);
        return Value;
      }
      // A start of 0 or below acts as 1.
      const int64_t start = std::max<int64_t>(startValue.GetAsLargeInt(), 1);
      int64_t length;
      if (Children.size() > 2) {
        const TQuandraVariant& lengthValue = Children[2]->GetValue();
        if (lengthValue.IsNull()) {
          Value.Clear(type);
          return Value;
        }
        length = lengthValue.GetAsLargeInt();
      } else {
        // Without a third argument the length is the whole text, so the result runs from start to
        // the end.
        length = Value.IsNull() ? 0 : TextLength(Value);
      }
      // A NULL text gives NULL only here, after the start and length arguments have already been
      // evaluated.
      if (Value.IsNull()) return Value;
      const int64_t total = TextLength(Value);
      // A start past the end or a negative length gives an empty result rather than an error.
      if (start > total || length < 0) {
        Value.Clear(type);  // the empty text
        return Value;
      }
      // Both are at most 2^63 - 1 and start is at least 1: the end cannot overflow.
      const int64_t end = std::min<int64_t>(total, start - 1 + std::min<int64_t>(length, total));
      const size_t from = static_cast<size_t>(start - 1), count = static_cast<size_t>(end - (start - 1));
      if (Value.IsWideText()) {
        const std::u16string s = Value.GetAsWideString();
        StoreWideText(Value, type, classlib::Utf16Substr(s, from, count));
      } else {
        const std::string s = Value.GetAsString();
        StoreText(Value, type, classlib::Utf8Substr(s, from, count));
      }
      return Value;
    }
    default:
      QuandraRaiseFmt(QuandraErr::FuncStringUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
}

// Reports the type that GetValue produces: Integer for LENGTH and POS, and otherwise the text type
// of the arguments.
TQuandraFieldType TQuandraExprNodeStringFunction::GetDataType() {
  switch (OpCode) {
    case QuandraOp::Length:
    case QuandraOp::Pos:
      return FT::Integer;
    case QuandraOp::Concat: {
      if (Children.empty()) QuandraRaise(QuandraErr::ExprDataTypeUndetermined, QuandraMsg::SCannotDetermineType);
      // Parts of no text type join as ANSI text.
      FT type = TextResultType(Children[0]->GetDataType());
      for (size_t i = 1; i < Children.size(); ++i)
        type = CommonFieldType(type, TextResultType(Children[i]->GetDataType()));
      // CommonFieldType yields Unknown when the parts' text types cannot be merged, and that case
      // is raised as an error.
      if (type == FT::Unknown) QuandraRaise(QuandraErr::ExprDataTypeUndetermined, QuandraMsg::SCannotDetermineType);
      return type;
    }
    default:
      if (Children.empty()) QuandraRaise(QuandraErr::ExprDataTypeUndetermined, QuandraMsg::SCannotDetermineType);
      return TextResultType(Children[0]->GetDataType());
  }
}

// Gives an upper bound on the result's text length. CONCAT sums the text-form lengths of its
// parts, clamped to INT32_MAX; the single-text functions take the first argument's length; LENGTH,
// POS and unknown codes give 0.
int32_t TQuandraExprNodeStringFunction::GetDataSize() {
  switch (OpCode) {
    case QuandraOp::Concat: {
      int64_t sum = 0;
      for (auto& c : Children) sum += QuandraTextFormLength(c->GetDataType(), c->GetDataSize());
      return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
    }
    case QuandraOp::Upper:
    case QuandraOp::Lower:
    case QuandraOp::Trim:
    case QuandraOp::LTrim:
    case QuandraOp::RTrim:
    case QuandraOp::Substring:
      if (Children.empty()) return 0;
      return QuandraTextFormLength(Children[0]->GetDataType(), Children[0]->GetDataSize());
    default:
      return 0;
  }
}

// ---- date functions ----

namespace {

// Indexed by weekday minus 1, with Sunday first, to match the 1 to 7 weekday computed in GetValue.
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {"January", "February", "March",     "April",
                                                     "May",     "June",     "July",      "August",
                                                     "September", "October", "November", "December"};

// Indexes by the offset from Year, so it relies on the op codes from Year to MSecond being
// contiguous and in the same order as kNames.
const char* DatePartName(uint8_t opCode) {
  static constexpr std::array<const char*, 12> kNames = {"YEAR",     "QUARTER",   "MONTH",   "DAY",
                                                         "WEEKDAY",  "DAYOFWEEK", "DAYNAME", "MONTHNAME",
                                                         "HOUR",     "MINUTE",    "SECOND",  "MSECOND"};
  if (opCode >= QuandraOp::Year && opCode <= QuandraOp::MSecond) return kNames[opCode - QuandraOp::Year];
  return "unknown";
}

// The engine date and time of a value; the "no date" and "no time" markers
// read as 30 December 1899 and midnight.
TQuandraDayTime DayTimeOf(const TQuandraVariant& v) {
  const TQuandraDateTimeValue pair = v.GetAsDateTimePair();
  TQuandraDayTime result;
  result.Day = pair.Date == QuandraNoDate ? kQuandraDayOf18991230 : pair.Date;
  // A time out of the day (from time arithmetic) counts within its day.
  int64_t msec = pair.Time == QuandraNoTime ? 0 : pair.Time;
  // Example: a time of -3600000 ms gives -3600000 after the modulo, and adding a day gives
  // 82800000, which is 23:00 of the same day.
  msec %= kQuandraMSecsPerDay;
  if (msec < 0) msec += kQuandraMSecsPerDay;
  result.MSec = static_cast<int32_t>(msec);
  return result;
}

// Every date-part result is a Word, so a year below 0 or above 65535 raises a range error instead
// of wrapping.
void SetWord(TQuandraVariant& value, int64_t x) {
  if (x < 0 || x > UINT16_MAX) RaiseRangeError();
  value.Clear(DT::Word);
  value.SetAsWord(static_cast<uint16_t>(x));
}

}  // namespace

// formater_ holds the format string that both TODATE (parsing) and TOSTRING (formatting) use.
TQuandraExprNodeDateFunction::TQuandraExprNodeDateFunction(uint8_t opCode, std::string_view format)
    : TQuandraExprNode(opCode), formater_(format) {}

TQuandraVariant& TQuandraExprNodeDateFunction::GetValue() {
  switch (OpCode) {
    // These three functions take no arguments, so they are handled before the range and argument
    // checks.
    case QuandraOp::SysDate:
      Value.Clear(DT::DateTime);
      Value.SetAsDateTime(classlib::Now());
      return Value;
    case QuandraOp::CurrentDate:
      Value.Clear(DT::Date);
      Value.SetAsDate(classlib::Date());
      return Value;
    case QuandraOp::CurrentTime:
      Value.Clear(DT::Time);
      Value.SetAsTime(classlib::Time());
      return Value;
    default:
      break;
  }
  // Any code outside ToDate to MSecond is rejected here; code inside that range passes on to the
  // argument checks.
  if (OpCode < QuandraOp::ToDate || OpCode > QuandraOp::MSecond)
    QuandraRaiseFmt(QuandraErr::FuncDateUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  if (Children.empty())
    QuandraRaiseFmt(QuandraErr::FuncArgumentMissing, QuandraMsg::SArgumentExpectedInFunction,
                    {OpCode == QuandraOp::ToDate     ? "TODATE"
                     : OpCode == QuandraOp::ToString ? "TOSTRING"
                                                     : DatePartName(OpCode)});
  const TQuandraVariant& argument = Children[0]->GetValue();
  // A NULL argument gives NULL of the reported type: DateTime for TODATE, Varchar for TOSTRING,
  // DAYNAME and MONTHNAME, and Word for the other parts.
  if (argument.IsNull()) {
    Value.Clear(FieldTypeToDataType(GetDataType()));
    return Value;
  }
  switch (OpCode) {
    case QuandraOp::ToDate: {
      const TQuandraDayTime parsed = formater_.ParseDayTime(argument.GetAsString());
      // The parsed value picks the result type. The 30 December 1899 marker with a nonzero time,
      // such as 52200000 ms, becomes a Time of 14:30. A zero time becomes a Date, even on the
      // marker day. Anything else becomes a DateTime.
      if (parsed.Day == kQuandraDayOf18991230 && parsed.MSec != 0) {
        Value.Clear(DT::Time);
        Value.SetAsTimeNumber(parsed.MSec);
      } else if (parsed.MSec == 0) {
        Value.Clear(DT::Date);
        Value.SetAsDateNumber(parsed.Day);
      } else {
        Value.Clear(DT::DateTime);
        Value.SetAsDateTimePair({parsed.Day, parsed.MSec});
      }
      return Value;
    }
    case QuandraOp::ToString: {
      const std::string text = formater_.FormatDateTime(DayTimeOf(argument));
      Value.Clear(DT::Varchar);
      Value.SetAsString(text);
      return Value;
    }
    default:
      break;
  }
  const TQuandraDayTime dt = DayTimeOf(argument);
  int64_t year;
  int month, day;
  QuandraDecodeDayNumber(dt.Day, year, month, day);
  const int isoWeekday = QuandraIsoWeekday(dt.Day);  // 1 Monday .. 7 Sunday
  // Converts ISO numbering to Sunday-first numbering: Monday 1 becomes 2, and Sunday 7 becomes 7 %
  // 7 + 1 = 1.
  const int weekday = isoWeekday % 7 + 1;            // 1 Sunday .. 7 Saturday
  switch (OpCode) {
    case QuandraOp::Year: SetWord(Value, year); break;
    // Example: May (5) gives (4) / 3 + 1 = 2.
    case QuandraOp::Quarter: SetWord(Value, (month - 1) / 3 + 1); break;
    case QuandraOp::Month: SetWord(Value, month); break;
    case QuandraOp::Day: SetWord(Value, day); break;
    case QuandraOp::WeekDay: SetWord(Value, weekday); break;
    case QuandraOp::DayOfWeek: SetWord(Value, isoWeekday); break;
    case QuandraOp::DayName:
      Value.Clear(DT::Varchar);
      Value.SetAsString(kDayNames[static_cast<size_t>(weekday - 1)]);
      break;
    case QuandraOp::MonthName:
      Value.Clear(DT::Varchar);
      Value.SetAsString(kMonthNames[static_cast<size_t>(month - 1)]);
      break;
    // Example: 45296789 ms gives hour 12, minute 754 % 60 = 34, second 45296 % 60 = 56, and in the
    // default case millisecond 789.
    case QuandraOp::Hour: SetWord(Value, dt.MSec / 3600000); break;
    case QuandraOp::Minute: SetWord(Value, dt.MSec / 60000 % 60); break;
    case QuandraOp::Second: SetWord(Value, dt.MSec / 1000 % 60); break;
    default: SetWord(Value, dt.MSec % 1000); break;
  }
  return Value;
}

// TODATE and the three current-time functions all report DateTime, although GetValue may store a
// Date or a Time value for them.
TQuandraFieldType TQuandraExprNodeDateFunction::GetDataType() {
  switch (OpCode) {
    case QuandraOp::SysDate:
    case QuandraOp::CurrentDate:
    case QuandraOp::CurrentTime:
    case QuandraOp::ToDate:
      return FT::DateTime;
    case QuandraOp::ToString:
    case QuandraOp::DayName:
    case QuandraOp::MonthName:
      return FT::Varchar;
    default:
      if (OpCode >= QuandraOp::Year && OpCode <= QuandraOp::MSecond) return FT::Word;
      QuandraRaiseFmt(QuandraErr::FuncDateTypeUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  }
}

int32_t TQuandraExprNodeDateFunction::GetDataSize() {
  switch (OpCode) {
    case QuandraOp::ToString: return formater_.GetResultLength();
    case QuandraOp::DayName:
    // Nine is the length of the longest names, "Wednesday" and "September".
    case QuandraOp::MonthName: return 9;
    default: return 0;
  }
}

// ---- CAST ----

TQuandraExprNodeCast::TQuandraExprNodeCast(TQuandraFieldType target, std::unique_ptr<TQuandraExprNode> argument)
    : TQuandraExprNode(QuandraOp::Cast), target_(target) {
  // The argument becomes the node's only child, which GetValue reads.
  AddChild(std::move(argument));
}

TQuandraVariant& TQuandraExprNodeCast::GetValue() {
  if (Children.empty())
    QuandraRaiseFmt(QuandraErr::FuncArgumentMissing, QuandraMsg::SArgumentExpectedInFunction, {"CAST"});
  // The child's value is copied first, so converting it never changes the child's own value.
  Value.Assign(Children[0]->GetValue(), true);
  Value.ConvertTo(FieldTypeToDataType(target_));
  return Value;
}

// ---- TOBLOB ----

TQuandraExprNodeBLOBFunction::TQuandraExprNodeBLOBFunction(std::string_view text, int32_t format)
    : TQuandraExprNode(QuandraOp::ToBlob) {
  // A format of 1 selects hex decoding; every other format value selects kMime64.
  constexpr int32_t kMime64 = 4196, kHex = 16;
  std::string bytes;
  // Decoding runs once, here in the constructor, and GetValue then returns the stored result.
  try {
    bytes = DecodeFromFormat(text, format == 1 ? kHex : kMime64);
  } catch (const classlib::Exception&) {
    // A classlib decoding failure is reported as an engine error that carries the input text and
    // the format.
    QuandraRaiseFmt(QuandraErr::FuncBlobCannotConvert, QuandraMsg::SCannotConvertBLOBValue, {text, format});
  }
  Value.Clear(DT::BLOB);
  // When decoding yields no bytes, the value stays a NULL BLOB.
  if (!bytes.empty()) {
    // SetData takes a 32-bit length, so longer data is rejected instead of being truncated.
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
      QuandraRaiseFmt(QuandraErr::FuncBlobCannotConvert, QuandraMsg::SCannotConvertBLOBValue, {text, format});
    Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, DT::BLOB);
  }
}

TQuandraVariant& TQuandraExprNodeBLOBFunction::GetValue() {
  if (OpCode != QuandraOp::ToBlob)
    QuandraRaiseFmt(QuandraErr::FuncBlobUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  return Value;
}

// ---- LASTAUTOINC ----

TQuandraExprNodeSystem::TQuandraExprNodeSystem(std::string tableName, std::string columnName, bool inMemory,
                                               const TQuandraExprNodeContext& context)
    : TQuandraExprNode(QuandraOp::LastAutoInc),
      tableName_(std::move(tableName)),
      columnName_(std::move(columnName)),
      context_(context) {
  // The in-memory flag can only be turned on here: it stays set if either the context or the
  // argument set it.
  context_.Query.InMemory = context_.Query.InMemory || inMemory;
}

TQuandraExprNodeSystem::~TQuandraExprNodeSystem() = default;

// Opens the table lazily, once. table_ is assigned last, so if the lookup fails table_ stays empty
// and the next call tries again.
void TQuandraExprNodeSystem::Open() {
  if (table_) return;
  if (!context_.Services) QuandraRaise(QuandraErr::FuncSystemOpenNoServices, QuandraMsg::SNilPointer);
  std::unique_ptr<TQuandraExprAutoIncTable> table = context_.Services->OpenAutoIncTable(tableName_, context_.Query);
  if (!table) QuandraRaise(QuandraErr::FuncSystemOpenNoTable, QuandraMsg::SNilPointer);
  FT type = FT::Unknown;
  int32_t column = -1;
  if (!table->FindColumn(columnName_, type, column))
    QuandraRaiseFmt(QuandraErr::FuncSystemColumnNotFound, QuandraMsg::SFieldNotFound, {columnName_});
  columnType_ = type;
  column_ = column;
  table_ = std::move(table);
}

TQuandraVariant& TQuandraExprNodeSystem::GetValue() {
  if (OpCode != QuandraOp::LastAutoInc)
    QuandraRaiseFmt(QuandraErr::FuncSystemUnknownOperator, QuandraMsg::SUnknownOperator, {QuandraOpText(OpCode)});
  Open();
  // The last value is read as a 64-bit integer and then converted to the column's own type.
  const int64_t last = table_->GetLastAutoIncValue(column_);
  Value.Clear(DT::LargeInt);
  Value.SetAsLargeInt(last);
  Value.ConvertTo(FieldTypeToDataType(columnType_));
  return Value;
}

// Asking for the type also opens the table, because the column type is only known after
// FindColumn.
TQuandraFieldType TQuandraExprNodeSystem::GetDataType() {
  Open();
  return columnType_;
}
