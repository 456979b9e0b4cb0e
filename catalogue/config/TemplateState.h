// What a template fixes, as the program holds it: field names and types,
// choice trees, checklist features, the two record grids' columns and the
// named attributes. Numbers in comments are the 1-based numbers the template
// file uses; the arrays are 0-based.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/formats/GridModel.h"

// One record-grid column: header text, cell data type, target field and
// function of the grid function.
struct TGridColumnConfig {
  std::string Name;
  std::string DataType;
  std::string UpdateField;
  std::string UpdateType;

  bool operator==(const TGridColumnConfig&) const = default;
};

struct TGridConfig {
  static constexpr int kColumnCount = 10;
  // As stored; the layout clamps it to 0..kColumnCount.
  int32_t ColCount = 0;
  std::array<TGridColumnConfig, kColumnCount> Columns;

  bool operator==(const TGridConfig&) const = default;
};

struct TTemplateAttribute {
  std::string Value;
  std::string Key;

  bool operator==(const TTemplateAttribute&) const = default;
};

class TTemplateState {
 public:
  // The file has room for 50 fields and choice trees; the program uses 26
  // fields (1-20 the record columns field_n, 21-26 other_1..other_6) and 40 trees.
  static constexpr int kStoredFieldCount = 50;
  static constexpr int kFieldCount = 26;
  static constexpr int kChoiceTreeCount = 40;
  static constexpr int kFeatureCount = 100;
  static constexpr int kCheckboxCount = 3;
  static constexpr int kAttributeCount = 100;
  static constexpr int kGridCount = 2;
  static constexpr int kPageCount = 7;

  std::array<std::string, kStoredFieldCount> FieldNames;
  std::array<std::string, kStoredFieldCount> FieldTypes;
  // Choice trees as the stream bytes: lines ended by CR LF, each leading tab
  // or space one level deeper.
  std::array<std::string, kStoredFieldCount> ChoiceTrees;
  std::array<std::string, kFeatureCount> Features;
  std::string CheckboxCaption;
  std::array<std::string, kCheckboxCount> Checkboxes;
  std::array<TGridConfig, kGridCount> Grids;
  std::array<TTemplateAttribute, kAttributeCount> Attributes;

  // False when no template file could be read: the values above are then
  // empty, and a record's own grid headers and checklist captions stay as
  // stored rather than being blanked.
  bool Loaded = true;

  bool operator==(const TTemplateState&) const = default;

  // The value of the attribute whose key equals key ignoring case; the
  // highest-numbered one when several match; empty when none does.
  std::string ReturnAttribute(std::string_view key) const;
};

// Attribute keys the main window reads.
namespace TemplateKeys {
inline constexpr const char* kApplicationName = "Application Name";
// Captions of notebook pages 0 to 6; page 5's key is spelled this way in
// every template.
inline constexpr std::array<const char*, TTemplateState::kPageCount> kPageNames = {
    "tab one name",  "tab two name", "tab three name", "tab four name",
    "tab five name", "tab size name", "tab seven name"};
// Labels of the two extra text fields and the external file.
inline constexpr std::array<const char*, 3> kExtraFieldLabels = {"tab five field one", "tab five field two",
                                                                 "tab five field three"};
// Attributes 13, 14 and 15 (by number, not key) caption the checklist's columns.
inline constexpr int kFirstChecklistCaptionAttribute = 13;
}  // namespace TemplateKeys

inline constexpr const char* kWindowCaptionPrefix = "Tessellar for ";

// What applying a template shows: computed here so the window only copies it.
struct TAppliedTemplate {
  std::string WindowCaption;  // also the About menu item's caption
  std::string DatabaseType;   // the "Application Name" value the window starts with
  std::array<std::string, TTemplateState::kFieldCount> FieldLabels;
  std::array<std::string, TTemplateState::kPageCount> PageCaptions;
  std::array<std::string, 3> ExtraFieldLabels;
  std::array<std::string, 3> ChecklistCaptions;
  std::array<TGridModel, TTemplateState::kGridCount> Grids;
};

// A record grid as a template lays it out: the column count + 1 columns
// (column 0 holds the line ID) and two rows, the header row holding "Line ID"
// and the column names. A stored count outside 0..10 is clamped: the file is
// outside input.
TGridModel MakeGridLayout(const TGridConfig& config);

TAppliedTemplate ApplyTemplate(const TTemplateState& state);

// The sort-order entries: "Record ID", the record-name caption, field names 1 to 20.
std::vector<std::string> SortOrderEntries(const TTemplateState& state, std::string_view recordNameCaption);
