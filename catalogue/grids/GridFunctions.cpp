/*
 * Turns a record grid's column settings into writes to the record's fields from 21 upward after a
 * line is added, edited or removed. RunGridFunctions takes each configured column in turn. It
 * reads the column's update type through GridFunctionOf and its target field through
 * GridFunctionTarget, then reads that column's cells on rows 1 to RecordGridLineCount. It writes
 * nothing itself; the caller applies the returned list in order.
 */
#include "catalogue/grids/GridFunctions.h"

#include <cmath>

#include "catalogue/grids/RecordGrid.h"
#include "classlib/Text.h"

TGridFunction GridFunctionOf(std::string_view updateType) {
  if (updateType == "Copy") return TGridFunction::Copy;
  if (updateType == "Total") return TGridFunction::Total;
  std::string lower = classlib::AnsiLowerCase(updateType);
  if (lower == "line total") return TGridFunction::LineTotal;
  if (lower == "add") return TGridFunction::Add;
  return TGridFunction::None;
}

std::optional<int> GridFunctionTarget(std::string_view updateField,
                                      const std::array<std::string, TTemplateState::kFieldCount>& labels) {
  std::optional<int> target;
  // labels[n - 1] holds the label of field n, since the array counts from 0 and the fields from 1.
  for (int n = 21; n <= TTemplateState::kFieldCount; ++n)
    if (classlib::AnsiLowerCase(labels[n - 1]) == classlib::AnsiLowerCase(updateField)) target = n;
  return target;
}

std::vector<TFieldUpdate> RunGridFunctions(const TGridModel& grid, const TGridConfig& config,
                                           const std::array<std::string, TTemplateState::kFieldCount>& labels,
                                           const std::array<std::string, TTemplateState::kFieldCount>& fields,
                                           TGridChange change) {
  std::vector<TFieldUpdate> updates;
  const int32_t lines = RecordGridLineCount(grid);
  for (int k = 1; k <= TGridConfig::kColumnCount; ++k) {
    const TGridColumnConfig& column = config.Columns[k - 1];
    TGridFunction function = GridFunctionOf(column.UpdateType);
    if (function == TGridFunction::None) continue;
    std::optional<int> target = GridFunctionTarget(column.UpdateField, labels);
    if (!target) continue;
    // Config column k describes grid column k because grid column 0 holds the line ID; the last
    // line sits on row lines, just above the empty last row.
    const std::string& last = lines > 0 ? grid.Cell(k, lines) : std::string();
    switch (function) {
      case TGridFunction::Copy:
        updates.push_back({*target, last});
        break;
      case TGridFunction::Total: {
        std::vector<std::string> cells;
        for (int32_t r = 1; r <= lines; ++r) cells.push_back(grid.Cell(k, r));
        updates.push_back({*target, SumNumericLines(cells)});
        break;
      }
      case TGridFunction::LineTotal:
        // Counts lines, not their contents: three lines write "3", and none write "0".
        updates.push_back({*target, std::to_string(lines)});
        break;
      // After an Add the new line is the last one, so last is the value just entered and
      // fields[*target - 1] is the target field's current text.
      case TGridFunction::Add:
        // A field or cell that is no number ("12,50") keeps the field as it is
        // rather than counting as 0.
        if (change == TGridChange::Add && lines > 0 && !HasStrayComma(fields[*target - 1]) && !HasStrayComma(last))
          updates.push_back({*target, AddNumericTexts(fields[*target - 1], last, false)});
        break;
      case TGridFunction::None:
        break;
    }
  }
  return updates;
}
