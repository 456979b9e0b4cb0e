/*
 * Turns a loaded TTemplateState into what the main window shows: attribute lookup by key, grid
 * layouts, captions and labels, and the sort-order list.
 */
#include "catalogue/config/TemplateState.h"

#include <algorithm>

#include "classlib/Text.h"

std::string TTemplateState::ReturnAttribute(std::string_view key) const {
  for (int i = kAttributeCount - 1; i >= 0; --i)
    if (classlib::SameText(Attributes[i].Key, key)) return Attributes[i].Value;
  return {};
}

TGridModel MakeGridLayout(const TGridConfig& config) {
  // A stored 12 gives 10 data columns and 11 columns in all; a negative count gives only the
  // line-ID column.
  const int32_t count = std::clamp<int32_t>(config.ColCount, 0, TGridConfig::kColumnCount);
  TGridModel grid(count + 1, 2);
  grid.SetCell(0, 0, "Line ID");
  // Column k shows the name of config column k - 1, since column 0 is the line ID.
  for (int32_t k = 1; k <= count; ++k) grid.SetCell(k, 0, config.Columns[k - 1].Name);
  return grid;
}

TAppliedTemplate ApplyTemplate(const TTemplateState& state) {
  TAppliedTemplate applied;
  applied.DatabaseType = state.ReturnAttribute(TemplateKeys::kApplicationName);
  applied.WindowCaption = kWindowCaptionPrefix + applied.DatabaseType;
  for (int i = 0; i < TTemplateState::kFieldCount; ++i) applied.FieldLabels[i] = state.FieldNames[i];
  for (int i = 0; i < TTemplateState::kPageCount; ++i)
    applied.PageCaptions[i] = state.ReturnAttribute(TemplateKeys::kPageNames[i]);
  for (int i = 0; i < 3; ++i) {
    applied.ExtraFieldLabels[i] = state.ReturnAttribute(TemplateKeys::kExtraFieldLabels[i]);
    // Attribute number 13 is index 12, so the three captions come from Attributes[12] to [14],
    // whatever their keys.
    applied.ChecklistCaptions[i] = state.Attributes[TemplateKeys::kFirstChecklistCaptionAttribute - 1 + i].Value;
  }
  for (int g = 0; g < TTemplateState::kGridCount; ++g) applied.Grids[g] = MakeGridLayout(state.Grids[g]);
  return applied;
}

std::vector<std::string> SortOrderEntries(const TTemplateState& state, std::string_view recordNameCaption) {
  std::vector<std::string> entries{"Record ID", std::string(recordNameCaption)};
  // Two fixed entries followed by 20 names give 22 entries; empty names are kept, so each entry's
  // position stays fixed.
  for (int i = 0; i < 20; ++i) entries.push_back(state.FieldNames[i]);
  return entries;
}
