// The record's two grids as a record part (stored in grid_1 and grid_2) and
// the grid pages' commands: Add, Edit, Remove, Move Up and Move Down, each
// followed by the grid functions and the record's save.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "catalogue/config/TemplateState.h"
#include "catalogue/fields/Fields.h"
#include "catalogue/grids/GridFunctions.h"
#include "catalogue/grids/RecordGrid.h"
#include "catalogue/records/RecordBinder.h"

class TRecordGrids : public IRecordPart {
 public:
  // state gives each grid's layout; it outlives this.
  explicit TRecordGrids(const TTemplateState& state);

  TGridModel& Grid(int index) { return grids_[index]; }
  const TGridModel& Grid(int index) const { return grids_[index]; }
  // Both grids emptied to their template layout (header and one empty row).
  void Reset();
  // Grid index from grid text; a stream that does not load leaves the empty
  // layout. The header captions are the template's either way. The text of
  // such a stream (damaged, or of a form this program does not know) is what
  // the record keeps until the grid is changed.
  void LoadGrid(int index, const std::string& text);

  void SaveToRow(TRecordRow& row) override;
  void LoadFromRow(const TRecordRow& row) override;
  void NewRecord(TRecordRow& row) override;
  void CopyTo(TDataRecord& record) override;
  void PasteFrom(const TDataRecord& record, TRecordRow& row) override;

 private:
  void WriteHeader(int index);
  // What goes into the record for grid index.
  std::string StoredText(int index) const;
  const TTemplateState& state_;
  std::array<TGridModel, TTemplateState::kGridCount> grids_;
  // A stream that did not load, and the layout shown in its place.
  struct TUnread {
    std::string Text;
    std::string Shown;
  };
  std::array<std::optional<TUnread>, TTemplateState::kGridCount> unread_;
};

// The row editor's window: true when closed with "OK".
class IRowEditorPort {
 public:
  virtual ~IRowEditorPort() = default;
  virtual bool RunRowEditor(TRowEditor& editor) = 0;
};

struct TGridCommandPorts {
  IPrompter* Prompter = nullptr;
  IRowEditorPort* RowEditor = nullptr;
  TRowEditor::Ports Editor;
};

// The buttons of one grid page. Commands take the grid's current row and
// return the row to make current.
class TGridCommands {
 public:
  // save runs the record model's SaveRecordData.
  TGridCommands(TRecordGrids& grids, int index, const TTemplateState& state, IFieldHost& fields,
                TGridCommandPorts ports, std::function<void()> save)
      : grids_(grids), index_(index), state_(state), fields_(fields), ports_(ports), save_(std::move(save)) {}

  int32_t Add(int32_t current);
  // Edit on the empty last row adds a line.
  int32_t Edit(int32_t current);
  // Asks first; the header and the empty last row are never removed.
  int32_t Remove(int32_t current);
  int32_t MoveUp(int32_t current);
  int32_t MoveDown(int32_t current);

 private:
  TGridModel& grid() { return grids_.Grid(index_); }
  // The row editor until it closes with values the grid can take; false
  // when cancelled.
  bool RunRowEditor(TRowEditor& editor);
  void GridFunctions(TGridChange change);

  TRecordGrids& grids_;
  int index_;
  const TTemplateState& state_;
  IFieldHost& fields_;
  TGridCommandPorts ports_;
  std::function<void()> save_;
};
