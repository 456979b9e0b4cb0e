/*
 * Keeps the record's two grids in step with the record row, copy and paste, and runs the grid page
 * commands. TRecordGrids loads each grid through LoadGrid. If a stream does not load, LoadGrid
 * falls back to the template layout and remembers the text, so StoredText can write it back
 * unchanged while the grid is untouched. Each TGridCommands change edits the grid, then
 * GridFunctions rewrites fields through IFieldHost, and save_ runs last.
 */
#include "catalogue/grids/RecordGrids.h"

#include <algorithm>

#include "catalogue/records/RecordTable.h"

namespace {
// Grid 0 is stored in kGrid1 and any other index in kGrid2.
const char* Column(int index) { return index == 0 ? TRecordTable::kGrid1 : TRecordTable::kGrid2; }
}  // namespace

TRecordGrids::TRecordGrids(const TTemplateState& state) : state_(state) { Reset(); }

void TRecordGrids::Reset() {
  // Clearing unread_ keeps a fresh record from writing back text left by the one before.
  for (int i = 0; i < TTemplateState::kGridCount; ++i) grids_[i] = MakeGridLayout(state_.Grids[i]);
  unread_.fill(std::nullopt);
}

// Columns and rows are only ever added here, so a loaded grid wider than the layout keeps its
// extra columns and their header cells.
void TRecordGrids::WriteHeader(int index) {
  TGridModel layout = MakeGridLayout(state_.Grids[index]);
  TGridModel& grid = grids_[index];
  if (grid.ColCount() < layout.ColCount()) grid.SetColCount(layout.ColCount());
  if (grid.RowCount() < 2) grid.SetRowCount(2);
  for (int32_t c = 0; c < layout.ColCount(); ++c) grid.SetCell(c, 0, layout.Cell(c, 0));
}

void TRecordGrids::LoadGrid(int index, const std::string& text) {
  TGridModel& grid = grids_[index];
  grid = MakeGridLayout(state_.Grids[index]);
  // Cleared first so an earlier failure does not outlive a good load.
  unread_[index].reset();
  try {
    grid.LoadFromText(text);
  } catch (const ECatalogueFormatError&) {
    grid = MakeGridLayout(state_.Grids[index]);
    unread_[index] = TUnread{text, {}};
  }
  // Without a template the record keeps its own headers.
  if (state_.Loaded) WriteHeader(index);
  // Taken after the headers are written, so it equals SaveToText of the grid for as long as nobody
  // changes it.
  if (unread_[index]) unread_[index]->Shown = grid.SaveToText();
}

std::string TRecordGrids::StoredText(int index) const {
  std::string text = grids_[index].SaveToText();
  // Saving the layout shown would empty the stored grid.
  if (unread_[index] && text == unread_[index]->Shown) return unread_[index]->Text;
  return text;
}

void TRecordGrids::SaveToRow(TRecordRow& row) {
  for (int i = 0; i < TTemplateState::kGridCount; ++i) row.Set(Column(i), StoredText(i));
}

void TRecordGrids::LoadFromRow(const TRecordRow& row) {
  for (int i = 0; i < TTemplateState::kGridCount; ++i) LoadGrid(i, row.Get(Column(i)));
}

void TRecordGrids::NewRecord(TRecordRow& row) {
  Reset();
  SaveToRow(row);
}

void TRecordGrids::CopyTo(TDataRecord& record) {
  record.Grid1 = StoredText(0);
  record.Grid2 = StoredText(1);
}

void TRecordGrids::PasteFrom(const TDataRecord& record, TRecordRow& row) {
  LoadGrid(0, record.Grid1);
  LoadGrid(1, record.Grid2);
  // SaveToRow stores StoredText, so pasted text that did not load reaches the row as it was.
  SaveToRow(row);
}

int32_t TGridCommands::Add(int32_t current) {
  // Row 0 is the header; nothing happens there, or when there is no row editor.
  if (current < 1 || !ports_.RowEditor) return current;
  TRowEditor editor(grid(), state_.Grids[index_], -1, ports_.Editor);
  if (!RunRowEditor(editor)) return current;
  int32_t row = AddGridLine(grid(), editor.Values());
  // The line goes in before the grid functions run, so they see it.
  GridFunctions(TGridChange::Add);
  if (save_) save_();
  return row;
}

int32_t TGridCommands::Edit(int32_t current) {
  if (current < 1 || !ports_.RowEditor) return current;
  // The empty last row is not a line, so editing it opens an empty editor and counts as an Add,
  // which lets "add" functions run.
  const bool isLine = current <= RecordGridLineCount(grid());
  TRowEditor editor(grid(), state_.Grids[index_], isLine ? current : -1, ports_.Editor);
  if (!RunRowEditor(editor)) return current;
  int32_t row = EditGridLine(grid(), current, editor.Values());
  GridFunctions(isLine ? TGridChange::Edit : TGridChange::Add);
  if (save_) save_();
  return row;
}

bool TGridCommands::RunRowEditor(TRowEditor& editor) {
  // A number the grid functions would misread is refused, and the editor
  // comes back with the values as typed.
  while (ports_.RowEditor->RunRowEditor(editor)) {
    const std::optional<size_t> misread = editor.FirstMisreadNumber();
    if (!misread) return true;
    // A misread number with no prompter to report it ends the edit as if cancelled.
    if (!ports_.Prompter) return false;
    ports_.Prompter->Error(editor.NotANumberMessage(*misread));
  }
  return false;
}

int32_t TGridCommands::Remove(int32_t current) {
  if (grid().RowCount() <= 2 || current < 1 || current > RecordGridLineCount(grid())) return current;
  if (!ports_.Prompter || ports_.Prompter->Confirm(GridMsg::kConfirmRemove) != TPromptAnswer::Yes) return current;
  RemoveGridLine(grid(), current);
  GridFunctions(TGridChange::Remove);
  if (save_) save_();
  // With lines on rows 1..3 (5 rows), removing row 3 leaves 4 rows and returns 3, the empty last
  // row.
  return std::min(current, grid().RowCount() - 1);
}

int32_t TGridCommands::MoveUp(int32_t current) {
  if (!MoveGridLineUp(grid(), current)) return current;
  if (save_) save_();
  return current - 1;
}

int32_t TGridCommands::MoveDown(int32_t current) {
  if (!MoveGridLineDown(grid(), current)) return current;
  if (save_) save_();
  return current + 1;
}

void TGridCommands::GridFunctions(TGridChange change) {
  std::array<std::string, TTemplateState::kFieldCount> labels;
  std::array<std::string, TTemplateState::kFieldCount> texts;
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n) {
    labels[n - 1] = state_.FieldNames[n - 1];
    texts[n - 1] = fields_.FieldText(n);
  }
  // All field texts are read before any update is written, and updates apply in column order, so
  // when two columns target one field the later column's value stays.
  for (const TFieldUpdate& u : RunGridFunctions(grid(), state_.Grids[index_], labels, texts, change))
    fields_.SetFieldText(u.Field, u.Value);
}
