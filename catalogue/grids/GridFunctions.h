// Numeric texts and the grid functions: what a record grid's column puts into
// one of the record's "other" fields after a change. The quantity editor and
// the search share the numeric helpers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/records/GridModel.h"

// The digits and "-" of text, and its last "." only, in their order; "0"
// when none is left. "$1,234.50" gives "1234.50".
std::string NumericText(std::string_view text);
// The number a NumericText reads as; nothing when it is not one ("1-2").
std::optional<double> NumericValue(std::string_view text);
// a + b, whole numbers or 2 decimals, right-aligned in a width of 2. A text
// that does not reduce to a number counts as 0.
std::string AddNumericTexts(std::string_view a, std::string_view b, bool whole);
// The sum of the lines' numbers (non-numbers count nothing), 2 decimals,
// width 2.
std::string SumNumericLines(const std::vector<std::string>& lines);

enum class TGridFunction { None, Copy, Total, LineTotal, Add };

// "Copy" and "Total" in exact case, "line total" and "add" in any case.
TGridFunction GridFunctionOf(std::string_view updateType);

// Field 21..26 whose label equals updateField ignoring case, the last such;
// nothing when none does. labels are fields 1 to 26.
std::optional<int> GridFunctionTarget(std::string_view updateField,
                                      const std::array<std::string, TTemplateState::kFieldCount>& labels);

struct TFieldUpdate {
  int Field = 0;  // 21..26
  std::string Value;
  bool operator==(const TFieldUpdate&) const = default;
};

enum class TGridChange { Add, Edit, Remove };

// What the grid functions of config write after change, in column order.
// A grid without lines copies nothing (the field is emptied) and adds
// nothing; "add" runs only after an Add; "Total" sums the lines only.
// fields holds the current texts of fields 1 to 26.
std::vector<TFieldUpdate> RunGridFunctions(const TGridModel& grid, const TGridConfig& config,
                                           const std::array<std::string, TTemplateState::kFieldCount>& labels,
                                           const std::array<std::string, TTemplateState::kFieldCount>& fields,
                                           TGridChange change);
