/*
 * Reads a comma-delimited file into a grid whose row 0 is an inserted assignment row, lets the
 * user give each column a record field through a pop-up menu, and appends one record per later row
 * to the record model. LoadFile replaces grid_ and sizes assignments_ to one entry per column.
 * SelectField writes each pick into both assignments_ and row 0, and UpdateMenu then disables any
 * field a column already holds. Activate must build menu_ before ClickCell can pop it up.
 */
#include "catalogue/transfer/Import.h"

#include <cstdint>

#include "catalogue/fields/Fields.h"
#include "catalogue/formats/FormatError.h"
#include "catalogue/formats/ProgramFile.h"
#include "catalogue/formats/GridFiles.h"
#include "catalogue/records/RecordModel.h"
#include "classlib/Text.h"

namespace {

// Menu item 0 is "Not Assigned", so field items start at 1, and the record-name item follows the
// last field at kFieldCount + 1.
constexpr size_t kFirstFieldItem = 1;
constexpr size_t kRecordNameItem = kFirstFieldItem + TRecordTable::kFieldCount;

// Every failure throws ECatalogueFormatError naming the file. LoadFile has not touched its grid by
// then, so the grid keeps its content.
std::string ReadImportFile(const std::filesystem::path& file) {
  // Opened without blocking: a pipe or a device chosen here is refused.
  TProgramFile opened = TProgramFile::Open(file, UINTMAX_MAX);
  if (!opened.IsOpen()) throw ECatalogueFormatError("Cannot open file " + file.string());
  if (opened.Size() > kImportFileLimit) throw ECatalogueFormatError(file.string() + ImportMsg::kTooLarge);
  // Never more than the limit, whatever the size said.
  std::string bytes = opened.ReadAll(kImportFileLimit);
  // Text editors and spreadsheets may start UTF-8 files with a byte order mark.
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
  return TextAsUtf8(bytes);
}

}  // namespace

// Only columns with a nonzero count are listed, numbered from 1 in column order. For example, {0,
// 2, 1} with captions A and B on columns 2 and 3 gives the total 3 with the many-values text, then
// "2 in column 2 (A), 1 in column 3 (B).".
std::string ShortenedReport(const std::vector<int>& shortenedPerColumn,
                            const std::vector<TImportAssignment>& assignments) {
  int total = 0;
  std::string columns;
  for (size_t c = 0; c < shortenedPerColumn.size(); ++c) {
    const int n = shortenedPerColumn[c];
    if (n == 0) continue;
    total += n;
    if (!columns.empty()) columns += ", ";
    columns += std::to_string(n) + " in column " + std::to_string(c + 1);
    if (c < assignments.size()) columns += " (" + assignments[c].Caption + ")";
  }
  if (total == 0) return std::string();
  return "\n\n" + std::to_string(total) + (total == 1 ? ImportMsg::kShortenedOne : ImportMsg::kShortenedMany) +
         columns + ".";
}

// Each earlier row adds one line plus one for each '\n' in its cells. For row 3 with one break in
// row 1, the result is 1 + 1 + 1 + 1 = 4. Rows at or past RowCount add nothing.
int64_t ImportFileLine(const TGridModel& grid, int32_t row) {
  int64_t line = 1;
  for (int32_t r = 1; r < row && r < grid.RowCount(); ++r) {
    ++line;
    // A line break inside a quoted value was read as CR LF.
    for (int32_t c = 0; c < grid.ColCount(); ++c)
      for (char ch : grid.Cell(c, r)) line += ch == '\n';
  }
  return line;
}

TImport::TImport(TRecordModel& model, TImportPorts ports, std::array<std::string, TRecordTable::kFieldCount> fieldNames,
                 std::string recordNameCaption)
    : model_(model),
      ports_(std::move(ports)),
      fieldNames_(std::move(fieldNames)),
      recordNameCaption_(std::move(recordNameCaption)) {}

// Every field's map is cleared first, so a field that is no longer a drop-down keeps no old
// values.
void TImport::UseChoiceTrees(const TTemplateState& state) {
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) {
    auto& values = choiceValues_[static_cast<size_t>(n - 1)];
    values.clear();
    if (FieldEditorOf(state.FieldTypes[n - 1]) == TFieldEditor::DropDown)
      values = UniqueChoiceValues(ParseChoiceTree(state.ChoiceTrees[n - 1]));
  }
}

// Item 0 gives kImportNotAssigned and items 1 to kFieldCount give their field number, so item 3
// gives 3. Any later item gives kImportRecordName.
int TImport::MenuCode(size_t item) {
  if (item == 0) return kImportNotAssigned;
  if (item < kRecordNameItem) return static_cast<int>(item - kFirstFieldItem + 1);
  return kImportRecordName;
}

void TImport::Activate() {
  menu_.clear();
  menu_.push_back({ImportMsg::kNotAssigned, {}});
  for (const std::string& name : fieldNames_) menu_.push_back({name, {}});
  menu_.push_back({recordNameCaption_, {}});
  UpdateMenu();
  performEnabled_ = false;
}

// Only codes below kImportNotAssigned can be taken, so "Not Assigned" stays enabled for any number
// of columns. The clicked column's own field shows disabled too.
void TImport::UpdateMenu() {
  for (size_t i = 0; i < menu_.size(); ++i) {
    const int code = MenuCode(i);
    bool taken = false;
    if (code < kImportNotAssigned)
      for (const auto& a : assignments_) taken = taken || a.Code == code;
    menu_[i].Enabled = !taken;
  }
}

bool TImport::OpenImportFile() {
  if (!ports_.Files) return false;
  const auto file = ports_.Files->OpenFile(ImportMsg::kOpenCaption, ImportMsg::kFilter, {});
  if (!file) return false;
  LoadFile(*file);
  return true;
}

// The file is parsed into a local grid, so a throw or a cancelled read returns before grid_,
// assignments_ or the flags change.
void TImport::LoadFile(const std::filesystem::path& file) {
  // The file's lines under an inserted assignment row.
  TGridModel grid(1, 1);
  try {
    ParseDelimitedText(grid, ReadImportFile(file), ',', ports_.Progress, 1);
  } catch (const EParseCancelled&) {
    return;
  }
  grid_ = std::move(grid);
  assignments_.clear();
  // A file with no lines leaves only row 0, which means no fixed row, no assignments, and "Perform
  // Import" stays disabled.
  fixedRow_ = grid_.RowCount() > 1;
  performEnabled_ = fixedRow_;
  if (fixedRow_) {
    assignments_.resize(static_cast<size_t>(grid_.ColCount()));
    for (int32_t c = 0; c < grid_.ColCount(); ++c) grid_.SetCell(c, 0, ImportMsg::kNotAssigned);
  }
  UpdateMenu();
  // Row 0 counts, so the warning shows once the file has at least kRecordLimit lines; the rows are
  // kept either way.
  if (grid_.RowCount() > kImportRowWarning && ports_.Prompter)
    ports_.Prompter->Information(RecordMsg::kLimitBefore + std::to_string(TRecordTable::kRecordLimit) +
                                 RecordMsg::kLimitAfter);
}

bool TImport::ClickCell(int32_t col, int32_t row) {
  if (row != 0 || grid_.RowCount() < 2 || col < 0 || col >= static_cast<int32_t>(assignments_.size()) ||
      !ports_.Menus)
    return false;
  UpdateMenu();
  const auto chosen = ports_.Menus->PopUp(menu_);
  // Only the first index of the choice is used. A cancelled menu or a disabled item assigns
  // nothing.
  if (!chosen || chosen->empty() || (*chosen)[0] >= menu_.size() || !menu_[(*chosen)[0]].Enabled) return false;
  SelectField(col, (*chosen)[0]);
  return true;
}

void TImport::SelectField(int32_t col, size_t item) {
  if (col < 0 || col >= static_cast<int32_t>(assignments_.size()) || item >= menu_.size()) return;
  assignments_[static_cast<size_t>(col)] = {menu_[item].Caption, MenuCode(item)};
  grid_.SetCell(col, 0, menu_[item].Caption);
  UpdateMenu();
}

int TImport::PerformImport() {
  if (!performEnabled_) return 0;
  // One import per file chosen: a second press would add every row again.
  performEnabled_ = false;
  // TShowAgain shows the pages again whenever the method leaves, including when AppendRecords
  // throws. Its own failure is swallowed because a destructor must not throw.
  if (ports_.ShowRecordPages) ports_.ShowRecordPages(false);
  struct TShowAgain {
    const std::function<void(bool)>& show;
    ~TShowAgain() {
      try {
        if (show) show(true);
      } catch (...) {
      }
    }
  } showAgain{ports_.ShowRecordPages};

  const size_t lines = static_cast<size_t>(grid_.RowCount() - 1);
  std::vector<int> shortened(assignments_.size(), 0);
  // The callback runs once per new record with a 0-based index, and adding 1 skips the assignment
  // row. The returned count may be below lines once the record limit is reached.
  const int made = model_.AppendRecords(lines, [&](size_t index, TRecordValues& values) {
    const int32_t row = static_cast<int32_t>(index) + 1;
    for (size_t c = 0; c < assignments_.size(); ++c) {
      const int code = assignments_[c].Code;
      std::string* target = code == kImportRecordName ? &values.RecordName
                            : code >= 1 && code <= TRecordTable::kFieldCount
                                ? &values.Fields[static_cast<size_t>(code - 1)]
                                : nullptr;
      // Not Assigned columns have no target and are skipped.
      if (!target) continue;
      const std::string* text = &grid_.Cell(static_cast<int32_t>(c), row);
      if (code >= 1 && code <= TRecordTable::kFieldCount) {
        const auto& choices = choiceValues_[static_cast<size_t>(code - 1)];
        const auto choice = choices.find(*text);
        if (choice != choices.end()) text = &choice->second;
      }
      *target = classlib::Utf8TruncateBytes(*text, TRecordTable::kStringSize);
      // When a choice value was substituted, the comparison is against that value rather than the
      // cell's text.
      if (target->size() < text->size()) ++shortened[c];
    }
  });
  std::string stopped;
  // made + 1 is the grid row of the first line not imported: with 3 made it is row 4, which is
  // then turned into the file's line.
  if (static_cast<size_t>(made) < lines)
    stopped = ImportMsg::kStoppedBefore + std::to_string(TRecordTable::kRecordLimit) + ImportMsg::kStoppedMiddle +
              std::to_string(ImportFileLine(grid_, made + 1)) + ImportMsg::kStoppedAfter;
  if (ports_.Prompter)
    ports_.Prompter->Information(std::to_string(made) + ImportMsg::kImported + stopped +
                                 ShortenedReport(shortened, assignments_));
  return made;
}

void TImport::ClearImportGrid() {
  grid_ = TGridModel(1, 1);
  assignments_.clear();
  fixedRow_ = false;
  performEnabled_ = false;
  // With assignments_ empty, every menu item is enabled again.
  UpdateMenu();
}
