/*
 * Implements calendar arithmetic, formatting and parsing for TDateTime. Dates move through a day
 * number counted from 1 January of year 1, built by DayNumber and split by SplitDayNumber.
 * DateTimeToTimeStamp turns a double into that day number plus milliseconds of the day, and
 * decoding, formatting and day-of-week all go through it. DateTimeFormatter decodes the value
 * once, then walks a format string token by token into a buffer that Take hands back, recursing
 * for specifiers that stand for the settings' own formats. Scanner reads date and time text left
 * to right with one shared position, and each TryStrTo function succeeds only when the scan ends
 * exactly at the end of the text.
 */
#include "classlib/DateTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace classlib {
namespace {

// Indexed [leap year][month]: the days of the year before that month. Index 0 is unused so month
// numbers index directly; for example [1][3] is 31 + 29 = 60.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};

// Day numbers of 1 January 0001 and 31 December 9999.
constexpr int32_t kFirstDay = 1;
// DayNumber(9999, 12, 31): 9998 * 365 + 2499 - 99 + 24 + 334 + 31 = 3652059.
constexpr int32_t kLastDay = 3652059;

// Whole years before `year` with Gregorian leap days, plus the days before the month, plus the
// day. Month must already be 1..12. For 30 December 1899: 1898 * 365 + 474 - 18 + 4 + 334 + 30 =
// 693594, which is DateDelta.
int64_t DayNumber(int year, int month, int day) {
  int64_t y = year - 1;
  return y * 365 + y / 4 - y / 100 + y / 400 + kDaysBeforeMonth[IsLeapYear(year)][month] + day;
}

// Peels off 400-year cycles (146097 days), centuries (36524), 4-year cycles (1461) and single
// years (365). The clamp of i from 4 to 3 covers the extra leap day ending a longer cycle: t =
// 146096 gives 4, and clamping leaves 36524 days, the last day of the fourth century. Out-of-range
// day numbers give 0/0/0.
void SplitDayNumber(int32_t dayNumber, int& year, int& month, int& day) {
  if (dayNumber < kFirstDay || dayNumber > kLastDay) {
    year = month = day = 0;
    return;
  }
  int32_t t = dayNumber - 1;
  int y = 1 + 400 * (t / 146097);
  t %= 146097;
  int i = t / 36524;
  if (i == 4) i = 3;
  y += 100 * i;
  t -= i * 36524;
  y += 4 * (t / 1461);
  t %= 1461;
  i = t / 365;
  if (i == 4) i = 3;
  y += i;
  t -= i * 365;
  const int* before = kDaysBeforeMonth[IsLeapYear(y)];
  // Searches back from December for the last month starting at or before t. before[1] is 0, so the
  // loop stops at January at the latest.
  int m = 12;
  while (before[m] > t) --m;
  year = y;
  month = m;
  day = t - before[m] + 1;
}

// Pads with leading zeros up to `digits` and never cuts: Number(7, 2) is "07", Number(123, 2)
// stays "123".
std::string Number(int value, int digits) {
  std::string s = IntToStr(value);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  return s;
}

// ASCII letters only are folded. An empty word never matches, so an empty AM or PM string in the
// settings is never read as a marker. pos must not exceed s.size(), because the length test is
// unsigned.
bool StartsWithNoCase(std::string_view s, size_t pos, std::string_view word) {
  if (word.empty() || s.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char a = s[pos + i], b = word[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

class DateTimeFormatter {
 public:
  // The value is decoded once here, and an out-of-range value raises ERangeError from
  // DateTimeToTimeStamp. Day 1 (1 January of year 1, a Monday) gives 1 % 7 + 1 = 2, matching 1 =
  // Sunday. The double modulo keeps negative day numbers in 1..7.
  DateTimeFormatter(TDateTime value, const TFormatSettings& fs) : fs_(fs) {
    TTimeStamp ts = DateTimeToTimeStamp(value);
    SplitDayNumber(ts.Date, year_, month_, day_);
    dayOfWeek_ = ((ts.Date % 7) + 7) % 7 + 1;
    hour_ = ts.Time / 3600000;
    min_ = ts.Time / 60000 % 60;
    sec_ = ts.Time / 1000 % 60;
    msec_ = ts.Time % 1000;
  }

  // level stops the nesting. Formats named by c, t, tt, ddddd and dddddd are expanded only at
  // levels 0 and 1, so a setting that names itself cannot recurse forever. lastToken keeps the
  // last letter only, so in "hh:mm" the colon leaves 'H' in place and mm becomes minutes.
  void Append(std::string_view format, int level) {
    char lastToken = ' ';
    bool use12Hour = false;
    size_t i = 0;
    while (i < format.size()) {
      const char starter = format[i];
      char token = Upper(starter);
      if (token >= 'A' && token <= 'Z') {
        if (token == 'M' && lastToken == 'H') token = 'N';
        lastToken = token;
      }
      ++i;
      // Consumes the rest of the run of the same character, case-sensitively: "Mm" is two runs of
      // one. Branches that skip it leave the following repeats to be read as new tokens.
      auto count = [&] {
        int n = 1;
        while (i < format.size() && format[i] == starter) {
          ++i;
          ++n;
        }
        return n;
      };
      switch (token) {
        case 'Y':
          // One or two y's give the year modulo 100 in two digits; three or more give four digits.
          if (count() <= 2) out_ += Number(year_ % 100, 2);
          else out_ += Number(year_, 4);
          break;
        case 'M': {
          int n = count();
          if (n <= 2) out_ += Number(month_, n);
          else if (month_ >= 1) out_ += n == 3 ? fs_.ShortMonthNames[month_ - 1] : fs_.LongMonthNames[month_ - 1];
          break;
        }
        case 'D': {
          int n = count();
          if (n <= 2) out_ += Number(day_, n);
          else if (n == 3) out_ += fs_.ShortDayNames[dayOfWeek_ - 1];
          else if (n == 4) out_ += fs_.LongDayNames[dayOfWeek_ - 1];
          else if (level < 2) Append(n == 5 ? fs_.ShortDateFormat : fs_.LongDateFormat, level + 1);
          break;
        }
        case 'H': {
          int n = count();
          // Decided separately for each hour specifier from the text after it. On the 12-hour
          // clock, 0 shows as 12 and 13..23 as 1..11; hour 15 with "h:nn am/pm" prints "3".
          use12Hour = Uses12Hour(format.substr(i));
          int h = hour_;
          if (use12Hour) {
            if (h == 0) h = 12;
            else if (h > 12) h -= 12;
          }
          // Runs longer than the widest field are capped: three or more h's still pad to two
          // digits, and z's cap at three.
          out_ += Number(h, n > 2 ? 2 : n);
          break;
        }
        case 'N': {
          int n = count();
          out_ += Number(min_, n > 2 ? 2 : n);
          break;
        }
        case 'S': {
          int n = count();
          out_ += Number(sec_, n > 2 ? 2 : n);
          break;
        }
        case 'Z': {
          int n = count();
          out_ += Number(msec_, n > 3 ? 3 : n);
          break;
        }
        case 'T': {
          int n = count();
          if (level < 2) Append(n == 1 ? fs_.ShortTimeFormat : fs_.LongTimeFormat, level + 1);
          break;
        }
        // Milliseconds are ignored in the midnight test, so 00:00:00.500 prints the date alone.
        case 'C':
          count();
          if (level < 2) {
            Append(fs_.ShortDateFormat, level + 1);
            if (hour_ != 0 || min_ != 0 || sec_ != 0) {
              out_ += ' ';
              Append(fs_.LongTimeFormat, level + 1);
            }
          }
          break;
        // p points at the 'a' already passed. am/pm and a/p copy the marker's own case from the
        // format: at hour 14, "am/pm" takes the two characters from p + 3, giving "pm". ampm uses
        // the settings' strings instead. i is moved past the whole marker, since count() is not
        // used here.
        case 'A': {
          const size_t p = i - 1;
          if (StartsWithNoCase(format, p, "AM/PM")) {
            out_ += format.substr(hour_ >= 12 ? p + 3 : p, 2);
            i = p + 5;
          } else if (StartsWithNoCase(format, p, "A/P")) {
            out_ += format.substr(hour_ >= 12 ? p + 2 : p, 1);
            i = p + 3;
          } else if (StartsWithNoCase(format, p, "AMPM")) {
            out_ += hour_ < 12 ? fs_.TimeAMString : fs_.TimePMString;
            i = p + 4;
          } else {
            out_ += starter;
          }
          break;
        }
        // A NUL separator in the settings drops the character from the output.
        case '/':
          if (fs_.DateSeparator != '\0') out_ += fs_.DateSeparator;
          break;
        case ':':
          if (fs_.TimeSeparator != '\0') out_ += fs_.TimeSeparator;
          break;
        case '\'':
        // Quoted text is copied without its quotes; an unclosed quote runs to the end of the
        // format.
        case '"': {
          size_t close = format.find(starter, i);
          if (close == std::string_view::npos) close = format.size();
          out_.append(format.substr(i, close - i));
          i = close < format.size() ? close + 1 : close;
          break;
        }
        // Any other character, including an unknown letter, is copied one at a time, since no run
        // is consumed here.
        default:
          out_ += starter;
          break;
      }
    }
  }

  // Moves the buffer out, so a second call returns whatever the moved-from string holds.
  std::string Take() { return std::move(out_); }

 private:
  // An hour is shown on the 12-hour clock when an AM/PM specifier follows
  // before the next hour specifier (quoted text does not count).
  static bool Uses12Hour(std::string_view rest) {
    char quote = 0;
    for (size_t p = 0; p < rest.size(); ++p) {
      char c = rest[p];
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      // Given "hh hh am/pm", the first run sees " hh am/pm", meets 'h' first and stays 24-hour;
      // only the second run is shown on the 12-hour clock.
      if (c == '\'' || c == '"') quote = c;
      else if (c == 'h' || c == 'H') return false;
      else if (c == 'a' || c == 'A')
        return StartsWithNoCase(rest, p, "AM/PM") || StartsWithNoCase(rest, p, "A/P") ||
               StartsWithNoCase(rest, p, "AMPM");
    }
    return false;
  }

  // The formatter only refers to the settings, so they must outlive it. Scanner holds its text and
  // settings the same way.
  const TFormatSettings& fs_;
  std::string out_;
  int year_ = 0, month_ = 0, day_ = 0, dayOfWeek_ = 1;
  int hour_ = 0, min_ = 0, sec_ = 0, msec_ = 0;
};

// Scanner over a date or time text.
class Scanner {
 public:
  Scanner(std::string_view s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

  bool AtEnd() const { return pos_ >= s_.size(); }
  void Blanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  // Up to four digits after blanks; `digits` is how many were read.
  bool Number(int& value, int& digits) {
    Blanks();
    size_t start = pos_;
    value = 0;
    while (pos_ < s_.size() && pos_ - start < 4 && s_[pos_] >= '0' && s_[pos_] <= '9')
      value = value * 10 + (s_[pos_++] - '0');
    digits = static_cast<int>(pos_ - start);
    return digits > 0;
  }
  bool Char(char c) {
    Blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    Blanks();
    if (StartsWithNoCase(s_, pos_, w)) {
      pos_ += w.size();
      return true;
    }
    return false;
  }
  // Digits of a fraction of a second, read as milliseconds (at most three).
  bool Fraction(int& msec) {
    size_t start = pos_;
    msec = 0;
    while (pos_ < s_.size() && pos_ - start < 3 && s_[pos_] >= '0' && s_[pos_] <= '9')
      msec = msec * 10 + (s_[pos_++] - '0');
    size_t n = pos_ - start;
    if (n == 0) return false;
    for (size_t k = n; k < 3; ++k) msec *= 10;
    return true;
  }
  size_t pos() const { return pos_; }

  bool ScanDate(TDateTime& date) {
    // The order is taken from the first D, M or Y letter in the short date format; with none of
    // these, it stays month, day, year.
    enum { MDY, DMY, YMD } order = MDY;
    for (char c : fs_.ShortDateFormat) {
      char u = Upper(c);
      if (u == 'D') { order = DMY; break; }
      if (u == 'M') { order = MDY; break; }
      if (u == 'Y') { order = YMD; break; }
    }
    int n1, n2, n3, l1, l2, l3;
    if (!(Number(n1, l1) && Char(fs_.DateSeparator) && Number(n2, l2))) return false;
    int y, m, d;
    if (Char(fs_.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      int yearLen;
      switch (order) {
        case MDY: y = n3; yearLen = l3; m = n1; d = n2; break;
        case DMY: y = n3; yearLen = l3; m = n2; d = n1; break;
        default: y = n1; yearLen = l1; m = n2; d = n3; break;
      }
      // Two-digit years are placed relative to the current year minus the window. With current
      // year 1990 and window 50, base is 1940: "45" gives 1945, while "30" gives 1930, which is
      // below the base, so it becomes 2030. With window 0, only the current century is added.
      if (yearLen <= 2) {
        int current, cm, cd;
        DecodeDate(classlib::Date(), current, cm, cd);
        int base = current - fs_.TwoDigitYearCenturyWindow;
        y += base / 100 * 100;
        if (fs_.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
      }
    } else {
      // Two numbers take the current year. A year-first order is read as month then day here.
      int cm, cd;
      DecodeDate(classlib::Date(), y, cm, cd);
      if (order == DMY) { d = n1; m = n2; }
      else { m = n1; d = n2; }
    }
    // A trailing date separator is allowed, as are blanks after it.
    Char(fs_.DateSeparator);
    Blanks();
    return TryEncodeDate(y, m, d, date);
  }

  bool ScanTime(TDateTime& time) {
    // The marker may come before the hour or after the time. The settings' strings are tried
    // first, then literal "AM" and "PM".
    int baseHour = -1;
    if (Word(fs_.TimeAMString) || Word("AM")) baseHour = 0;
    else if (Word(fs_.TimePMString) || Word("PM")) baseHour = 12;
    int hour, min = 0, sec = 0, msec = 0, digits;
    if (!Number(hour, digits)) return false;
    if (Char(fs_.TimeSeparator)) {
      if (!Number(min, digits)) return false;
      if (Char(fs_.TimeSeparator)) {
        if (!Number(sec, digits)) return false;
        // The decimal separator must follow the seconds directly, with no blanks in between.
        if (pos_ < s_.size() && s_[pos_] == fs_.DecimalSeparator) {
          ++pos_;
          if (!Fraction(msec)) return false;
        }
      }
    }
    if (baseHour < 0) {
      if (Word(fs_.TimeAMString) || Word("AM")) baseHour = 0;
      else if (Word(fs_.TimePMString) || Word("PM")) baseHour = 12;
    }
    if (baseHour >= 0) {
      // With a marker the hour must be 1..12: 12 AM gives 0, 12 PM gives 12, and 3 PM gives 15.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    Blanks();
    return TryEncodeTime(hour, min, sec, msec, time);
  }

 private:
  std::string_view s_;
  const TFormatSettings& fs_;
  size_t pos_ = 0;
};

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
  // December is handled apart because the table has no entry for a month 13. For February of a
  // leap year, 60 - 31 gives 29.
  if (month < 1 || month > 12) return 0;
  if (month == 12) return 31;
  const int* before = kDaysBeforeMonth[IsLeapYear(year)];
  return before[month + 1] - before[month];
}

// DayNumber(1900, 1, 1) is 693596, so 1 January 1900 encodes as 2.
bool TryEncodeDate(int year, int month, int day, TDateTime& date) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  date = static_cast<TDateTime>(DayNumber(year, month, day) - DateDelta);
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime d;
  if (!TryEncodeDate(year, month, day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || hour >= 24 || min < 0 || min >= 60 || sec < 0 || sec >= 60 || msec < 0 || msec >= 1000)
    return false;
  // 06:00 gives 21600000 / 86400000 = 0.25. The largest count, 86399999, still fits in int.
  time = static_cast<TDateTime>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime t;
  if (!TryEncodeTime(hour, min, sec, msec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

void DecodeDate(TDateTime date, int& year, int& month, int& day) {
  // Values outside this window, and NaN, which fails both comparisons, decode as zeros without
  // reaching DateTimeToTimeStamp and its ERangeError. Inside the window, SplitDayNumber zeroes the
  // years outside 1..9999.
  if (!(date > -700000.0 && date < 3000000.0)) {
    year = month = day = 0;
    return;
  }
  SplitDayNumber(DateTimeToTimeStamp(date).Date, year, month, day);
}

void DecodeTime(TDateTime time, int& hour, int& min, int& sec, int& msec) {
  int32_t ms;
  // Very large finite values take the fraction directly instead of going through a timestamp,
  // which could raise ERangeError. The modulo turns a fraction that rounds up to a whole day into
  // midnight. Non-finite values give midnight.
  if (time > -1e9 && time < 1e9) {
    ms = DateTimeToTimeStamp(time).Time;
  } else if (std::isfinite(time)) {
    double whole;
    ms = static_cast<int32_t>(std::round(std::fabs(std::modf(time, &whole)) * MSecsPerDay)) % MSecsPerDay;
  } else {
    ms = 0;
  }
  hour = ms / 3600000;
  min = ms / 60000 % 60;
  sec = ms / 1000 % 60;
  msec = ms % 1000;
}

// Date -1 with time 0.25 gives -1.25: the fraction counts forward from midnight even below zero.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) {
  double t = std::fabs(time);
  return date < 0 ? date - t : date + t;
}

TTimeStamp DateTimeToTimeStamp(TDateTime value) {
  // Whole milliseconds; beyond about 2^31 days no 32-bit day number fits anyway.
  if (!std::isfinite(value) || std::fabs(value) > 2.5e9) throw ERangeError();
  // Rounding to the millisecond comes before the split, so 0.9999999999 becomes day 1 at 00:00
  // rather than a time of 86400000. For -1.25, ms is -108000000, days is -1, Date is 693593 and
  // Time is 21600000.
  const int64_t ms = std::llround(value * MSecsPerDay);
  const int64_t days = ms / MSecsPerDay;  // toward zero: the negative convention
  const int64_t date = days + DateDelta;
  // Checked again because 2.5e9 days plus DateDelta still exceeds INT32_MAX.
  if (date < INT32_MIN || date > INT32_MAX) throw ERangeError();
  TTimeStamp ts;
  ts.Date = static_cast<int32_t>(date);
  ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % MSecsPerDay);
  return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp) {
  // Widened to 64 bits so INT32_MIN minus DateDelta cannot overflow. Date 693593 with Time
  // 21600000 gives -1.25.
  double days = static_cast<double>(static_cast<int64_t>(stamp.Date) - DateDelta);
  return ComposeDateTime(days, static_cast<double>(stamp.Time) / MSecsPerDay);
}

int DayOfWeek(TDateTime value) {
  int32_t d = DateTimeToTimeStamp(value).Date;
  return ((d % 7) + 7) % 7 + 1;
}

TDateTime Now() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  // The millisecond count is negative for clock times before the epoch, hence the guard below. A
  // leap second of 60 is clamped to 59 so EncodeTime accepts it.
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&secs, &local);
  TDateTime d = EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  int sec = local.tm_sec > 59 ? 59 : local.tm_sec;
  return ComposeDateTime(d, EncodeTime(local.tm_hour, local.tm_min, sec, ms < 0 ? 0 : ms));
}

TDateTime Date() { return std::trunc(Now()); }

TDateTime Time() {
  double whole;
  return std::modf(Now(), &whole);
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
  DateTimeFormatter f(value, fs);
  // An empty format means "c": the short date, then the long time unless it is midnight.
  f.Append(format.empty() ? std::string_view("c") : format, 0);
  return f.Take();
}

std::string DateToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.ShortDateFormat, value, fs);
}

std::string TimeToStr(TDateTime value, const TFormatSettings& fs) {
  return FormatDateTime(fs.LongTimeFormat, value, fs);
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& fs) { return FormatDateTime("c", value, fs); }

bool TryStrToDate(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime d;
  if (!sc.ScanDate(d) || !sc.AtEnd()) return false;
  value = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime t;
  if (!sc.ScanTime(t) || !sc.AtEnd()) return false;
  value = t;
  return true;
}

bool TryStrToDateTime(std::string_view s, TDateTime& value, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime d, t = 0;
  // A date followed by nothing or by a time; otherwise the whole text is retried as a time alone
  // with a fresh scanner. A date alone gets time 0.
  if (sc.ScanDate(d) && (sc.AtEnd() || (sc.ScanTime(t) && sc.AtEnd()))) {
    value = ComposeDateTime(d, t);
    return true;
  }
  return TryStrToTime(s, value, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDate(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return v;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToTime(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
  return v;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs))
    throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return v;
}

}  // namespace classlib
