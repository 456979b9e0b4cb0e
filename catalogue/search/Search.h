// The search window's state and rules: up to ten terms kept in fifty term
// slots for the program's run, the field menu, value entry, the search over
// the record table that adds matching records to the search list, the search
// list display and the jump to a listed record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/formats/GridModel.h"
#include "catalogue/ports/Ports.h"
#include "catalogue/search/SearchMessages.h"
#include "catalogue/search/SearchTests.h"

class TRecordModel;

// One record's values as the search and the report read them.
struct TSearchRecordValues {
  std::string ID;
  std::string Name;
  std::array<std::string, 26> Fields;  // fields 1 to 26
  std::string Notes, Extra1, Extra2, ExternalFile, Grid1, Grid2, Checklist;

  // Code 0 the record name, 1 to 26 a field; empty for other codes.
  const std::string& ByCode(int code) const;
};

// What a walk over the records reads: everything a term can test, or only
// what the search list and the report show (ID, record name, fields; the
// other values are left empty).
enum class TSearchRecordRead { All, Listed };

// Visits every record of the open database's record table through a cursor
// of its own, so the main window's record stays where it is. Nothing when no
// database is open.
void ForEachSearchRecord(TRecordModel& model, const std::function<void(const TSearchRecordValues&)>& visit,
                         TSearchRecordRead read = TSearchRecordRead::All);

// What the search shows of the main window: the template (labels, types,
// choice trees, grid columns, features, attributes) and the captions of the
// record-name label and of the extra one, extra two and external-file labels.
struct TSearchSource {
  const TTemplateState* Template = nullptr;
  std::string RecordNameCaption;
  std::array<std::string, 3> ExtraCaptions;
};

// One entry of the field menu.
struct TSearchFieldEntry {
  std::string Caption;
  TSearchTarget Target;
  bool Visible = true;
  bool Enabled = true;
};

// The fields in menu order: fields 1 to 26, record name, notes, extra one,
// external file, extra two, grid one (all, then each column), grid two
// likewise, checklist. Entries captioned "User Defined" are hidden.
std::vector<TSearchFieldEntry> SearchFieldMenu(const TSearchSource& source);
// The type word of a target: a field's type text, "text", "grid text",
// "grid " + the column's data type, or "checklist".
std::string SearchTypeWord(const TSearchSource& source, const TSearchTarget& target);
// Targets that one term at most may use (fields, record name, notes, extras).
bool SingleUseTarget(const TSearchTarget& target);

// The value dialog "Select Range": a single value or a from/to range.
struct TRangeEntry {
  std::string Value;  // the specific value box
  std::string From;
  std::string To;
};
// What "OK" beside the value (single) or below the range refuses; nothing
// when the entry is accepted.
std::optional<std::string> RangeEntryError(const TRangeEntry& entry, bool single);

// The checklist-item dialog "Select Skill".
struct TSkillEntry {
  std::string Item;
  std::string Low;
  std::string High;
  std::string Notes;
  bool PartialMatch = true;
};
std::optional<std::string> SkillEntryError(const TSkillEntry& entry,
                                           const std::array<std::string, TTemplateState::kFeatureCount>& items);
// The Value cell of a checklist term: the item, then its bounds, then its notes.
std::string SkillValueText(const TSkillEntry& entry);

// The modal dialogs of value entry; each returns nothing when cancelled.
class ISearchDialogs {
 public:
  virtual ~ISearchDialogs() = default;
  // dateMode: the boxes take dates only, through the date menu. Returns the
  // entry and whether "OK" was the single value's (else the range's).
  virtual std::optional<std::pair<TRangeEntry, bool>> SelectRange(const TRangeEntry& initial, bool dateMode) = 0;
  virtual std::optional<TSkillEntry> SelectSkill(const TSkillEntry& initial, const std::string& caption,
                                                 const std::array<std::string, 3>& labels,
                                                 const std::vector<std::string>& items) = 0;
  // "Set Search Display": the display columns chosen (codes 0 to 26), or
  // nothing when cancelled.
  virtual std::optional<std::vector<int32_t>> SelectDisplay(const std::vector<std::pair<std::string, int32_t>>& menu,
                                                            const std::vector<int32_t>& current) = 0;
};

// A note's plain text from its stored form.
using TPlainTextFn = std::function<std::string(std::string_view stored)>;

class TSearch {
 public:
  static constexpr int kSlotCount = 50;
  static constexpr int kMaxTermRows = 10;
  static constexpr int kDisplayColumnCount = 50;

  struct Ports {
    IPrompter* Prompter = nullptr;
    IMenuChooser* Menus = nullptr;
    ISearchDialogs* Dialogs = nullptr;
  };

  // model, displayColumns (the settings' 50 codes) and the ports must outlive
  // the search. plainText reads notes; without one the stored text is searched.
  TSearch(TRecordModel& model, std::array<int32_t, kDisplayColumnCount>& displayColumns, Ports ports,
          TPlainTextFn plainText = {});

  // Read each time it is needed, so label edits show.
  void SetSource(std::function<TSearchSource()> source) { source_ = std::move(source); }
  TSearchSource Source() const;

  // ---- terms
  int TermRowCount() const { return static_cast<int>(rows_.size()); }
  // The slot of a term row, or nothing before a field is chosen.
  const TSearchTerm* RowTerm(int row) const;
  // The three cells of a term row.
  const std::array<std::string, 3>& RowCells(int row) const { return cells_.at(row); }
  // "Add Term": false (the user is told) when ten rows exist.
  bool AddTerm();
  // "New Search" after the user's Yes: one empty row, all slots free.
  bool NewSearch();
  // The field menu with entries used by other rows disabled.
  std::vector<TSearchFieldEntry> FieldMenu() const;
  // Choosing entry for row: the row takes a free slot when it has none.
  void SelectField(int row, const TSearchFieldEntry& entry);
  void SetMatchType(int row, int matchType);
  // The click on a cell of row (0 field, 1 type, 2 value): the menus and
  // dialogs of entry. Rows without a field take no type or value.
  void ProcessInput(int row, int column);

  // ---- search and list
  // Tests every record not yet on the search list and adds those all terms
  // hold for; tells the user when none was added. Returns the count added.
  int PerformSearch();
  // The search list as shown: "Record ID", then the display columns.
  TGridModel SearchListGrid() const;
  // All that SearchListGrid depends on: a grid made while this stayed equal
  // is still what it would make, so a window need not make it again.
  struct TListBasis {
    bool Open = false;
    uint64_t RecordChanges = 0;
    std::vector<std::string> Listed;
    std::vector<int32_t> Columns;       // the display columns shown, in order
    std::vector<std::string> Captions;  // and their headers
    bool operator==(const TListBasis&) const = default;
  };
  TListBasis ListBasis() const;
  // "Clear": empties the search list and tells the user.
  void ClearList();
  // "Setup": the display columns dialog.
  bool SetupDisplay();
  const std::array<int32_t, kDisplayColumnCount>& DisplayColumns() const { return displayColumns_; }
  // "View": saves the main window's record and loads the listed one, sorted
  // by record ID. False when the ID is no record's.
  bool JumpToRecord(const std::string& recordID);

  // Field, record name and label captions of codes 0 to 26.
  std::string ColumnCaption(int code) const;

 private:
  int FreeSlot() const;
  void ResetSlots();
  void ChooseValue(int row);
  bool TermHolds(const TSearchTerm& term, const TSearchRecordValues& values) const;

  TRecordModel& model_;
  std::array<int32_t, kDisplayColumnCount>& displayColumns_;
  Ports ports_;
  TPlainTextFn plainText_;
  std::function<TSearchSource()> source_;
  std::array<TSearchTerm, kSlotCount> slots_;
  // Per term row: -1 before a field is chosen on the first row, 0 on an added
  // row, else the slot number 1 to 50.
  std::vector<int> rows_;
  std::vector<std::array<std::string, 3>> cells_;
};
