/*
 * Turns a field's type words into editors and handles the clicks on field edits and labels. Type
 * words are matched as lowercase substrings, so a type naming several editors opens the first in
 * FieldEditorOf's order. A drop-down's choices are kept as indented lines: ParseChoiceTree builds
 * nodes from them, MakeMenu turns them into a pop-up after two fixed entries, and DropDownField
 * maps the picked path back through DropDownValue. TFieldController sends each click to one
 * handler, which returns without change when its port is null or the user cancels, and changes
 * field text only through host_.
 */
#include "catalogue/fields/Fields.h"

#include <charconv>
#include <unordered_set>

#include "catalogue/records/FieldTexts.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/Text.h"

namespace {

bool Holds(const std::string& lowerType, const char* word) { return lowerType.find(word) != std::string::npos; }

// Splits on CR, LF or CR LF; a final line end adds no empty line, but inner blank lines stay:
// "a\r\n\r\nb" gives "a", "", "b".
std::vector<std::string> StreamLines(std::string_view stream) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < stream.size()) {
    size_t end = stream.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = stream.size();
    lines.emplace_back(stream.substr(start, end - start));
    start = end;
    if (start < stream.size() && stream[start] == '\r') ++start;
    if (start < stream.size() && stream[start] == '\n') ++start;
  }
  return lines;
}

void CollectChoiceValues(const std::vector<TChoiceNode>& level, const std::string& above,
                         std::unordered_map<std::string, std::string>& values, std::unordered_set<std::string>& twice) {
  for (const TChoiceNode& node : level) {
    // The value runs from the deepest text up: "Europe" under "Coins" gives "Europe : Coins".
    const std::string value = above.empty() ? node.Text : node.Text + " : " + above;
    // A value longer than a field holds would not be stored whole; the
    // choices below it are longer still.
    if (value.size() > TRecordTable::kStringSize) continue;
    // The first value stays until UniqueChoiceValues erases every text marked here; a too-long
    // choice is skipped with its subtree and never counts as a repeat.
    if (!values.emplace(node.Text, value).second) twice.insert(node.Text);
    CollectChoiceValues(node.Children, value, values, twice);
  }
}

}  // namespace

// The order of the checks decides mixed types: "relational date" opens the date editor.
TFieldEditor FieldEditorOf(std::string_view type) {
  std::string t = classlib::AnsiLowerCase(type);
  if (Holds(t, "date")) return TFieldEditor::Date;
  if (Holds(t, "relational")) return TFieldEditor::Relational;
  if (Holds(t, "drop down")) return TFieldEditor::DropDown;
  if (Holds(t, "barcode")) return TFieldEditor::Barcode;
  if (Holds(t, "quantity")) return TFieldEditor::Quantity;
  return TFieldEditor::None;
}

bool IsTypedInType(std::string_view type) {
  std::string t = classlib::AnsiLowerCase(type);
  return t.empty() || Holds(t, "text") || Holds(t, "numeric") || Holds(t, "money");
}

std::vector<std::string> FieldTypeChoices() {
  // The empty last entry is the typeless choice, which IsTypedInType treats as typed in.
  return {"barcode", "date", "drop down", "money", "numeric", "quantity", "relational", "text", ""};
}

// 23 gives "other_3"; n is not range-checked.
std::string FieldColumnName(int n) { return n <= 20 ? "field_" + std::to_string(n) : "other_" + std::to_string(n - 20); }

std::vector<std::string> FindFields(const TTemplateState& state, std::string_view word) {
  std::vector<std::string> columns;
  std::string w = classlib::AnsiLowerCase(word);
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n)
    if (classlib::AnsiLowerCase(state.FieldTypes[n - 1]).find(w) != std::string::npos)
      columns.push_back(FieldColumnName(n));
  return columns;
}

std::vector<int> RelationalFields(const TTemplateState& state) {
  std::vector<int> fields;
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n)
    if (FieldEditorOf(state.FieldTypes[n - 1]) == TFieldEditor::Relational) fields.push_back(n);
  return fields;
}

std::vector<TChoiceNode> ParseChoiceTree(std::string_view stream) {
  std::vector<TChoiceNode> roots;
  // The open nodes from the top down with their levels: a new line hangs
  // below the deepest one of a smaller level.
  std::vector<std::pair<size_t, TChoiceNode*>> open;
  for (const std::string& line : StreamLines(stream)) {
    // The level is the count of leading tabs and spaces, each counting one; a line of only blanks
    // is skipped.
    size_t level = line.find_first_not_of("\t ");
    if (level == std::string::npos) continue;
    while (!open.empty() && open.back().first >= level) open.pop_back();
    std::vector<TChoiceNode>& siblings = open.empty() ? roots : open.back().second->Children;
    siblings.push_back({line.substr(level), {}});
    // Pointers on open stay valid: a push goes only into the children of the deepest open node,
    // whose earlier children were already popped.
    open.emplace_back(level, &siblings.back());
  }
  return roots;
}

std::string ChoiceTreeStream(std::string_view editorText) {
  std::string stream;
  // Every line, the last one and blank ones too, ends in CR LF.
  for (const std::string& line : StreamLines(editorText)) stream += line + "\r\n";
  return stream;
}

std::string DropDownValue(const std::vector<TChoiceNode>& tree, const std::vector<size_t>& path) {
  std::string value;
  const std::vector<TChoiceNode>* level = &tree;
  for (size_t index : path) {
    // An index past its level's end gives an empty value, and so does an empty path.
    if (index >= level->size()) return std::string();
    const TChoiceNode& node = (*level)[index];
    value = value.empty() ? node.Text : node.Text + " : " + value;
    level = &node.Children;
  }
  return value;
}

std::unordered_map<std::string, std::string> UniqueChoiceValues(const std::vector<TChoiceNode>& tree) {
  std::unordered_map<std::string, std::string> values;
  std::unordered_set<std::string> twice;
  CollectChoiceValues(tree, std::string(), values, twice);
  for (const std::string& text : twice) values.erase(text);
  return values;
}

std::string RelationalValue(std::string_view recordName, std::string_view recordID) {
  // The field holds 80 bytes: the name gives way, so the ID "View" reads stays whole.
  const size_t tail = 3 + recordID.size();
  // An ID of "123" leaves a tail of 6 bytes and 74 for the name; an ID too long for the field
  // leaves no room for it.
  const size_t room = tail < TRecordTable::kStringSize ? TRecordTable::kStringSize - tail : 0;
  return std::string(classlib::Utf8TruncateBytes(recordName, room)) + " : " + std::string(recordID);
}

std::string RelatedID(std::string_view value) {
  // The last " : " is used so a name holding " : " still gives the ID: "Coin : A : 12" gives "12".
  size_t at = value.rfind(" : ");
  if (at == std::string_view::npos) return std::string();
  return std::string(value.substr(at + 3));
}

int64_t QuantityAmount(const TQuantityEntry& entry) {
  std::string text = (entry.Remove ? "-" : "") + entry.Amount;
  int64_t v = 0;
  const char* last = text.data() + text.size();
  auto r = std::from_chars(text.data(), last, v);
  // The whole text must read as a number: "+5", "5x", an overflowing value or an Amount already
  // starting with "-" under Remove all give 0.
  if (text.empty() || r.ec != std::errc() || r.ptr != last) return 0;
  return v;
}

bool TFieldController::FieldReadOnly(int n) const {
  // A number outside 1..26 counts as read-only.
  return n < 1 || n > TTemplateState::kFieldCount || !IsTypedInType(state_.FieldTypes[n - 1]);
}

void TFieldController::ProcessField(int n) {
  if (n < 1 || n > TTemplateState::kFieldCount) return;
  switch (FieldEditorOf(state_.FieldTypes[n - 1])) {
    case TFieldEditor::Date: DateField(n); break;
    case TFieldEditor::Relational: RelationalField(n); break;
    case TFieldEditor::DropDown: DropDownField(n); break;
    case TFieldEditor::Barcode: BarcodeField(n); break;
    case TFieldEditor::Quantity: QuantityField(n); break;
    case TFieldEditor::None: break;
  }
}

void TFieldController::DateField(int n) {
  if (!ports_.Menus) return;
  auto picked = ports_.Menus->PopUp({{FieldMsg::kSelectDate, {}}, {FieldMsg::kClearDate, {}}});
  if (!picked || picked->empty()) return;
  // Entry 1 is "Clear"; entry 0 goes on to the calendar.
  if ((*picked)[0] == 1) {
    host_.SetFieldText(n, std::string());
    return;
  }
  if (!ports_.Dates) return;
  // Without a clock the calendar opens on a default date.
  TCalendarDate today = ports_.Clock ? ports_.Clock->Now().Date : TCalendarDate{};
  auto date = ports_.Dates->PickDate(today);
  if (!date) return;  // a cancelled calendar writes nothing
  host_.SetFieldText(n, FormatPickedDate(*date));
}

void TFieldController::RelationalField(int n) {
  if (!ports_.Menus) return;
  // Paths: {0} clears, {1, 0} or {1, 1} pick from the database or the search list, {2} views, {3}
  // opens the diagram.
  auto picked = ports_.Menus->PopUp({{FieldMsg::kClearField, {}},
                                     {FieldMsg::kSelect, {{FieldMsg::kFromDatabase, {}}, {FieldMsg::kFromSearchList, {}}}},
                                     {FieldMsg::kView, {}},
                                     {FieldMsg::kDiagram, {}}});
  if (!picked || picked->empty()) return;
  const std::vector<size_t>& p = *picked;
  if (p[0] == 0) {
    host_.SetFieldText(n, std::string());
  } else if (p[0] == 1 && p.size() == 2 && p[1] <= 1 && ports_.PickList) {
    const bool searchList = p[1] == 1;
    TPickRequest request;
    request.Caption = searchList ? FieldMsg::kFromSearchList : FieldMsg::kFromDatabase;
    request.OkCaption = FieldMsg::kPickOk;
    request.Entries = host_.RelatedEntries(searchList);
    auto index = ports_.PickList->PickOne(request);
    // An index outside the list shown writes nothing.
    if (index && *index < request.Entries.size()) host_.SetFieldText(n, request.Entries[*index]);
  } else if (p[0] == 2) {
    ViewRelated(n);
  } else if (p[0] == 3) {
    auto picked = host_.ShowDiagram(RelationalFields(state_));
    if (picked) {
      std::string id = *picked;
      // The diagram returns "ID" + record ID; ViewRecord takes the bare ID.
      if (id.rfind("ID", 0) == 0) id = id.substr(2);
      if (!id.empty()) host_.ViewRecord(id);
    }
  }
}

void TFieldController::ViewRelated(int n) {
  // An empty field or a value without " : " views nothing.
  std::string id = RelatedID(host_.FieldText(n));
  if (!id.empty()) host_.ViewRecord(id);
}

std::vector<TMenuItem> TFieldController::MakeMenu(int n) const {
  std::vector<TMenuItem> items;
  if (n < 1 || n > TTemplateState::kFieldCount) return items;
  // These two fixed entries shift every tree node's index by 2, which DropDownField undoes.
  items.push_back({FieldMsg::kAddNewBefore + classlib::AnsiUpperCase(state_.FieldNames[n - 1]) + FieldMsg::kAddNewAfter, {}});
  items.push_back({FieldMsg::kClearDropDown, {}});
  struct Build {
    static TMenuItem Item(const TChoiceNode& node) {
      TMenuItem item{node.Text, {}};
      // A category is a value too: "Coins : Europe" stands for all below it.
      item.Pickable = true;
      for (const TChoiceNode& child : node.Children) item.Items.push_back(Item(child));
      return item;
    }
  };
  for (const TChoiceNode& node : ParseChoiceTree(state_.ChoiceTrees[n - 1])) items.push_back(Build::Item(node));
  return items;
}

void TFieldController::DropDownField(int n) {
  if (!ports_.Menus) return;
  auto picked = ports_.Menus->PopUp(MakeMenu(n));
  if (!picked || picked->empty()) return;
  std::vector<size_t> path = *picked;
  if (path[0] == 0) {
    if (!ports_.Editors) return;
    auto text = ports_.Editors->EditChoices(state_.ChoiceTrees[n - 1]);
    // Only the choice tree is saved, normalised to CR LF; the field's text stays.
    if (text) state_.ChoiceTrees[n - 1] = ChoiceTreeStream(*text);
  } else if (path[0] == 1) {
    host_.SetFieldText(n, std::string());
  } else {
    // Turns the menu's top index back into an index into the tree.
    path[0] -= 2;
    std::string value = DropDownValue(ParseChoiceTree(state_.ChoiceTrees[n - 1]), path);
    if (!value.empty()) host_.SetFieldText(n, value);
  }
}

void TFieldController::BarcodeField(int n) {
  if (!ports_.Editors) return;
  std::string current = host_.FieldText(n);
  auto text = ports_.Editors->EditBarcode(current);
  // Text equal to the current one is not written, so the record is not put in edit state for
  // nothing.
  if (text && *text != current) host_.SetFieldText(n, *text);
}

void TFieldController::QuantityField(int n) {
  if (!ports_.Editors) return;
  auto entry = ports_.Editors->EditQuantity();
  if (!entry) return;
  int64_t amount = QuantityAmount(*entry);
  // An unreadable or zero amount leaves the field as it is.
  if (amount == 0) return;
  host_.SetFieldText(n, AddNumericTexts(host_.FieldText(n), std::to_string(amount), true));
}

void TFieldController::CustomizeLabel(int n) {
  if (n < 1 || n > TTemplateState::kFieldCount || !ports_.Editors) return;
  auto entry = ports_.Editors->EditLabel({state_.FieldNames[n - 1], state_.FieldTypes[n - 1]});
  if (!entry) return;
  state_.FieldNames[n - 1] = entry->Name;
  state_.FieldTypes[n - 1] = entry->Type;
  // Name and type are both stored before the host re-reads the labels and rebuilds the sort order.
  host_.LabelsChanged();
}
