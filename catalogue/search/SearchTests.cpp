/*
 * Implements the per-value tests of a search term. Each test computes whether the term holds in
 * its "Includes" sense and then flips the result once for "Does Not Include". GridTest reuses
 * TextTest on each cell with the match type forced to "Includes". ParseSearchNumber decides
 * whether TextTest compares numerically or as text.
 */
#include "catalogue/search/SearchTests.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "catalogue/grids/GridFunctions.h"
#include "classlib/Text.h"

namespace {

// Only spaces and tabs are stripped, not other whitespace.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The first count code points of s.
std::string_view Leading(std::string_view s, size_t count) {
  size_t pos = 0;
  // A length of at least 1 keeps the walk moving on a byte that starts no valid sequence.
  for (size_t n = 0; n < count && pos < s.size(); ++n) pos += std::max<size_t>(1, classlib::Utf8SequenceLength(s, pos));
  // The last sequence length may run past the end, so pos is capped.
  return s.substr(0, std::min(pos, s.size()));
}

bool Contains(std::string_view text, std::string_view part) {
  // An empty bound never matches, so an unset bound does not make every value hold.
  return !part.empty() && text.find(part) != std::string_view::npos;
}

}  // namespace

std::optional<double> ParseSearchNumber(std::string_view text) {
  text = Trim(text);
  // The plus is removed here because from_chars does not take a leading '+'.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // Only plain decimal notation: from_chars alone would also take "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789.eE+-") != std::string_view::npos ||
      text.find_first_of("0123456789") == std::string_view::npos)
    return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The parse must consume the whole text, so "1.5x" is refused.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool TextTest(std::string_view value, const TSearchTerm& term) {
  const std::string& low = term.Low;
  const std::string& high = term.High;
  bool holds;
  const auto lowNumber = ParseSearchNumber(low);
  const auto highNumber = ParseSearchNumber(high);
  const auto number = ParseSearchNumber(value);
  // Numeric when all three parse: low "2", high "10", value "5" holds, though as text "5" would
  // sort after "10".
  if (lowNumber && highNumber && number) {
    holds = *lowNumber <= *number && *number <= *highNumber;
  } else if (!low.empty() && !high.empty()) {
    // Each bound compares only with as many leading code points of the value as the bound has: low
    // "b", high "d" and value "Delta" give "D" against "d", which is equal, so the term holds.
    holds = classlib::CompareText(Leading(value, classlib::Utf8Length(low)), low) >= 0 &&
            classlib::CompareText(Leading(value, classlib::Utf8Length(high)), high) <= 0;
  } else {
    // With one bound empty, only the other can match; with both empty the term never holds before
    // inversion.
    const std::string lowered = classlib::AnsiLowerCase(value);
    holds = Contains(lowered, classlib::AnsiLowerCase(low)) || Contains(lowered, classlib::AnsiLowerCase(high));
  }
  return holds != term.Inverted();
}

bool DropDownTest(std::string_view value, const TSearchTerm& term) {
  const std::string& path = term.Low;
  // Matches a value starting with the path or containing ": " followed by the path.
  const bool holds = value.substr(0, path.size()) == path || value.find(": " + path) != std::string_view::npos;
  return holds != term.Inverted();
}

bool MemoTest(std::string_view value, const TSearchTerm& term) {
  const std::string low = classlib::LowerCase(term.Low);
  bool holds = false;
  size_t start = 0;
  // Using <= tests a final empty line too, so an empty value is still visited once.
  while (!holds && start <= value.size()) {
    size_t end = value.find('\r', start);
    if (end == std::string_view::npos) end = value.size();
    holds = Contains(classlib::LowerCase(value.substr(start, end - start)), low);
    // Steps past the CR; at the end this makes start exceed the size and ends the loop.
    start = end + 1;
  }
  return holds != term.Inverted();
}

bool GridTest(const TGridModel& grid, int firstColumn, int lastColumn, const TSearchTerm& term) {
  // Cells are tested as "Includes", so "Does Not Include" means that no real cell matches.
  TSearchTerm includes = term;
  includes.MatchType = kIncludes;
  lastColumn = std::min(lastColumn, grid.ColCount() - 1);
  firstColumn = std::max(firstColumn, 0);
  bool holds = false;
  for (int row = 1; row < grid.RowCount() && !holds; ++row) {
    bool content = false;
    // Blank rows are judged across all columns, not only the searched range.
    for (int col = 0; col < grid.ColCount() && !content; ++col) content = !grid.Cell(col, row).empty();
    if (!content) continue;
    for (int col = firstColumn; col <= lastColumn && !holds; ++col) holds = TextTest(grid.Cell(col, row), includes);
  }
  return holds != term.Inverted();
}

bool ChecklistTest(const std::vector<TChecklistItem>& items,
                   const std::array<std::string, TTemplateState::kFeatureCount>& features, const TSearchTerm& term) {
  int position = -1;
  // No break: the last equal feature wins.
  for (size_t i = 0; i < features.size(); ++i)
    if (features[i] == term.Item) position = static_cast<int>(i);
  // Returns false even for "Does Not Include".
  if (position < 0) return false;

  auto includes = [&] {
    if (static_cast<size_t>(position) >= items.size()) return false;
    const TChecklistItem& item = items[position];
    if (!item.Ticked) return false;
    if (!term.Low.empty() || !term.High.empty()) {
      // A missing or non-numeric proficiency counts as 0, as do unparsable bounds.
      const double proficiency = NumericValue(item.SubItem(0)).value_or(0);
      if (!term.Low.empty() && proficiency < NumericValue(term.Low).value_or(0)) return false;
      if (!term.High.empty() && proficiency > NumericValue(term.High).value_or(0)) return false;
    }
    if (term.ItemNotes.empty()) return true;
    const std::string notes = classlib::LowerCase(item.SubItem(1));
    const std::string wanted = classlib::LowerCase(term.ItemNotes);
    // Only NotesMatch 1 demands equality; 2 or -1 take a substring match.
    return term.NotesMatch == 1 ? notes == wanted : notes.find(wanted) != std::string::npos;
  };
  return includes() != term.Inverted();
}
