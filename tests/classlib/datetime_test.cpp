/*
 * Checks the date-time library against fixed tables: encoding and decoding calendar dates, the
 * day-count convention for negative and fractional values, timestamp conversion and rounding,
 * formatting, parsing, and round trips through text under other format settings. Each table loop
 * first asserts the success flag, which stops the test on a mismatch, and only then compares the
 * produced value, streaming the input so a failure names its case.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "classlib/DateTime.h"

using namespace classlib;

TEST(DateTime, EncodeDecodeTable) {
  struct Case {
    int y, m, d;
    bool ok;
    double value;
  };
  // Day 0 is 1899-12-30, so 1900-01-01 is 2; 1900-02-29 is rejected because 1900 is not a leap
  // year, while 2000-02-29 is valid; years run from 1 to 9999.
  const Case cases[] = {
      {1899, 12, 30, true, 0},      {1899, 12, 29, true, -1},     {1900, 1, 1, true, 2},
      {1900, 3, 1, true, 61},       {2000, 2, 29, true, 36585},   {2005, 12, 24, true, 38710},
      {1, 1, 1, true, -693593},     {9999, 12, 31, true, 2958465}, {1900, 2, 29, false, 0},
      {2001, 2, 29, false, 0},      {2000, 13, 1, false, 0},      {0, 1, 1, false, 0},
      {10000, 1, 1, false, 0},      {2000, 4, 31, false, 0},      {2000, 1, 0, false, 0},
  };
  for (const auto& c : cases) {
    // The sentinel shows up as a mismatch if a successful encode leaves the value unwritten.
    TDateTime v = -1e9;
    ASSERT_EQ(TryEncodeDate(c.y, c.m, c.d, v), c.ok) << c.y << "-" << c.m << "-" << c.d;
    if (!c.ok) continue;
    EXPECT_EQ(v, c.value);
    int y, m, d;
    DecodeDate(v, y, m, d);
    // Packing the fields compares all three at once, e.g. 2005-12-24 becomes 20051224.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
  EXPECT_THROW(EncodeDate(2001, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int y, m, d;
  // 3000000 lies past 9999-12-31 (2958465), and the check expects the three fields to add to zero.
  DecodeDate(3000000, y, m, d);
  EXPECT_EQ(y + m + d, 0);
  // DayOfWeek counts Sunday as 1, so Saturday is 7 and Monday is 2.
  EXPECT_EQ(DayOfWeek(EncodeDate(2005, 12, 24)), 7);  // a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(1, 1, 1)), 2);       // a Monday
}

TEST(DateTime, NegativeConventionAndRounding) {
  // -1.25 is 29 December 1899 06:00: the fraction counts forward from midnight.
  TDateTime v = ComposeDateTime(EncodeDate(1899, 12, 29), EncodeTime(6, 0, 0, 0));
  // The whole part -1 picks the day and the quarter day of 6 hours is subtracted further, giving
  // -1 - 0.25.
  EXPECT_EQ(v, -1.25);
  int y, m, d, h, n, s, ms;
  DecodeDate(v, y, m, d);
  DecodeTime(v, h, n, s, ms);
  EXPECT_EQ(y * 10000 + m * 100 + d, 18991229);
  EXPECT_EQ(h, 6);
  TTimeStamp ts = DateTimeToTimeStamp(v);
  // Timestamp days are offset by DateDelta, so day -1 maps to DateDelta - 1 and 6 hours to
  // 21600000 ms.
  EXPECT_EQ(ts.Date, DateDelta - 1);
  EXPECT_EQ(ts.Time, 6 * 3600000);
  EXPECT_EQ(TimeStampToDateTime(ts), -1.25);
  // Half a millisecond before midnight rounds into the next day, not to 24:00.
  ts = DateTimeToTimeStamp(1.0 - 0.4 / MSecsPerDay);
  // The result is day 1 with time 0.
  EXPECT_EQ(ts.Date, DateDelta + 1);
  EXPECT_EQ(ts.Time, 0);
  // Both a day count far outside the calendar and NaN must raise ERangeError.
  EXPECT_THROW(DateTimeToTimeStamp(1e12), ERangeError);
  EXPECT_THROW(DateTimeToTimeStamp(std::nan("")), ERangeError);
}

TEST(DateTime, FormatTable) {
  const TDateTime v = ComposeDateTime(EncodeDate(2005, 8, 7), EncodeTime(13, 5, 9, 42));
  const TDateTime midnight = EncodeDate(2005, 8, 7);
  struct Case {
    const char* format;
    TDateTime value;
    const char* text;
  };
  // '/' prints as the default date separator '-'; "mm" after an hour means minutes; "c" drops the
  // time at midnight; an unclosed quote runs to the end of the format.
  const Case cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", v, "2005-08-07 13:05:09.042"},
      {"d/m/yy", v, "7-8-05"},
      {"dddd mmmm", v, "Sunday August"},
      {"ddd mmm", v, "Sun Aug"},
      {"h:mm am/pm", v, "1:05 pm"},
      {"hh:nn AM/PM", midnight, "12:00 AM"},
      {"h a/p", v, "1 p"},
      {"hh ampm", v, "01 PM"},
      {"hh:mm", v, "13:05"},
      {"c", v, "2005-08-07 13:05:09"},
      {"c", midnight, "2005-08-07"},
      {"t|tt", v, "13:05|13:05:09"},
      {"ddddd", v, "2005-08-07"},
      {"dddddd", v, "Sunday, August 7, 2005"},
      {"'yyyy' \"mm\" yyyy", v, "yyyy mm 2005"},
      {"z zzz", v, "42 042"},
      {"'unclosed", v, "unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value), c.text) << c.format;
  EXPECT_EQ(DateTimeToStr(v), "2005-08-07 13:05:09");
  EXPECT_EQ(DateToStr(v), "2005-08-07");
  EXPECT_EQ(TimeToStr(v), "13:05:09");
  // A format that names itself does not recurse without end.
  TFormatSettings loop;
  // "c" now expands to a format that is itself "c"; only the absence of a throw is checked.
  loop.ShortDateFormat = "c";
  EXPECT_NO_THROW(FormatDateTime("c", v, loop));
}

TEST(DateTime, ParseTable) {
  enum Kind { D, T, DT };
  struct Case {
    Kind kind;
    const char* text;
    bool ok;
    const char* stamp;
  };
  // Time-only input lands on day 0 (1899-12-30); with AM/PM the hour must be 1 to 12, and "12:30
  // AM" means 00:30.
  const Case cases[] = {
      {D, "2005-12-24", true, "2005-12-24 00:00:00.000"},
      {D, " 2005 - 1 - 5 ", true, "2005-01-05 00:00:00.000"},
      {D, "2005-02-30", false, ""},
      {D, "2005-12-24 10:00", false, ""},
      {D, "2005/12/24", false, ""},
      {D, "", false, ""},
      {D, "12345-1-1", false, ""},
      {T, "12:30", true, "1899-12-30 12:30:00.000"},
      {T, "12:30 AM", true, "1899-12-30 00:30:00.000"},
      {T, "12:30 PM", true, "1899-12-30 12:30:00.000"},
      {T, "pm 1:15", true, "1899-12-30 13:15:00.000"},
      {T, "1:02:03", true, "1899-12-30 01:02:03.000"},
      {T, "1:02:03.5", true, "1899-12-30 01:02:03.500"},
      {T, "7", true, "1899-12-30 07:00:00.000"},
      {T, "13:00 PM", false, ""},
      {T, "0:10 AM", false, ""},
      {T, "24:00", false, ""},
      {T, "12:60", false, ""},
      {T, "12:", false, ""},
      {DT, "2005-12-24 13:45:10", true, "2005-12-24 13:45:10.000"},
      {DT, "2005-12-24", true, "2005-12-24 00:00:00.000"},
      {DT, "13:45", true, "1899-12-30 13:45:00.000"},
      {DT, "1899-12-29 06:00", true, "1899-12-29 06:00:00.000"},
      {DT, "2005-12-24 13:45x", false, ""},
      {DT, "x", false, ""},
  };
  for (const auto& c : cases) {
    TDateTime v = 0;
    bool ok = c.kind == D ? TryStrToDate(c.text, v) : c.kind == T ? TryStrToTime(c.text, v) : TryStrToDateTime(c.text, v);
    ASSERT_EQ(ok, c.ok) << c.text;
    // The full stamp compares date, time and milliseconds in one string.
    if (ok) { EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v), c.stamp) << c.text; }
  }
  EXPECT_EQ(StrToDateTime("1899-12-29 06:00"), -1.25);
  try {
    StrToDate("2005-02-30");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the rejected text.
    EXPECT_EQ(e.Message(), "'2005-02-30' is not a valid date");
  }
  EXPECT_THROW(StrToTime("x"), EConvertError);
  EXPECT_THROW(StrToDateTime("x"), EConvertError);
}

TEST(DateTime, TextRoundTripsUnderOtherSettings) {
  // With '.' as separator, "dd/mm/yyyy" prints as "05.01.2005" and is read day first.
  TFormatSettings de;
  de.DateSeparator = '.';
  de.ShortDateFormat = "dd/mm/yyyy";
  de.DecimalSeparator = ',';
  for (TDateTime v : {EncodeDate(1, 1, 1), ComposeDateTime(EncodeDate(1850, 3, 4), EncodeTime(23, 59, 59, 0)),
                      ComposeDateTime(EncodeDate(2024, 2, 29), EncodeTime(0, 0, 1, 0)), EncodeDate(9999, 12, 31)}) {
    // Each value must survive a round trip under both the default and these settings, covering
    // year 1, year 9999 and a leap day.
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v)), v);
    EXPECT_EQ(StrToDateTime(DateTimeToStr(v, de), de), v);
  }
  EXPECT_EQ(DateToStr(EncodeDate(2005, 1, 5), de), "05.01.2005");
  // Day-first reading turns "5.1.2005" into 5 January.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd", StrToDate("5.1.2005", de)), "2005-01-05");
}
