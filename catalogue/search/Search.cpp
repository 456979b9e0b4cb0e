/*
 * Runs the record search window's logic and reads records both for it and for the report.
 * ForEachSearchRecord walks the in-memory record table once, copying each record's ID, name and
 * fields into one reused TSearchRecordValues passed to a visitor; with All it also copies the
 * notes, extras, grids and checklist. TSearch keeps term rows: rows_ maps each row to a 1-based
 * slot in slots_, which holds the target, match type and values, while cells_ holds the three
 * texts the window shows for that row. ProcessInput routes clicks on a row's field, type and value
 * cells to menus and dialogs. PerformSearch adds to the search list each unlisted record that all
 * the filled terms accept, and SearchListGrid builds the listed records' grid from the display
 * columns.
 */
#include "catalogue/search/Search.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/DB.h"
#include "classlib/Text.h"
#include "engine/dataset/QuandraTable.h"

namespace {

// A source without a template reads as one shared empty template, so captions and type words come
// out empty instead of dereferencing null.
const TTemplateState& TemplateOf(const TSearchSource& source) {
  static const TTemplateState kEmpty;
  return source.Template != nullptr ? *source.Template : kEmpty;
}

std::string Lower(std::string_view s) { return classlib::LowerCase(s); }

// The template's column count is clamped to 0..kColumnCount, so a damaged count never indexes past
// the grid's Columns.
int GridDataColumns(const TTemplateState& t, int grid) {
  return std::clamp(t.Grids[grid - 1].ColCount, 0, TGridConfig::kColumnCount);
}

// The menu uses page 1 for the checklist, pages 2 and 3 for the two grids, and page 4 for the
// notes.
std::string PageName(const TTemplateState& t, int page) {
  return t.ReturnAttribute(TemplateKeys::kPageNames[page]);
}

// A column FindField did not find, or a null value, reads as an empty string; this is what keeps
// the columns skipped by a Listed read empty.
std::string Get(classlib::TField* f) { return f == nullptr || f->IsNull() ? std::string() : f->AsString(); }

}  // namespace

const std::string& TSearchRecordValues::ByCode(int code) const {
  static const std::string kEmpty;
  // Code 0 is the record name and codes 1 to Fields.size() are the fields; any other code returns
  // a reference to a static empty string, so callers can hold the result.
  if (code == 0) return Name;
  if (code >= 1 && code <= static_cast<int>(Fields.size())) return Fields[code - 1];
  return kEmpty;
}

void ForEachSearchRecord(TRecordModel& model, const std::function<void(const TSearchRecordValues&)>& visit,
                         TSearchRecordRead read) {
  // A closed model visits nothing.
  if (!model.IsOpen()) return;
  TQuandraTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName(TRecordTable::kTableName);
  t.Open();
  // The columns are looked up once for the walk, not once per record.
  classlib::TField* id = t.FindField(TRecordTable::kRecordID);
  classlib::TField* name = t.FindField(TRecordTable::kRecordName);
  std::array<classlib::TField*, TRecordTable::kFieldCount> fields{};
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) fields[n - 1] = t.FindField(TRecordTable::FieldColumn(n).c_str());
  // A Listed read looks up only the ID, name and field columns; the other pointers stay null, so
  // the visitor sees empty notes, extras, grids and checklist.
  const bool all = read == TSearchRecordRead::All;
  classlib::TField* notes = all ? t.FindField(TRecordTable::kNotes) : nullptr;
  classlib::TField* extra1 = all ? t.FindField(TRecordTable::kExtra1) : nullptr;
  classlib::TField* extra2 = all ? t.FindField(TRecordTable::kExtra2) : nullptr;
  classlib::TField* external = all ? t.FindField(TRecordTable::kExternalFile) : nullptr;
  classlib::TField* grid1 = all ? t.FindField(TRecordTable::kGrid1) : nullptr;
  classlib::TField* grid2 = all ? t.FindField(TRecordTable::kGrid2) : nullptr;
  classlib::TField* checklist = all ? t.FindField(TRecordTable::kChecklist) : nullptr;
  // One values object is reused for every record. Each member is overwritten before each visit, so
  // a visitor must copy anything it keeps past the call.
  TSearchRecordValues v;
  for (t.First(); !t.Eof(); t.Next()) {
    v.ID = Get(id);
    v.Name = Get(name);
    for (int n = 0; n < TRecordTable::kFieldCount; ++n) v.Fields[n] = Get(fields[n]);
    v.Notes = Get(notes);
    v.Extra1 = Get(extra1);
    v.Extra2 = Get(extra2);
    v.ExternalFile = Get(external);
    v.Grid1 = Get(grid1);
    v.Grid2 = Get(grid2);
    v.Checklist = Get(checklist);
    visit(v);
  }
  t.Close();
}

// ---- menu and type words

std::vector<TSearchFieldEntry> SearchFieldMenu(const TSearchSource& source) {
  const TTemplateState& t = TemplateOf(source);
  std::vector<TSearchFieldEntry> menu;
  auto add = [&](std::string caption, TSearchTarget target) {
    // Entries captioned "User Defined" (compared by SameText) stay in the menu but hidden; every
    // entry starts enabled, and FieldMenu disables the ones already in use.
    const bool visible = !classlib::SameText(caption, SearchMsg::kUserDefined);
    menu.push_back({std::move(caption), target, visible, true});
  };
  for (int n = 1; n <= TRecordTable::kFieldCount; ++n) add(t.FieldNames[n - 1], {TSearchKind::Field, n});
  add(source.RecordNameCaption, {TSearchKind::RecordName});
  add(PageName(t, 4), {TSearchKind::Notes});
  add(source.ExtraCaptions[0], {TSearchKind::ExtraOne});
  // The external file's caption, ExtraCaptions[2], comes before the second extra's,
  // ExtraCaptions[1], so the menu order differs from the array order.
  add(source.ExtraCaptions[2], {TSearchKind::ExternalFile});
  add(source.ExtraCaptions[1], {TSearchKind::ExtraTwo});
  for (int g = 1; g <= 2; ++g) {
    const std::string page = PageName(t, g + 1);
    // Each grid gets one entry for all of its columns (Column 0) plus one per data column; a grid
    // with ColCount 3 gives four entries.
    add(page + SearchMsg::kAllSuffix, {TSearchKind::Grid, 0, g, 0});
    for (int c = 1; c <= GridDataColumns(t, g); ++c)
      add(page + " - " + t.Grids[g - 1].Columns[c - 1].Name, {TSearchKind::Grid, 0, g, c});
  }
  add(PageName(t, 1), {TSearchKind::Checklist});
  return menu;
}

std::string SearchTypeWord(const TSearchSource& source, const TSearchTarget& target) {
  const TTemplateState& t = TemplateOf(source);
  switch (target.Kind) {
    case TSearchKind::Field:
      // A field code out of range has an empty type word, so it matches none of the special type
      // words.
      return target.Field >= 1 && target.Field <= TRecordTable::kFieldCount ? t.FieldTypes[target.Field - 1]
                                                                            : std::string();
    case TSearchKind::Grid:
      // The all-columns entry (Column 0) and any invalid grid or column are searched as "grid
      // text".
      if (target.Column < 1 || target.Column > TGridConfig::kColumnCount || target.Grid < 1 || target.Grid > 2)
        return "grid text";
      return "grid " + t.Grids[target.Grid - 1].Columns[target.Column - 1].DataType;
    case TSearchKind::Checklist:
      return "checklist";
    case TSearchKind::None:
      // Callers compare type words in lower case, so "Text" and "text" behave the same.
      return "Text";
    default:
      return "text";
  }
}

// A field, the record name, the notes, the extras or the external file may be used by only one
// row; grids, the checklist and an empty target may repeat.
bool SingleUseTarget(const TSearchTarget& target) {
  return target.Kind != TSearchKind::None && target.Kind != TSearchKind::Grid &&
         target.Kind != TSearchKind::Checklist;
}

// ---- value dialogs

std::optional<std::string> RangeEntryError(const TRangeEntry& entry, bool single) {
  if (single) {
    // A single value needs Value; a range needs both ends, and a missing From is reported before a
    // missing To.
    if (entry.Value.empty()) return std::string(SearchMsg::kEnterValue);
    return std::nullopt;
  }
  if (entry.From.empty()) return std::string(SearchMsg::kEnterFrom);
  if (entry.To.empty()) return std::string(SearchMsg::kEnterTo);
  return std::nullopt;
}

std::optional<std::string> SkillEntryError(const TSkillEntry& entry,
                                           const std::array<std::string, TTemplateState::kFeatureCount>& items) {
  // The item must be one of the template's features, or the entry is refused.
  if (std::find(items.begin(), items.end(), entry.Item) == items.end()) return std::string(SearchMsg::kInvalidSkill);
  return std::nullopt;
}

std::string SkillValueText(const TSkillEntry& entry) {
  std::string text = entry.Item;
  // For Item "Swim": Low "2" and High "5" give "Swim 2 < 5", Low alone gives "Swim > 2", and High
  // alone gives "Swim < 5"; any notes are appended after " Notes ".
  if (!entry.Low.empty() && !entry.High.empty()) text += " " + entry.Low + " < " + entry.High;
  else if (!entry.Low.empty()) text += " > " + entry.Low;
  else if (!entry.High.empty()) text += " < " + entry.High;
  if (!entry.Notes.empty()) text += " Notes " + entry.Notes;
  return text;
}

// ---- the search window's state

TSearch::TSearch(TRecordModel& model, std::array<int32_t, kDisplayColumnCount>& displayColumns, Ports ports,
                 TPlainTextFn plainText)
    : model_(model), displayColumns_(displayColumns), ports_(ports), plainText_(std::move(plainText)) {
  // The window starts with one row whose slot is -1, meaning no field has been chosen yet.
  ResetSlots();
  rows_ = {-1};
  cells_.resize(1);
}

TSearchSource TSearch::Source() const { return source_ ? source_() : TSearchSource{}; }

void TSearch::ResetSlots() {
  for (TSearchTerm& slot : slots_) {
    const int match = slot.MatchType;
    slot = TSearchTerm{};
    // The loop is kept inline so that every other member of the slot returns to its default.
    slot.MatchType = match;  // kept across a reset, as the type cell shows
  }
}

const TSearchTerm* TSearch::RowTerm(int row) const {
  // rows_.at throws for a row out of range. A value of -1 or 0 means the row has no slot; 1 to
  // kSlotCount is a 1-based slot.
  const int slot = rows_.at(row);
  return slot >= 1 && slot <= kSlotCount ? &slots_[slot - 1] : nullptr;
}

int TSearch::FreeSlot() const {
  // Returns the first free slot as a 1-based number, or -1 when all slots are taken.
  for (int i = 0; i < kSlotCount; ++i)
    if (slots_[i].Free()) return i + 1;
  return -1;
}

bool TSearch::AddTerm() {
  // The limit is checked before adding, so at most kMaxTermRows rows ever exist.
  if (TermRowCount() >= kMaxTermRows) {
    ports_.Prompter->Information(SearchMsg::kMaxTerms);
    return false;
  }
  // A new row gets slot 0 and takes a slot only when a field is chosen for it.
  rows_.push_back(0);
  cells_.emplace_back();
  return true;
}

bool TSearch::NewSearch() {
  // Any answer but Yes keeps the current terms.
  if (ports_.Prompter->Confirm(SearchMsg::kConfirmNewSearch) != TPromptAnswer::Yes) return false;
  ResetSlots();
  rows_ = {-1};
  cells_.assign(1, {});
  return true;
}

std::vector<TSearchFieldEntry> TSearch::FieldMenu() const {
  std::vector<TSearchFieldEntry> menu = SearchFieldMenu(Source());
  for (int row = 0; row < TermRowCount(); ++row) {
    const TSearchTerm* term = RowTerm(row);
    // Rows without a field, or with a target that may repeat, disable nothing.
    if (term == nullptr || !SingleUseTarget(term->Target)) continue;
    for (TSearchFieldEntry& entry : menu)
      if (entry.Target == term->Target) entry.Enabled = false;
  }
  return menu;
}

void TSearch::SelectField(int row, const TSearchFieldEntry& entry) {
  // slot refers into rows_, so giving it a free slot records that slot for the row.
  int& slot = rows_.at(row);
  if (slot < 1 || slot > kSlotCount) {
    const int free = FreeSlot();
    if (free < 0) return;  // ten rows never use up fifty slots; kept safe anyway
    slot = free;
  }
  TSearchTerm& term = slots_[slot - 1];
  term.Target = entry.Target;
  // A new field clears the old values and the value cell, since they belonged to the old field's
  // type.
  term.Low.clear();
  term.High.clear();
  auto& cells = cells_[row];
  cells[0] = entry.Caption;
  // The type cell is filled only the first time, so a later change of field keeps the chosen match
  // type.
  if (cells[1].empty()) {
    term.MatchType = kIncludes;
    cells[1] = SearchMsg::kIncludes;
  }
  cells[2].clear();
}

void TSearch::SetMatchType(int row, int matchType) {
  const int slot = rows_.at(row);
  if (slot < 1 || slot > kSlotCount) return;
  // Any value other than kDoesNotInclude is stored as kIncludes.
  slots_[slot - 1].MatchType = matchType == kDoesNotInclude ? kDoesNotInclude : kIncludes;
  cells_[row][1] = matchType == kDoesNotInclude ? SearchMsg::kDoesNotInclude : SearchMsg::kIncludes;
}

void TSearch::ProcessInput(int row, int column) {
  if (row < 0 || row >= TermRowCount()) return;
  if (column == 0) {
    std::vector<TSearchFieldEntry> menu = FieldMenu();
    std::vector<TMenuItem> items;
    std::vector<size_t> index;
    for (size_t i = 0; i < menu.size(); ++i) {
      if (!menu[i].Visible || !menu[i].Enabled) continue;
      items.push_back({menu[i].Caption, {}});
      index.push_back(i);
    }
    // index maps a popup position back to the full menu, past the hidden and disabled entries.
    const auto chosen = ports_.Menus->PopUp(items);
    if (chosen && chosen->size() == 1 && chosen->front() < index.size()) SelectField(row, menu[index[chosen->front()]]);
    return;
  }
  // A row without a field has no slot to take a type or a value.
  if (RowTerm(row) == nullptr) return;
  if (column == 1) {
    const auto chosen = ports_.Menus->PopUp({{SearchMsg::kIncludes, {}}, {SearchMsg::kDoesNotInclude, {}}});
    // Position 1 of the popup is "does not include"; any other single pick is "includes".
    if (chosen && chosen->size() == 1) SetMatchType(row, chosen->front() == 1 ? kDoesNotInclude : kIncludes);
    return;
  }
  if (column == 2) ChooseValue(row);
}

namespace {

// The category menu: siblings in reverse order, as the window inserts each in
// front of the ones before it.
std::vector<TMenuItem> CategoryMenu(const std::vector<TChoiceNode>& nodes) {
  std::vector<TMenuItem> items;
  // A category is picked too: its term matches every value under it.
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
    items.push_back({it->Text, CategoryMenu(it->Children), true, true});
  return items;
}

}  // namespace

void TSearch::ChooseValue(int row) {
  // Called only for a row whose RowTerm is not null, as ProcessInput checks first, so rows_[row]
  // is a valid slot.
  TSearchTerm& term = slots_[rows_[row] - 1];
  const TSearchSource source = Source();
  const std::string word = Lower(SearchTypeWord(source, term.Target));
  auto& cell = cells_[row][2];
  // Only field targets get the category tree. A grid column of type drop down has the word "grid
  // drop down" and takes the range dialog instead.
  if (word == "drop down" && term.Target.Kind == TSearchKind::Field) {
    const auto tree = ParseChoiceTree(TemplateOf(source).ChoiceTrees[term.Target.Field - 1]);
    const auto chosen = ports_.Menus->PopUp(CategoryMenu(tree));
    if (!chosen || chosen->empty()) return;
    // Back from the reversed menu to the tree's own indexes.
    std::vector<size_t> path;
    const std::vector<TChoiceNode>* level = &tree;
    for (size_t i : *chosen) {
      // An index past its level ends the choice and leaves the term unchanged.
      if (i >= level->size()) return;
      // The popup index counts from the reversed end; in a level of 4 nodes, popup index 0 is tree
      // index 3.
      const size_t index = level->size() - 1 - i;
      path.push_back(index);
      level = &(*level)[index].Children;
    }
    // The chosen value is kept in Low only; High is cleared.
    term.Low = DropDownValue(tree, path);
    term.High.clear();
    cell = term.Low;
    return;
  }
  if (word == "checklist") {
    const TTemplateState& t = TemplateOf(source);
    // A term whose NotesMatch is anything but 1 opens the dialog with partial matching of notes
    // ticked.
    TSkillEntry entry{term.Item, term.Low, term.High, term.ItemNotes, term.NotesMatch != 1};
    const std::array<std::string, 3> labels = {t.Attributes[12].Value, t.Attributes[13].Value,
                                               t.Attributes[14].Value};
    const auto result = ports_.Dialogs->SelectSkill(entry, SearchMsg::kSkillCaptionPrefix + PageName(t, 1), labels,
                                                    std::vector<std::string>(t.Features.begin(), t.Features.end()));
    // An item that is not one of the features discards the whole answer.
    if (!result || SkillEntryError(*result, t.Features)) return;
    term.Low = result->Low;
    term.High = result->High;
    term.ItemNotes = result->Notes;
    term.Item = result->Item;
    term.NotesMatch = result->PartialMatch ? 2 : 1;
    cell = SkillValueText(*result);
    return;
  }
  TRangeEntry initial;
  // Equal ends prefill the single-value box; this is how a value stored by the single branch below
  // is recognised the next time.
  if (term.Low == term.High) initial.Value = term.Low;
  initial.From = term.Low;
  initial.To = term.High;
  // The date form is used when the type word contains "date", as in "grid date".
  const auto result = ports_.Dialogs->SelectRange(initial, word.find("date") != std::string::npos);
  if (!result) return;
  const auto& [entry, single] = *result;
  if (RangeEntryError(entry, single)) return;
  if (single) {
    // A single value is stored as equal Low and High.
    term.Low = term.High = entry.Value;
    cell = entry.Value;
  } else {
    term.Low = entry.From;
    term.High = entry.To;
    // A range shows as From and To joined by " < ", the same separator SkillValueText uses.
    cell = entry.From + " < " + entry.To;
  }
}

// ---- the search

bool TSearch::TermHolds(const TSearchTerm& term, const TSearchRecordValues& v) const {
  const TSearchSource source = Source();
  const TSearchTarget& target = term.Target;
  switch (target.Kind) {
    case TSearchKind::Field: {
      if (target.Field < 1 || target.Field > TRecordTable::kFieldCount) return false;
      const std::string& value = v.Fields[target.Field - 1];
      // Fields of type drop down are tested against the chosen category; every other field type is
      // tested as text.
      if (Lower(SearchTypeWord(source, target)) == "drop down") return DropDownTest(value, term);
      return TextTest(value, term);
    }
    case TSearchKind::RecordName:
      return TextTest(v.Name, term);
    case TSearchKind::ExtraOne:
      return TextTest(v.Extra1, term);
    case TSearchKind::ExternalFile:
      return TextTest(v.ExternalFile, term);
    case TSearchKind::ExtraTwo:
      return MemoTest(v.Extra2, term);
    case TSearchKind::Notes:
      // The notes are first turned into plain text when a converter was given.
      return MemoTest(plainText_ ? plainText_(v.Notes) : v.Notes, term);
    case TSearchKind::Grid: {
      // A target with Column 0 tests every grid column from 1 to kColumnCount; any other target
      // tests only its own column.
      TGridModel grid(1, 2);
      grid.LoadFromText(target.Grid == 1 ? v.Grid1 : v.Grid2);
      const int first = target.Column == 0 ? 1 : target.Column;
      const int last = target.Column == 0 ? TGridConfig::kColumnCount : target.Column;
      return GridTest(grid, first, last, term);
    }
    case TSearchKind::Checklist: {
      std::vector<TChecklistItem> items;
      try {
        if (!v.Checklist.empty()) items = ReadChecklist(v.Checklist);
      } catch (const ECatalogueFormatError&) {
        items.clear();  // an unreadable checklist holds no ticked item
      }
      return ChecklistTest(items, TemplateOf(source).Features, term);
    }
    case TSearchKind::None:
      // A row with no target accepts every record.
      return true;
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

int TSearch::PerformSearch() {
  // Terms are collected once before the walk; rows without a slot and free slots add no condition,
  // so with no terms every unlisted record that has an ID is added.
  std::vector<const TSearchTerm*> terms;
  for (int row = 0; row < TermRowCount(); ++row)
    if (const TSearchTerm* term = RowTerm(row); term != nullptr && !term->Free()) terms.push_back(term);
  int added = 0;
  TSearchList& list = model_.SearchList();
  ForEachSearchRecord(model_,
                [&](const TSearchRecordValues& v) {
                  // Records without an ID and records already listed are skipped, so a repeated
                  // search adds only new records and the count reports only those.
                  if (v.ID.empty() || list.Contains(v.ID)) return;
                  for (const TSearchTerm* term : terms)
                    if (!TermHolds(*term, v)) return;
                  list.Add(v.ID);
                  ++added;
                });
  // A search that adds nothing tells the user so and returns 0.
  if (added == 0) ports_.Prompter->Information(SearchMsg::kNoNewItems);
  return added;
}

std::string TSearch::ColumnCaption(int code) const {
  const TSearchSource source = Source();
  if (code == 0) return source.RecordNameCaption;
  if (code >= 1 && code <= TRecordTable::kFieldCount) return TemplateOf(source).FieldNames[code - 1];
  return {};
}

TGridModel TSearch::SearchListGrid() const {
  std::vector<int> codes;
  // Unset display entries (-1) and codes past the last field are skipped.
  for (int32_t code : displayColumns_)
    if (code >= 0 && code <= TRecordTable::kFieldCount) codes.push_back(code);
  // One column more than the display codes, for the record ID in column 0.
  const int32_t cols = static_cast<int32_t>(codes.size()) + 1;
  // The listed records' cells, row after row; the grid is sized once at the end.
  std::vector<std::string> cells;
  const TSearchList& list = model_.SearchList();
  // An empty list skips the table walk entirely, and a Listed read leaves the larger columns
  // unread.
  if (!list.Items().empty())
    ForEachSearchRecord(
        model_,
        [&](const TSearchRecordValues& v) {
          if (!list.Contains(v.ID)) return;
          cells.push_back(v.ID);
          for (int code : codes) cells.push_back(code == 0 ? v.Name : v.Fields[code - 1]);
        },
        TSearchRecordRead::Listed);
  // Every listed record pushed exactly cols cells; for example cols 3 and 6 cells give 2 rows.
  const int32_t rows = static_cast<int32_t>(cells.size() / cols);
  // The header row plus one row per record, with at least two rows, so an empty list still shows
  // the header and one blank line.
  TGridModel grid(cols, std::max(2, rows + 1));
  grid.SetCell(0, 0, SearchMsg::kRecordIDHeader);
  for (size_t i = 0; i < codes.size(); ++i) grid.SetCell(static_cast<int32_t>(i) + 1, 0, ColumnCaption(codes[i]));
  for (size_t i = 0; i < cells.size(); ++i)
    grid.SetCell(static_cast<int32_t>(i % cols), static_cast<int32_t>(i / cols) + 1, std::move(cells[i]));
  return grid;
}

TSearch::TListBasis TSearch::ListBasis() const {
  // Gathers what SearchListGrid depends on: whether the model is open, its change count, the
  // listed IDs, and the valid display codes with their captions.
  TListBasis basis;
  basis.Open = model_.IsOpen();
  basis.RecordChanges = model_.ChangeCount();
  basis.Listed = model_.SearchList().Items();
  for (int32_t code : displayColumns_) {
    if (code < 0 || code > TRecordTable::kFieldCount) continue;
    basis.Columns.push_back(code);
    basis.Captions.push_back(ColumnCaption(code));
  }
  return basis;
}

void TSearch::ClearList() {
  model_.SearchList().Clear();
  ports_.Prompter->Information(SearchMsg::kCleared);
}

bool TSearch::SetupDisplay() {
  std::vector<std::pair<std::string, int32_t>> menu;
  for (int code = 0; code <= TRecordTable::kFieldCount; ++code) {
    const std::string caption = ColumnCaption(code);
    // Captions that read "User Defined" are left out both of the choices and of the current
    // selection.
    if (caption != SearchMsg::kUserDefined) menu.emplace_back(caption, code);
  }
  std::vector<int32_t> current;
  for (int32_t code : displayColumns_)
    if (code >= 0 && code <= TRecordTable::kFieldCount && ColumnCaption(code) != SearchMsg::kUserDefined)
      current.push_back(code);
  const auto chosen = ports_.Dialogs->SelectDisplay(menu, current);
  if (!chosen) return false;
  // The display columns are first all set to -1, then filled with the chosen codes in order;
  // choices beyond the array's size are dropped.
  displayColumns_.fill(-1);
  for (size_t i = 0; i < chosen->size() && i < displayColumns_.size(); ++i) displayColumns_[i] = (*chosen)[i];
  return true;
}

bool TSearch::JumpToRecord(const std::string& recordID) {
  if (recordID.empty() || !model_.IsOpen()) return false;
  // An unknown record returns false and leaves the sort order untouched.
  if (!model_.GoToRecord(recordID)) return false;
  model_.SetSortOrder(0);
  return true;
}
