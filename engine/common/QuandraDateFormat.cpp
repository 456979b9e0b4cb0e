/*
 * Implements the date-format formater and the conversions declared with it. The constructor splits
 * a format into tokens once; FormatDateTime checks a day-time and splits it into fields with
 * BreakUp, then appends each token's text; ParseDayTime walks the same tokens over the input with
 * a Reader, collects fields, then checks them and encodes a day number. A token code is an index
 * into kTokens, so the enum order and the table order must stay in step. The calendar helpers at
 * the end convert the date-time number first and so raise for values outside the years 1 to 9999.
 */
#include "engine/common/QuandraDateFormat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraErrorCodes.h"
#include "engine/common/QuandraException.h"

namespace {

using Code = TDateFormatTokenCode;

// resultLength is the widest text FormatDateTime writes for the token and feeds GetResultLength.
// The row at index i must describe the code with value i: LookupToken casts the index to the code,
// and GetResultLength indexes by code.
struct TokenRow {
  std::string_view text;
  int32_t resultLength;
};

// Indexed by token code.
constexpr std::array<TokenRow, 28> kTokens = {{
    {"YYYY", 4}, {"YY", 2},  {"YEAR", 4}, {"Q", 1},    {"MONTH", 9}, {"MON", 3},  {"MM", 2},
    {"M", 2},    {"RM", 4},  {"DDD", 3},  {"DD", 2},   {"DAY", 12},  {"DY", 3},   {"DW", 2},
    {"D", 2},    {"HH12", 2}, {"HH24", 2}, {"HH", 2},  {"H12", 2},   {"H24", 2},  {"H", 2},
    {"NN", 2},   {"N", 2},   {"SS", 2},   {"S", 2},    {"ZZZ", 3},   {"Z", 3},    {"AMPM", 2},
}};
// The length of "MONTH", the longest token text; the constructor tries no wider window, so a
// longer token needs this raised.
constexpr size_t kLongestToken = 5;

// Index 0 is January: formatting subtracts 1 from the month and parsing adds 1 to the index Name
// returns.
constexpr std::array<std::string_view, 12> kLongMonths = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<std::string_view, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Monday first, as the weekday numbers count.
constexpr std::array<std::string_view, 7> kLongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 7> kShortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
// These share prefixes, so Reader::Name takes the longest match: input "VIII" also matches "V",
// "VI" and "VII", but index 7 wins, giving month 8.
constexpr std::array<std::string_view, 12> kRoman = {"I",   "II", "III", "IV", "V",  "VI",
                                                     "VII", "VIII", "IX", "X",  "XI", "XII"};

// The first and last day numbers of the years 1 to 9999.
constexpr int32_t kFirstDay = 1;
// BreakUp and QuandraDateTimeToDayTime raise for day numbers outside kFirstDay to kLastDay.
constexpr int32_t kLastDay = 3652059;

// ASCII only: bytes of multi-byte UTF-8 characters pass unchanged, so token and name matching
// ignores case only for ASCII letters.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// UTF-8 continuation bytes have the form 10xxxxxx; each other byte starts a code point.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Counts code points, not bytes: "é." is three bytes and counts 2. Literal widths and the input
// skipped for a literal both rely on this.
int32_t CodePointCount(std::string_view s) {
  int32_t n = 0;
  for (char c : s)
    if (!IsContinuation(c)) ++n;
  return n;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

// Expects text already upper-cased; matches whole token texts only.
std::optional<Code> LookupToken(std::string_view upper) {
  for (size_t i = 0; i < kTokens.size(); ++i)
    if (kTokens[i].text == upper) return static_cast<Code>(i);
  return std::nullopt;
}

// Both overloads raise classlib::EConvertError; the second fills the message's %s with arg.
[[noreturn]] void RaiseConvert(const TQuandraMessage& msg) { throw classlib::EConvertError(msg.Text()); }
[[noreturn]] void RaiseConvert(const TQuandraMessage& msg, std::string_view arg) {
  throw classlib::EConvertError(classlib::Format(msg.Text(), {arg}));
}

// Keeps only the last two digits and pads with a zero: 5 gives "05", 2024 % 100 gives "24".
std::string TwoDigits(int v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + v / 10 % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

// Pads on the left and never cuts: 7 with width 3 gives "007", 12345 with width 4 stays "12345".
std::string PadTo(int64_t v, size_t width) {
  std::string s = std::to_string(v);  // integers only: no locale involved
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// The fields of a checked day-time; dayNumber is kept for the day of the year and the weekday.
struct Broken {
  int64_t year;
  int month, day, hour, minute, second, msec;
  int32_t dayNumber;
};

// Example: MSec 45296789 gives hour 12, minute 34 (754 % 60), second 56 (45296 % 60) and msec 789.
Broken BreakUp(TQuandraDayTime v) {
  // The stored markers read as the class library's 0.
  if (v.Day == kQuandraNoDate) v.Day = kQuandraDayOf18991230;
  if (v.MSec == kQuandraNoTime) v.MSec = 0;
  // Checked before decoding, so QuandraDecodeDayNumber only ever sees days within the years 1 to
  // 9999.
  if (v.Day < kFirstDay || v.Day > kLastDay || v.MSec < 0 || v.MSec >= kQuandraMSecsPerDay)
    RaiseConvert(QuandraMsg::SDateTimeOutOfRange);
  Broken b{};
  b.dayNumber = v.Day;
  QuandraDecodeDayNumber(v.Day, b.year, b.month, b.day);
  b.hour = v.MSec / 3600000;
  b.minute = v.MSec / 60000 % 60;
  b.second = v.MSec / 1000 % 60;
  b.msec = v.MSec % 1000;
  return b;
}

// Reads the input from a position, never beyond its end.
class Reader {
 public:
  // Keeps only a view, so the text must outlive the reader; pos_ is a byte offset into it.
  explicit Reader(std::string_view text) : text_(text) {}

  // Up to n code points (fewer at the end of the input).
  std::string_view Take(size_t n) {
    // Each step moves past one lead byte and its continuation bytes, so n counts code points, not
    // bytes.
    const size_t start = pos_;
    for (size_t k = 0; k < n && pos_ < text_.size(); ++k) {
      ++pos_;
      while (pos_ < text_.size() && IsContinuation(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

  // Exactly `width` characters, all digits.
  int FixedNumber(size_t width) {
    // Input that ends early gives fewer code points and raises with what was found; for YYYY, "98"
    // raises. ToInt then rejects non-digits.
    const std::string_view s = Take(width);
    if (static_cast<size_t>(CodePointCount(s)) != width) RaiseConvert(QuandraMsg::SDateInvalidInteger, s);
    return ToInt(s);
  }

  // The next character unconditionally, then further digits, n in all.
  int UpToDigits(size_t n) {
    // Taking the first character unconditionally makes a non-digit there raise in ToInt. After
    // that it stops at the first non-digit, so with n = 2, "7.3" gives 7 and leaves ".3", while
    // "123" gives 12 and leaves "3".
    const size_t start = pos_;
    Take(1);
    while (pos_ - start < n && pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    return ToInt(text_.substr(start, pos_ - start));
  }

  // The longest of the names that stands at the position, ignoring case; its
  // index, or raises with what stands there.
  template <size_t N>
  int Name(const std::array<std::string_view, N>& names, const TQuandraMessage& msg) {
    // pos_ never exceeds the text size, so the subtraction cannot wrap. A longer name replaces a
    // shorter match, so a name found earlier in the array can still lose.
    int best = -1;
    for (size_t i = 0; i < N; ++i) {
      const std::string_view name = names[i];
      if (text_.size() - pos_ >= name.size() && EqualsIgnoreCase(text_.substr(pos_, name.size()), name) &&
          (best < 0 || name.size() > names[best].size()))
        best = static_cast<int>(i);
    }
    if (best < 0) {
      // The error text shows as many code points as the longest name has, for example up to nine
      // for month names.
      size_t longest = 0;
      for (auto name : names) longest = std::max(longest, name.size());
      RaiseConvert(msg, Take(longest));
    }
    pos_ += names[best].size();
    return best;
  }

 private:
  // Empty text, as at the end of the input, raises like a non-digit does.
  static int ToInt(std::string_view s) {
    if (s.empty()) RaiseConvert(QuandraMsg::SDateInvalidInteger, s);
    int v = 0;
    for (char c : s) {
      if (!IsDigit(c)) RaiseConvert(QuandraMsg::SDateInvalidInteger, s);
      v = v * 10 + (c - '0');  // at most four digits are ever taken
    }
    return v;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Relies on the enum order: YYYY up to D are the date tokens and the hour tokens follow. With the
// weekday tokens left out, a format such as "DAY HH24" parses as a time on 30 December 1899.
bool IsDateToken(Code c) {
  // Day names and weekday numbers say nothing about which date it is.
  return c <= Code::D && c != Code::DAY && c != Code::DY && c != Code::DW;
}

}  // namespace

// Inside quotes every character is literal until the same quote character comes again, and an
// unclosed quote keeps its text as a final literal. Outside quotes the widest window is tried
// first, so "MONTH" beats "MON" and "HH24" beats "HH". Unquoted letters that form tokens become
// tokens: "AM" alone gives a literal "A" and then the month token M.
TDateFormater::TDateFormater(std::string_view format) {
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) tokens_.push_back({Code::Literal, std::move(pending)});
    pending.clear();
  };
  char quote = 0;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) {
        // Unlike flush, this keeps an empty literal, so '' in a format shows up in Tokens() and in
        // token comparisons.
        tokens_.push_back({Code::Literal, std::move(pending)});  // possibly empty
        pending.clear();
        quote = 0;
      } else {
        pending.push_back(c);
      }
      ++i;
      continue;
    }
    if (c == '\'' || c == '"') {
      flush();
      quote = c;
      ++i;
      continue;
    }
    bool matched = false;
    for (size_t len = std::min(kLongestToken, format.size() - i); len >= 1; --len) {
      std::string upper(format.substr(i, len));
      for (auto& ch : upper) ch = AsciiUpper(ch);
      if (auto code = LookupToken(upper)) {
        flush();
        // Keeps the text as written, in its original case.
        tokens_.push_back({*code, std::string(format.substr(i, len))});
        i += len;
        matched = true;
        break;
      }
    }
    // Moves one byte at a time; the bytes of a multi-byte character never match an ASCII token, so
    // they all land in the literal.
    if (!matched) pending.push_back(format[i++]);
  }
  flush();
}

// Example: "DD.MM.YYYY" gives 2 + 1 + 2 + 1 + 4 = 10.
int32_t TDateFormater::GetResultLength() const {
  int32_t total = 0;
  for (const auto& t : tokens_)
    total += t.Code == Code::Literal ? CodePointCount(t.Text) : kTokens[static_cast<size_t>(t.Code)].resultLength;
  return total;
}

std::string TDateFormater::FormatDateTime(double dateTime) const {
  return FormatDateTime(QuandraDateTimeToDayTime(dateTime));
}

// hour12 reduces the hour modulo 12, so 13:05 under HH12 gives "01".
std::string TDateFormater::FormatDateTime(TQuandraDayTime value) const {
  const Broken b = BreakUp(value);
  const int hour12 = b.hour % 12;
  // 1 is Monday and 7 is Sunday, hence the index weekday - 1 into the day names.
  const int weekday = QuandraIsoWeekday(b.dayNumber);
  std::string out;
  for (const auto& t : tokens_) {
    switch (t.Code) {
      case Code::YYYY:
      case Code::YEAR: out += PadTo(b.year, 4); break;
      case Code::YY: out += TwoDigits(static_cast<int>(b.year % 100)); break;
      // Example: month 8 gives (7 / 3) + 1 = 3.
      case Code::Q: out += std::to_string((b.month - 1) / 3 + 1); break;
      case Code::MONTH: out += kLongMonths[b.month - 1]; break;
      case Code::MON: out += kShortMonths[b.month - 1]; break;
      case Code::MM: out += TwoDigits(b.month); break;
      case Code::M: out += std::to_string(b.month); break;
      case Code::RM: out += kRoman[b.month - 1]; break;
      case Code::DDD:
        // The day of the year as the distance from 1 January plus one: 1 February gives 32. It is
        // written without padding.
        out += std::to_string(b.dayNumber - QuandraEncodeDayNumber(b.year, 1, 1) + 1);
        break;
      case Code::DD: out += TwoDigits(b.day); break;
      case Code::DAY: out += kLongDays[weekday - 1]; break;
      case Code::DY: out += kShortDays[weekday - 1]; break;
      case Code::DW: out += std::to_string(weekday); break;
      case Code::D: out += std::to_string(b.day); break;
      case Code::HH12:
      case Code::HH: out += TwoDigits(hour12); break;
      case Code::HH24: out += TwoDigits(b.hour); break;
      case Code::H12:
      case Code::H: out += std::to_string(hour12); break;
      case Code::H24: out += std::to_string(b.hour); break;
      case Code::NN: out += TwoDigits(b.minute); break;
      case Code::N: out += std::to_string(b.minute); break;
      case Code::SS: out += TwoDigits(b.second); break;
      case Code::S: out += std::to_string(b.second); break;
      case Code::ZZZ: out += PadTo(b.msec, 3); break;
      case Code::Z: out += std::to_string(b.msec); break;
      // Hours 12 to 23 read as PM.
      case Code::AMPM: out += b.hour > 11 ? "PM" : "AM"; break;
      case Code::Literal: out += t.Text; break;
    }
  }
  return out;
}

// Fields are read in token order, and a later token for the same field overwrites an earlier one.
// A literal skips as many code points as it has without comparing them, so "DD.MM.YYYY" reads
// "07/03/2024" as 7 March 2024.
TQuandraDayTime TDateFormater::ParseDayTime(std::string_view text) const {
  Reader in(text);
  int year = 0, month = 0, day = 0, quarter = 0, dayOfYear = 0;
  int hour = 0, minute = 0, second = 0, msec = 0;
  bool anyDateToken = false, yearGiven = false, monthGiven = false, dayGiven = false;
  enum { kNoMeridiem, kAM, kPM } meridiem = kNoMeridiem;

  for (const auto& t : tokens_) {
    if (t.Code != Code::Literal && IsDateToken(t.Code)) anyDateToken = true;
    switch (t.Code) {
      case Code::YYYY:
      case Code::YEAR: year = in.FixedNumber(4); yearGiven = true; break;
      case Code::YY: {
        const int n = in.FixedNumber(2);
        // Two-digit years 00 to 29 fall in the 2000s and 30 to 99 in the 1900s: "29" gives 2029
        // and "30" gives 1930.
        year = n < 30 ? 2000 + n : 1900 + n;
        yearGiven = true;
        break;
      }
      case Code::Q: quarter = in.FixedNumber(1); break;
      case Code::MONTH: month = in.Name(kLongMonths, QuandraMsg::SMonthNameExpected) + 1; monthGiven = true; break;
      case Code::MON: month = in.Name(kShortMonths, QuandraMsg::SMonthNameExpected) + 1; monthGiven = true; break;
      case Code::MM:
      // Both read one or two digits, so "3" and "03" give the same month.
      case Code::M: month = in.UpToDigits(2); monthGiven = true; break;
      case Code::RM: month = in.Name(kRoman, QuandraMsg::SRomanMonthExpected) + 1; monthGiven = true; break;
      case Code::DDD: dayOfYear = in.UpToDigits(3); break;
      case Code::DD:
      case Code::D: day = in.UpToDigits(2); dayGiven = true; break;
      case Code::DAY: in.Name(kLongDays, QuandraMsg::SDayNameExpected); break;
      case Code::DY: in.Name(kShortDays, QuandraMsg::SDayNameExpected); break;
      // The weekday number is read to move past it and is not checked against the date.
      case Code::DW: in.UpToDigits(1); break;
      case Code::HH12:
      case Code::HH24:
      case Code::HH:
      case Code::H12:
      case Code::H24:
      // Every hour token reads the same way; only an AMPM token applies a 12-hour reading.
      case Code::H: hour = in.UpToDigits(2); break;
      case Code::NN:
      case Code::N: minute = in.UpToDigits(2); break;
      case Code::SS:
      case Code::S: second = in.UpToDigits(2); break;
      case Code::ZZZ:
      case Code::Z: msec = in.UpToDigits(3); break;
      case Code::AMPM: {
        // Unlike the other failures, a wrong word here raises the engine's exception through
        // QuandraRaiseFmt rather than EConvertError.
        std::string word(in.Take(2));
        for (auto& ch : word) ch = AsciiUpper(ch);
        if (word == "PM") meridiem = kPM;
        else if (word == "AM") meridiem = kAM;
        else QuandraRaiseFmt(QuandraErr::DateFormatAmPmExpected, QuandraMsg::SAmPmExpected, {word});
        break;
      }
      case Code::Literal: in.Take(static_cast<size_t>(CodePointCount(t.Text))); break;
    }
  }

  // On a 12-hour clock 12 (or 0) is the first hour of the half day; a 24-hour
  // reading above 12 stands as it is.
  if (meridiem != kNoMeridiem && hour <= 12) hour = hour % 12 + (meridiem == kPM ? 12 : 0);
  // After the AM/PM step, 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15, while 15 with PM stays
  // 15.
  if (hour > 23 || minute > 59 || second > 59 || msec > 999) RaiseConvert(QuandraMsg::STimeEncodeError);
  // Example: 13:05:09.250 gives (785 * 60 + 9) * 1000 + 250 = 47109250.
  const int32_t ms = ((hour * 60 + minute) * 60 + second) * 1000 + msec;

  // Without year, month or day tokens the result is a time on 30 December 1899.
  if (!anyDateToken) return {kQuandraDayOf18991230, ms};

  // A field the format does not ask for starts its period: the first month of
  // the quarter, or of the year, and the first day of the month.
  if (!yearGiven || year < 1 || year > 9999) RaiseConvert(QuandraMsg::SDateEncodeError);
  // The day of the year counts only when neither a month nor a day was read. Example: year 2024
  // with day 60 gives 29 February, since 2024 is a leap year.
  if (!monthGiven && !dayGiven && dayOfYear != 0) {
    const int daysInYear = QuandraIsLeapYear(year) ? 366 : 365;
    if (dayOfYear > daysInYear) RaiseConvert(QuandraMsg::SDateEncodeError);
    return {static_cast<int32_t>(QuandraEncodeDayNumber(year, 1, 1) + dayOfYear - 1), ms};
  }
  // Quarter 3 starts at month 7 (3 * 3 - 2).
  if (!monthGiven) {
    if (quarter != 0) {
      if (quarter > 4) RaiseConvert(QuandraMsg::SDateEncodeError);
      month = quarter * 3 - 2;
    } else {
      month = 1;
    }
  }
  if (!dayGiven) day = 1;
  // A month read from digits can be 0 or 13, and the day is checked against the month's length, so
  // 31 April raises.
  if (month < 1 || month > 12 || day < 1 || day > QuandraDaysInMonth(year, month))
    RaiseConvert(QuandraMsg::SDateEncodeError);
  return {static_cast<int32_t>(QuandraEncodeDayNumber(year, month, day)), ms};
}

double TDateFormater::ParseDateTime(std::string_view text) const {
  return QuandraDayTimeToDateTime(ParseDayTime(text));
}

// The bounds come from the first and last day numbers relative to 30 December 1899. The lower test
// is kLow - 1 because a negative number's whole part rounds towards zero: a value between kLow - 1
// and kLow still lands on the first day.
TQuandraDayTime QuandraDateTimeToDayTime(double dateTime) {
  constexpr double kLow = double(kFirstDay - kQuandraDayOf18991230);       // 1 January of year 1
  constexpr double kHigh = double(kLastDay - kQuandraDayOf18991230 + 1);   // after 31 December 9999
  if (!std::isfinite(dateTime) || dateTime <= kLow - 1 || dateTime >= kHigh)
    RaiseConvert(QuandraMsg::SDateTimeOutOfRange);
  // The whole part counts days towards 0; the fraction is the time of day on
  // either side of 30 December 1899.
  const int64_t total = std::llround(std::fabs(dateTime) * kQuandraMSecsPerDay);
  const int64_t days = total / kQuandraMSecsPerDay;
  TQuandraDayTime v;
  v.Day = static_cast<int32_t>(kQuandraDayOf18991230 + (dateTime < 0 ? -days : days));
  v.MSec = static_cast<int32_t>(total % kQuandraMSecsPerDay);
  if (v.Day < kFirstDay || v.Day > kLastDay) RaiseConvert(QuandraMsg::SDateTimeOutOfRange);
  return v;
}

// The inverse of QuandraDateTimeToDayTime: on negative days the time is subtracted, so 29 December
// 1899 06:00 gives -1 - 0.25 = -1.25 again.
double QuandraDayTimeToDateTime(TQuandraDayTime value) {
  const double days = value.Day == kQuandraNoDate ? 0.0 : double(value.Day - kQuandraDayOf18991230);
  const double time = value.MSec == kQuandraNoTime ? 0.0 : double(value.MSec) / kQuandraMSecsPerDay;
  return days < 0 ? days - time : days + time;
}

// Each helper converts and then calls BreakUp, so numbers outside the years 1 to 9999 raise
// classlib::EConvertError.
int32_t QuandraYearOf(double dateTime) {
  return static_cast<int32_t>(BreakUp(QuandraDateTimeToDayTime(dateTime)).year);
}
int32_t QuandraMonthOf(double dateTime) { return BreakUp(QuandraDateTimeToDayTime(dateTime)).month; }
int32_t QuandraDayOfTheYear(double dateTime) {
  const Broken b = BreakUp(QuandraDateTimeToDayTime(dateTime));
  // Computed the same way as the DDD token.
  return static_cast<int32_t>(b.dayNumber - QuandraEncodeDayNumber(b.year, 1, 1) + 1);
}
int32_t QuandraDayOfTheWeek(double dateTime) {
  return QuandraIsoWeekday(QuandraDateTimeToDayTime(dateTime).Day);
}
// Shifts the Monday-first numbering to a Sunday-first one: Sunday 7 gives 1, Monday 1 gives 2 and
// Saturday 6 gives 7.
int32_t QuandraDayOfWeek(double dateTime) { return QuandraDayOfTheWeek(dateTime) % 7 + 1; }
int32_t QuandraHourOf(double dateTime) { return BreakUp(QuandraDateTimeToDayTime(dateTime)).hour; }
