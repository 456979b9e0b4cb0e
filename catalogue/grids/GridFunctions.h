// The grid functions: what a record grid's column puts into one of the
// record's "other" fields after a change.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/formats/GridModel.h"
#include "catalogue/records/FieldTexts.h"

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
// nothing; "add" runs only after an Add; "Total" sums the lines only, and
// neither counts a text with a stray comma (HasStrayComma).
// fields holds the current texts of fields 1 to 26.
std::vector<TFieldUpdate> RunGridFunctions(const TGridModel& grid, const TGridConfig& config,
                                           const std::array<std::string, TTemplateState::kFieldCount>& labels,
                                           const std::array<std::string, TTemplateState::kFieldCount>& fields,
                                           TGridChange change);
