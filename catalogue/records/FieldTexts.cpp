/*
 * Turns field text into numbers and back. NumericText strips a text to its digits, minus signs and
 * one point; HasStrayComma rejects commas that do not group thousands; NumericValue joins the two
 * with from_chars, so a text reads either as one finite number or as nothing. The adders sum such
 * values, counting non-numbers as 0, and format the result through Fixed. FormatPickedDate writes
 * a calendar date digit by digit.
 */
#include "catalogue/records/FieldTexts.h"

#include <charconv>
#include <cmath>

namespace {

std::string Fixed(double value, int decimals) {
  if (value == 0) value = 0;  // no "-0.00"
  char buf[64];
  // Fixed notation with the given decimals; a value too long for the 64-byte buffer (1e300 has 301
  // integer digits) makes to_chars fail, and the text becomes "0".
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
  // Pads on the left to at least two characters: 5 with 0 decimals gives " 5", while "12.50" stays
  // as it is.
  if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The comma at i groups thousands: a digit before it, exactly three after
// it, and the digits before it are not the decimals of a number.
bool GroupsThousands(std::string_view text, size_t i) {
  if (i == 0 || !IsDigit(text[i - 1]) || text.size() - i < 4) return false;
  for (size_t k = i + 1; k <= i + 3; ++k)
    if (!IsDigit(text[k])) return false;
  // A fourth digit after the comma means it is no group: "1,2345".
  if (i + 4 < text.size() && IsDigit(text[i + 4])) return false;
  size_t start = i;
  while (start > 0 && (IsDigit(text[start - 1]) || text[start - 1] == ',')) --start;
  return start == 0 || text[start - 1] != '.';
}

}  // namespace

std::string NumericText(std::string_view text) {
  std::string kept;
  bool point = false;
  // Walks from the end, so the first "." met is the last one in text: "1.2.3" keeps "12.3". Minus
  // signs are kept wherever they stand.
  for (size_t i = text.size(); i-- > 0;) {
    char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-') {
      kept.insert(kept.begin(), c);
    } else if (c == '.' && !point) {
      point = true;
      kept.insert(kept.begin(), c);
    }
  }
  return kept.empty() ? "0" : kept;
}

bool HasStrayComma(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ',') continue;
    const bool besideDigit = (i > 0 && IsDigit(text[i - 1])) || (i + 1 < text.size() && IsDigit(text[i + 1]));
    if (besideDigit && !GroupsThousands(text, i)) return true;
  }
  return false;
}

std::optional<double> NumericValue(std::string_view text) {
  if (HasStrayComma(text)) return std::nullopt;
  std::string s = NumericText(text);
  double v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  auto r = std::from_chars(first, last, v, std::chars_format::fixed);
  // "1-2" parses as 1 with r.ptr short of last, so it is refused rather than read as 1.
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string AddNumericTexts(std::string_view a, std::string_view b, bool whole) {
  double sum = NumericValue(a).value_or(0) + NumericValue(b).value_or(0);
  // std::round rounds halves away from zero: "2" plus "0.5" gives 2.5, rounded to 3 and written "
  // 3".
  return Fixed(whole ? std::round(sum) : sum, whole ? 0 : 2);
}

std::string SumNumericLines(const std::vector<std::string>& lines) {
  double sum = 0;
  for (const std::string& line : lines) sum += NumericValue(line).value_or(0);
  return Fixed(sum, 2);
}

std::string FormatPickedDate(const TCalendarDate& d) {
  char buf[32];
  // Writes the last width digits of v with leading zeros: month 3 with width 2 gives "03".
  auto put = [](char* p, int v, int width) {
    for (int i = width - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
  };
  put(buf, d.Year, 4);
  buf[4] = '/';
  put(buf + 5, d.Month, 2);
  buf[7] = '/';
  put(buf + 8, d.Day, 2);
  return std::string(buf, 10);
}
