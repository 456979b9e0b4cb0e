/*
 * Checks TDateFormater, which splits a format string into tokens, formats day-time values with
 * them and parses text back, along with the engine's day-number calendar routines. Values are
 * TQuandraDayTime pairs of a day number, with 1 January of year 1 as day 1, and the milliseconds
 * since midnight; the At helper builds them. Formatting and parsing also accept the class
 * library's double date-time, where 0 is 30 December 1899 and the fraction is the time of day. The
 * last test compares the calendar and the date tokens with Python's date ordinals, and skips
 * itself when python3 cannot run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/common/QuandraDateFormat.h"
#include "engine/common/QuandraException.h"

namespace {

using Code = TDateFormatTokenCode;

// Milliseconds are built from the hour, minute, second and z: for 13:05:09 and 45 this is ((13 ×
// 60 + 5) × 60 + 9) × 1000 + 45 = 47109045.
TQuandraDayTime At(int year, int month, int day, int h = 0, int n = 0, int s = 0, int z = 0) {
  return {static_cast<int32_t>(QuandraEncodeDayNumber(year, month, day)), ((h * 60 + n) * 60 + s) * 1000 + z};
}

// "" when f succeeds; otherwise the kind of error and its message.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQuandraException& e) {
    // Engine errors carry the native code and the full message, while convert errors carry only
    // the message, so each expected string also shows which kind was raised.
    return "engine " + std::to_string(e.NativeError()) + ": " + e.Message();
  } catch (const classlib::EConvertError& e) {
    return "convert: " + e.Message();
  }
  return "";
}

// Single or double quotes make a literal, and the other quote kind inside it is kept. Two single
// quotes give an empty literal, and an unclosed quote runs to the end of the format.
TEST(DateFormater, Tokenising) {
  using T = TDateFormatToken;
  struct Case { const char* format; std::vector<T> tokens; };
  // Tokens match regardless of case and keep their source text. The longest token wins, so "DDDD"
  // splits into DDD and D, and "YYYYY" into YYYY and a literal Y; a multi-byte character stays one
  // literal.
  const Case cases[] = {
      {"DD.MM.YYYY", {{Code::DD, "DD"}, {Code::Literal, "."}, {Code::MM, "MM"}, {Code::Literal, "."},
                      {Code::YYYY, "YYYY"}}},
      {"MONTH", {{Code::MONTH, "MONTH"}}},
      {"YYYY\"Y\"", {{Code::YYYY, "YYYY"}, {Code::Literal, "Y"}}},
      {"'Day' dd", {{Code::Literal, "Day"}, {Code::Literal, " "}, {Code::DD, "dd"}}},
      {"hh24:Nn ampm", {{Code::HH24, "hh24"}, {Code::Literal, ":"}, {Code::NN, "Nn"}, {Code::Literal, " "},
                        {Code::AMPM, "ampm"}}},
      {"DDDD", {{Code::DDD, "DDD"}, {Code::D, "D"}}},
      {"YYYYY", {{Code::YYYY, "YYYY"}, {Code::Literal, "Y"}}},
      {"''D", {{Code::Literal, ""}, {Code::D, "D"}}},
      {"'a\"b'", {{Code::Literal, "a\"b"}}},
      {"D \"x", {{Code::D, "D"}, {Code::Literal, " "}, {Code::Literal, "x"}}},  // unclosed quote
      {"\xC2\xB0" "DY", {{Code::Literal, "\xC2\xB0"}, {Code::DY, "DY"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.format).Tokens(), c.tokens) << c.format;

  // GetResultLength adds up the widest output of each token: 2 + 1 + 9 + 1 + 4 = 17, so MONTH
  // reserves 9 characters.
  EXPECT_EQ(TDateFormater("DD MONTH YYYY").GetResultLength(), 17);
  // Each literal space counts 1, beside DAY 12, DY 3, DW 1, Q 1, RM 4 and DDD 3.
  EXPECT_EQ(TDateFormater("DAY DY DW Q RM DDD").GetResultLength(), 12 + 1 + 3 + 1 + 2 + 1 + 1 + 1 + 4 + 1 + 3);
  // Lengths count characters, so the quoted two-byte literal at the end adds 1.
  EXPECT_EQ(TDateFormater("HH24:NN:SS.ZZZ AMPM \"\xC2\xB0\"").GetResultLength(), 2 + 1 + 2 + 1 + 2 + 1 + 3 + 1 + 2 + 1 + 1);
}

TEST(DateFormater, FormatsEveryToken) {
  // Being a Sunday, this date shows that DW counts Sunday as 7.
  const TQuandraDayTime sunday = At(2005, 8, 7, 13, 5, 9, 45);
  struct Case { const char* format; TQuandraDayTime value; const char* text; };
  // HH12 runs from 00 to 11, so noon prints as 00 PM and 00:30 as 00:30 AM. Z drops leading zeros
  // while ZZZ pads to three digits, year 1 pads to 0001, and 31 December 9999 is day 365 of its
  // year.
  const Case cases[] = {
      {"YYYY-MM-DD YEAR YY", sunday, "2005-08-07 2005 05"},
      {"Q MONTH MON M/D RM", sunday, "3 August Aug 8/7 VIII"},
      {"DDD DAY DY DW", sunday, "219 Sunday Sun 7"},
      {"HH12 HH HH24 H12 H H24", sunday, "01 01 13 1 1 13"},
      {"NN N SS S ZZZ Z AMPM", sunday, "05 5 09 9 045 45 PM"},
      {"HH12:NN AMPM", At(2005, 8, 7, 12, 0), "00:00 PM"},
      {"HH12:NN AMPM", At(2005, 8, 7, 0, 30), "00:30 AM"},
      {"YYYY MON DD 'Dd'", At(1, 1, 1), "0001 Jan 01 Dd"},
      {"DD.MM.YYYY DAY DDD", At(9999, 12, 31), "31.12.9999 Friday 365"},
      {"RM RM", At(2004, 12, 31), "XII XII"},
      {"D.M.YY", At(1930, 4, 9), "9.4.30"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.format).FormatDateTime(c.value), c.text) << c.format;

  // The class library's date-time number and the stored markers.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD HH24:NN").FormatDateTime(38571.25), "2005-08-07 06:00");
  // For a negative value the whole part picks the day and the fraction still counts forward from
  // its midnight, so -1.25 is 29 December at 06:00, not 18:00.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD HH24:NN").FormatDateTime(-1.25), "1899-12-29 06:00");
  // The no-date and no-time markers format as 30 December 1899 at midnight.
  EXPECT_EQ(TDateFormater("YYYY-MM-DD HH24:NN").FormatDateTime(TQuandraDayTime{kQuandraNoDate, kQuandraNoTime}),
            "1899-12-30 00:00");
  // -693594 is one day before 1 January of year 1, which CalendarRoutines places at -693593.
  // 2958466 is one day past 31 December 9999, since 3652059 - 693594 = 2958465. The huge value and
  // NaN have no date at all.
  for (double bad : {-693594.0, 2958466.0, 1e300, std::nan("")})
    EXPECT_NE(ErrorOf([&] { TDateFormater("YYYY").FormatDateTime(bad); }), "") << bad;
  // Day 0 lies before day 1, and a time equal to a full day's milliseconds falls outside the day,
  // so both raise.
  EXPECT_NE(ErrorOf([] { TDateFormater("YYYY").FormatDateTime(TQuandraDayTime{0, 0}); }), "");
  EXPECT_NE(ErrorOf([] { TDateFormater("YYYY").FormatDateTime(TQuandraDayTime{1, kQuandraMSecsPerDay}); }), "");
}

TEST(DateFormater, Parses) {
  struct Case { const char* format; const char* text; TQuandraDayTime value; };
  // Two-digit years pivot, so 29 becomes 2029 and 30 becomes 1930. Day and month accept one digit,
  // RM accepts any case, Q sets the first month of its quarter, and a format without a date gives
  // the day of 30 December 1899. With AMPM, 12 AM is 00, 00 PM and 12 PM are 12, and an hour above
  // 12 stays as read. Text after the last token is ignored.
  const Case cases[] = {
      {"DD.MM.YYYY", "24.12.2005", At(2005, 12, 24)},
      {"DD.MM.YYYY", "5.1.2005", At(2005, 1, 5)},
      {"DD.MM.YY", "01.02.29", At(2029, 2, 1)},
      {"DD.MM.YY", "01.02.30", At(1930, 2, 1)},
      {"RM/YYYY", "VIII/2005", At(2005, 8, 1)},
      {"RM/YYYY", "iv/2005", At(2005, 4, 1)},
      {"RM/YYYY", "IX/2005", At(2005, 9, 1)},
      {"RM/YYYY", "XII/2005", At(2005, 12, 1)},
      {"DD MONTH YYYY", "07 september 2005", At(2005, 9, 7)},
      {"DY, DD-MON-YYYY", "Wed, 05-Jan-2005", At(2005, 1, 5)},
      {"DAY DW D.M.YYYY", "Wednesday 3 5.1.2005", At(2005, 1, 5)},
      {"YYYY\"Q\"Q", "2005Q3", At(2005, 7, 1)},
      {"YYYY", "2005", At(2005, 1, 1)},
      {"YYYY DDD", "2004 366", At(2004, 12, 31)},
      {"YEAR-MM-DD\"T\"HH24:NN:SS.ZZZ", "2005-08-07T23:59:58.999", At(2005, 8, 7, 23, 59, 58, 999)},
      {"HH24:NN", "13:45", {kQuandraDayOf18991230, (13 * 60 + 45) * 60000}},
      {"DD.MM.YYYY HH12:NN AMPM", "07.08.2005 12:30 AM", At(2005, 8, 7, 0, 30)},
      {"DD.MM.YYYY HH12:NN AMPM", "07.08.2005 12:30 PM", At(2005, 8, 7, 12, 30)},
      {"DD.MM.YYYY HH12:NN AMPM", "07.08.2005 00:30 pm", At(2005, 8, 7, 12, 30)},
      {"DD.MM.YYYY HH12:NN AMPM", "07.08.2005 1:05 pm", At(2005, 8, 7, 13, 5)},
      {"DD.MM.YYYY HH12:NN AMPM", "07.08.2005 11:59 AM", At(2005, 8, 7, 11, 59)},
      {"AMPM H:N", "PM 7:5", {kQuandraDayOf18991230, (19 * 60 + 5) * 60000}},
      {"HH24:NN AMPM", "14:30 PM", {kQuandraDayOf18991230, (14 * 60 + 30) * 60000}},
      {"D.M.YYYY", "1.1.0001", At(1, 1, 1)},
      {"D.M.YYYY", "31.12.9999 and more", At(9999, 12, 31)},
      {"D.M.YYYY", "29.2.2000", At(2000, 2, 29)},
      {"DD\xC2\xB0MM.YYYY", "24\xC2\xB0" "12.2005", At(2005, 12, 24)},  // a literal counts characters
      {"DD/MM/YYYY", "24.12.2005", At(2005, 12, 24)},  // literals are stepped over, not compared
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " <- " + c.text);
    TQuandraDayTime got{};
    // got keeps its zero value if parsing throws, so a failure shows in both checks.
    EXPECT_EQ(ErrorOf([&] { got = TDateFormater(c.format).ParseDayTime(c.text); }), "");
    EXPECT_EQ(got, c.value);
  }
  // Before 30 December 1899 the fraction still counts forward from midnight.
  EXPECT_DOUBLE_EQ(TDateFormater("D.M.YYYY HH24:NN").ParseDateTime("29.12.1899 06:00"), -1.25);
  EXPECT_DOUBLE_EQ(TDateFormater("D.M.YYYY HH24:NN").ParseDateTime("31.12.1899 18:00"), 1.75);
  EXPECT_DOUBLE_EQ(TDateFormater("HH24:NN").ParseDateTime("18:00"), 0.75);
}

// Text that does not make a date raises; the input is never read past its end
// (the sanitizer build sees every prefix in a block of its exact size).
TEST(DateFormater, RejectsWhatDoesNotParse) {
  struct Case { const char* format; const char* text; const char* error; };
  // A YYYY field with too few or wrong characters is reported as an invalid integer, and
  // impossible dates or times fail to encode. A name that does not match quotes the characters
  // that were read. Only the AMPM token raises an engine error, 30129, with the native code in its
  // message.
  const Case cases[] = {
      {"DD.MM.YYYY", "", "convert: '' is not a valid integer value"},
      {"DD.MM.YYYY", "xx.12.2005", "convert: 'x' is not a valid integer value"},
      {"DD.MM.YYYY", "24.12.20", "convert: '20' is not a valid integer value"},
      {"DD.MM.YYYY", "24.12.2O05", "convert: '2O05' is not a valid integer value"},
      {"DD.MM.YYYY", "00.00.0000", "convert: Invalid argument to date encode"},
      {"DD.MM.YYYY", "31.02.2005", "convert: Invalid argument to date encode"},
      {"DD.MM.YYYY", "29.02.1900", "convert: Invalid argument to date encode"},
      {"DD.MM.YYYY", "01.13.2005", "convert: Invalid argument to date encode"},
      {"DD.MM", "24.12", "convert: Invalid argument to date encode"},
      {"YYYY DDD", "2005 366", "convert: Invalid argument to date encode"},
      {"YYYY\"Q\"Q", "2005Q5", "convert: Invalid argument to date encode"},
      {"DD MONTH YYYY", "24 Decembre 2005", "convert: Month name expected, but 'Decembre ' found"},
      {"DD MON YYYY", "24 De", "convert: Month name expected, but 'De' found"},
      {"DY DD.MM.YYYY", "Xyz 24.12.2005", "convert: Day name expected, but 'Xyz' found"},
      {"RM.YYYY", "XIV.2005", "convert: '.200' is not a valid integer value"},  // XI, then "V" is the dot
      {"RM.YYYY", "M.2005", "convert: Roman month number expected, but 'M.20' found"},
      {"HH24:NN", "24:00", "convert: Invalid argument to time encode"},
      {"HH24:NN", "12:60", "convert: Invalid argument to time encode"},
      {"HH12:NN AMPM", "12:30 XM", "engine 30129: AM/PM word expected, but 'XM' found - Native error: 30129"},
      {"HH12:NN AMPM", "12:30 P", "engine 30129: AM/PM word expected, but 'P' found - Native error: 30129"},
      {"HH12:NN AMPM", "12:30", "engine 30129: AM/PM word expected, but '' found - Native error: 30129"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { TDateFormater(c.format).ParseDayTime(c.text); }), c.error)
        << c.format << " <- " << c.text;

  // One format with every kind of field; it must parse the full text, and then each prefix is
  // tried against it.
  const TDateFormater f("DY, DD MONTH YYYY HH12:NN:SS.ZZZ AMPM 'end'");
  const std::string full = "Sat, 24 December 2005 11:30:00.125 PM end";
  ASSERT_EQ(f.ParseDayTime(full), At(2005, 12, 24, 23, 30, 0, 125));
  for (size_t n = 0; n < full.size(); ++n) {
    // Each prefix is copied into a heap block of exactly n bytes with no terminator, so any read
    // past its end falls outside the allocation.
    std::unique_ptr<char[]> exact(new char[n]);
    std::copy(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n), exact.get());
    const std::string_view prefix(exact.get(), n);
    // Only the trailing literal may be missing; every shorter text raises.
    if (n >= full.size() - 4) {
      // full.size() - 4 keeps everything up to " end", the final four characters.
      EXPECT_EQ(ErrorOf([&] { f.ParseDayTime(prefix); }), "") << n;
    } else {
      EXPECT_NE(ErrorOf([&] { f.ParseDayTime(prefix); }), "") << n;
    }
  }
}

TEST(DateFormater, CalendarRoutines) {
  struct Case { double dt; int year, month, dayOfYear, isoWeekday, sundayFirst, hour; };
  // Each row gives a double date-time with its year, month, day of the year, weekday in two
  // numberings and hour; -1.25 gives hour 6 because the fraction counts forward from midnight.
  const Case cases[] = {
      {0.0, 1899, 12, 364, 6, 7, 0},        // Saturday 30 December 1899
      {-1.25, 1899, 12, 363, 5, 6, 6},      // Friday 29 December 1899, 06:00
      {38571.75, 2005, 8, 219, 7, 1, 18},   // Sunday 7 August 2005
      {38572.5, 2005, 8, 220, 1, 2, 12},    // Monday
      {36585.0, 2000, 2, 60, 2, 3, 0},      // Tuesday 29 February 2000
      {-693593.0, 1, 1, 1, 1, 2, 0},        // Monday 1 January of year 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dt);
    EXPECT_EQ(QuandraYearOf(c.dt), c.year);
    EXPECT_EQ(QuandraMonthOf(c.dt), c.month);
    EXPECT_EQ(QuandraDayOfTheYear(c.dt), c.dayOfYear);
    // QuandraDayOfTheWeek counts Monday 1 to Sunday 7 and QuandraDayOfWeek counts Sunday 1 to
    // Saturday 7, so the Saturday at 0.0 gives 6 and 7.
    EXPECT_EQ(QuandraDayOfTheWeek(c.dt), c.isoWeekday);
    EXPECT_EQ(QuandraDayOfWeek(c.dt), c.sundayFirst);
    EXPECT_EQ(QuandraHourOf(c.dt), c.hour);
  }
  EXPECT_EQ(QuandraDateTimeToDayTime(-1.25), (TQuandraDayTime{kQuandraDayOf18991230 - 1, 6 * 3600000}));
  // 0.9999999999 days is 86399999.99 ms, which rounds to a whole day and carries into the next day
  // at 0.
  EXPECT_EQ(QuandraDateTimeToDayTime(0.9999999999), (TQuandraDayTime{kQuandraDayOf18991230 + 1, 0}));
  // A missing time converts as midnight, and both markers together give 0.0.
  EXPECT_DOUBLE_EQ(QuandraDayTimeToDateTime({kQuandraNoDate, kQuandraNoTime}), 0.0);
  EXPECT_DOUBLE_EQ(QuandraDayTimeToDateTime({kQuandraDayOf18991230 + 2, kQuandraNoTime}), 2.0);
}

// Python's date.toordinal() counts days exactly as the engine does (1 January
// of year 1 is 1), so it checks the calendar and every date token end to end.
TEST(DateFormater, RoundTripsAgainstPythonOrdinals) {
  // Samples every 7919th day from 1 to 3652059, plus the first and last days and the end of
  // February of years chosen around the leap-year rules. For each day it prints the ordinal, year,
  // month, day, ISO weekday, day of the year and English names.
  const char* script =
      "import datetime as d, calendar as c\n"
      "days = set(range(1, 3652060, 7919))\n"
      "for y in (1, 4, 100, 1582, 1600, 1899, 1900, 1999, 2000, 2004, 2100, 9999):\n"
      "  for m, dd in ((1, 1), (2, 28), (3, 1), (12, 31)):\n"
      "    days.add(d.date(y, m, dd).toordinal())\n"
      "  if y % 4 == 0 and (y % 100 or y % 400 == 0): days.add(d.date(y, 2, 29).toordinal())\n"
      "for o in sorted(days):\n"
      "  t = d.date.fromordinal(o)\n"
      "  print(o, t.year, t.month, t.day, t.isoweekday(), t.timetuple().tm_yday, c.day_name[t.weekday()], c.month_name[t.month])\n";
  // The script is wrapped in single quotes on the shell line and contains none itself; stderr is
  // discarded.
  FILE* p = popen(("python3 -c '" + std::string(script) + "' 2>/dev/null").c_str(), "r");
  if (!p) GTEST_SKIP() << "python3 not available";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A failing exit status or empty output also skips, so a missing interpreter is not reported as
  // a failure.
  if (pclose(p) != 0 || out.empty()) GTEST_SKIP() << "python3 not available";

  // Three formatters cover numeric fields, names with a 12-hour clock, and Roman months with
  // unpadded time fields.
  const TDateFormater numeric("YYYY-MM-DD DDD DW");
  const TDateFormater named("DAY, D MONTH YYYY, HH12:NN:SS.ZZZ AMPM");
  const TDateFormater roman("DY RM.DD.YEAR H24.N.S.Z");
  std::istringstream lines(out);
  int32_t ordinal;
  int rows = 0;
  while (lines >> ordinal) {
    int64_t year;
    int month, day, weekday, yday;
    std::string dayName, monthName;
    lines >> year >> month >> day >> weekday >> yday >> dayName >> monthName;
    SCOPED_TRACE(ordinal);
    ++rows;
    EXPECT_EQ(QuandraEncodeDayNumber(year, month, day), ordinal);
    int64_t y;
    int m, dd;
    QuandraDecodeDayNumber(ordinal, y, m, dd);
    EXPECT_EQ(y, year);
    EXPECT_EQ(m, month);
    EXPECT_EQ(dd, day);

    // The time part varies with the ordinal and stays below a day: at most 86399 × 1000 + 999 =
    // 86399999 ms.
    const TQuandraDayTime v{ordinal, (ordinal % 86400) * 1000 + ordinal % 1000};
    char expected[64];
    std::snprintf(expected, sizeof expected, "%04lld-%02d-%02d %d %d", static_cast<long long>(year), month, day,
                  yday, weekday);
    // DDD is the day of the year and DW the ISO weekday, matching Python's tm_yday and isoweekday.
    EXPECT_EQ(numeric.FormatDateTime(v), expected);
    const std::string text = named.FormatDateTime(v);
    EXPECT_EQ(text.substr(0, text.find(',')), dayName);
    EXPECT_NE(text.find(" " + monthName + " "), std::string::npos) << text;
    // Formatting then parsing, and converting to the double scale and back, must each give v
    // again.
    EXPECT_EQ(named.ParseDayTime(text), v) << text;
    EXPECT_EQ(roman.ParseDayTime(roman.FormatDateTime(v)), v);
    EXPECT_EQ(QuandraDateTimeToDayTime(QuandraDayTimeToDateTime(v)), v);
  }
  // The range alone yields about 3652059 / 7919 ≈ 461 sampled days, so fewer than 400 rows means
  // the output was cut short.
  EXPECT_GT(rows, 400);
}

}  // namespace
