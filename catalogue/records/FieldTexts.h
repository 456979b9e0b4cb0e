// How the catalogue writes numbers and dates into a field's text. The field
// editors, the record grids and the search share these.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ports/Ports.h"

// The digits and "-" of text, and its last "." only, in their order; "0"
// when none is left. "$1,234.50" gives "1234.50".
std::string NumericText(std::string_view text);
// Whether text has a comma beside a digit that does not group thousands
// ("12,50", "1.234,50", ",5"): with "." the decimal point such a text is no
// number, whatever NumericText makes of it. "1,234.50" has none.
bool HasStrayComma(std::string_view text);
// The number a NumericText reads as; nothing when it is not one ("1-2") or
// the text has a stray comma.
std::optional<double> NumericValue(std::string_view text);
// a + b, whole numbers or 2 decimals, right-aligned in a width of 2. A text
// that does not read as a number (NumericValue) counts as 0.
std::string AddNumericTexts(std::string_view a, std::string_view b, bool whole);
// The sum of the lines' numbers (non-numbers count nothing), 2 decimals,
// width 2.
std::string SumNumericLines(const std::vector<std::string>& lines);

// The picked date as the catalogue writes dates: "YYYY/MM/DD".
std::string FormatPickedDate(const TCalendarDate& date);
