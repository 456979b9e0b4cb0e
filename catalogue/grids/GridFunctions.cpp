#include "catalogue/grids/GridFunctions.h"

#include <charconv>
#include <cmath>

#include "catalogue/grids/RecordGrid.h"
#include "classlib/Text.h"

namespace {

std::string Fixed(double value, int decimals) {
  if (value == 0) value = 0;  // no "-0.00"
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
  if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
  return s;
}

}  // namespace

std::string NumericText(std::string_view text) {
  std::string kept;
  bool point = false;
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

std::optional<double> NumericValue(std::string_view text) {
  std::string s = NumericText(text);
  double v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  auto r = std::from_chars(first, last, v, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != last || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::string AddNumericTexts(std::string_view a, std::string_view b, bool whole) {
  double sum = NumericValue(a).value_or(0) + NumericValue(b).value_or(0);
  return Fixed(whole ? std::round(sum) : sum, whole ? 0 : 2);
}

std::string SumNumericLines(const std::vector<std::string>& lines) {
  double sum = 0;
  for (const std::string& line : lines) sum += NumericValue(line).value_or(0);
  return Fixed(sum, 2);
}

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
        updates.push_back({*target, std::to_string(lines)});
        break;
      case TGridFunction::Add:
        if (change == TGridChange::Add && lines > 0)
          updates.push_back({*target, AddNumericTexts(fields[*target - 1], last, false)});
        break;
      case TGridFunction::None:
        break;
    }
  }
  return updates;
}
