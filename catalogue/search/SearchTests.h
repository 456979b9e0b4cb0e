// The tests a search term applies to one record value: text (values, ranges,
// prefixes), drop-down categories, memos, record grids and checklist items.
// Each returns whether the term holds, its match type applied.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/checklist/Checklist.h"
#include "catalogue/formats/GridModel.h"

enum class TSearchKind { None, Field, RecordName, Notes, ExtraOne, ExternalFile, ExtraTwo, Grid, Checklist };

// What a term searches: a field (Field 1 to 26), the record name, the notes,
// the extra texts, a record grid (Grid 1 or 2; Column 1 to 10, or 0 for all
// columns) or the checklist.
struct TSearchTarget {
  TSearchKind Kind = TSearchKind::None;
  int Field = 0;
  int Grid = 0;
  int Column = 0;
  bool operator==(const TSearchTarget&) const = default;
};

inline constexpr int kIncludes = 1;
inline constexpr int kDoesNotInclude = 2;

// A term slot. Low and High hold a single value (both equal), a range, a
// drop-down path (Low) or a checklist item's proficiency bounds.
struct TSearchTerm {
  TSearchTarget Target;
  int MatchType = kIncludes;  // 2 "Does Not Include"; any other value acts as 1
  std::string Low;
  std::string High;
  std::string Item;       // checklist item name
  std::string ItemNotes;  // checklist notes text
  int NotesMatch = -1;    // 1 full match, 2 partial, -1 after a reset

  bool Free() const { return Target.Kind == TSearchKind::None; }
  bool Inverted() const { return MatchType == kDoesNotInclude; }
};

// A number as search values write it: "." as decimal separator, blanks
// around allowed, the whole text consumed; nothing otherwise.
std::optional<double> ParseSearchNumber(std::string_view text);

// Numbers compare numerically when both bounds and the value are numbers;
// else, with both bounds given, the value's leading characters compare
// (ignoring ASCII case) between them; else the value contains a bound.
bool TextTest(std::string_view value, const TSearchTerm& term);
// The value is the path or a sub-category of it ("x : path"), case-sensitive.
bool DropDownTest(std::string_view value, const TSearchTerm& term);
// Some line (lines end at CR) contains Low, ignoring ASCII case.
bool MemoTest(std::string_view value, const TSearchTerm& term);
// Whether some real cell (rows 1.. that hold any text, columns first..last
// that the grid has) passes the text test as "Includes"; inverted for "Does
// Not Include" as a whole.
bool GridTest(const TGridModel& grid, int firstColumn, int lastColumn, const TSearchTerm& term);
// The item named term.Item among features (the last equal one) must be
// stored, ticked, its proficiency within the bounds and its notes match;
// inverted for "Does Not Include". An item name that is no feature never
// holds.
bool ChecklistTest(const std::vector<TChecklistItem>& items,
                   const std::array<std::string, TTemplateState::kFeatureCount>& features, const TSearchTerm& term);
