/*
 * Stores a record's checklist: items with a caption, sub-item texts and a tick flag, in a
 * tagged-stream string. TChecklist keeps the items and caches the written string in written_. Any
 * edit clears the cache through Changed. When stored text cannot be read, kept_ holds it
 * unchanged, so Value returns it as it was until an edit replaces it. TChecklistPart connects a
 * list to a record row and a template state. It loads and saves the row column and lets an editor
 * change one item, copying the new title back into the template's features.
 */
#include "catalogue/checklist/Checklist.h"

#include "catalogue/config/ConfigTable.h"
#include "catalogue/formats/TaggedStream.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/Text.h"

namespace {
const std::string kEmpty;
// Each item takes at least a caption tag, a count and a flag.
constexpr size_t kMinItemBytes = 4;
}  // namespace

// Out of range gives a shared empty string rather than failing.
const std::string& TChecklistItem::SubItem(size_t i) const { return i < SubItems.size() ? SubItems[i] : kEmpty; }

void TChecklistItem::SetSubItem(size_t i, std::string text) {
  if (SubItems.size() <= i) SubItems.resize(i + 1);
  SubItems[i] = std::move(text);
}

std::string WriteChecklist(const std::vector<TChecklistItem>& items) {
  std::string out;
  TTaggedWriter w(out);
  w.WriteInteger(static_cast<int64_t>(items.size()));
  for (const TChecklistItem& item : items) {
    w.WriteString(item.Caption);
    w.WriteInteger(static_cast<int64_t>(item.SubItems.size()));
    for (const std::string& s : item.SubItems) w.WriteString(s);
    w.WriteBoolean(item.Ticked);
  }
  return out;
}

std::vector<TChecklistItem> ReadChecklist(const std::string& value) {
  TTaggedReader r(value);
  int32_t count = r.ReadInteger();
  // Keeps a damaged count from allocating far more items than the remaining bytes could hold.
  if (count < 0 || static_cast<size_t>(count) > r.Remaining() / kMinItemBytes)
    throw ECatalogueFormatError("checklist item count out of range");
  std::vector<TChecklistItem> items(static_cast<size_t>(count));
  for (TChecklistItem& item : items) {
    item.Caption = r.ReadString();
    int32_t subs = r.ReadInteger();
    if (subs < 0 || static_cast<size_t>(subs) > r.Remaining()) throw ECatalogueFormatError("checklist sub-item count out of range");
    item.SubItems.clear();
    for (int32_t i = 0; i < subs; ++i) item.SubItems.push_back(r.ReadString());
    TValueType flag = r.NextValue();
    // The next tag is checked first, so a wrong type fails with a format error instead of reading
    // something else.
    if (flag != TValueType::vaTrue && flag != TValueType::vaFalse) throw ECatalogueFormatError("checklist tick is not a boolean");
    item.Ticked = r.ReadBoolean();
  }
  return items;
}

void TChecklist::Fresh(const TTemplateState& state) {
  // kept_ is always cleared here, so Load sets it again only after calling Fresh.
  kept_.reset();
  // New records in a row (an import) start from the same list: it is made
  // and written once, not for every record.
  if (freshFrom_ && *freshFrom_ == state.Features) return;
  // Changed also clears freshFrom_, which is set again below once the list is built.
  Changed();
  items_.assign(TTemplateState::kFeatureCount, TChecklistItem{});
  for (size_t i = 0; i < items_.size(); ++i) items_[i].Caption = state.Features[i];
  freshFrom_ = state.Features;
}

void TChecklist::Changed() {
  freshFrom_.reset();
  written_.reset();
}

bool TChecklist::Load(const std::string& value, const TTemplateState& state) {
  if (value.empty()) {
    Fresh(state);
    return true;
  }
  try {
    std::vector<TChecklistItem> items = ReadChecklist(value);
    // Reading succeeded, so any cached value or fresh state no longer matches the items.
    Changed();
    items_ = std::move(items);
  } catch (const ECatalogueFormatError&) {
    Fresh(state);
    // The unreadable text is kept so that saving writes it back unchanged; false tells the caller
    // it was damaged.
    kept_ = value;
    return false;
  }
  kept_.reset();
  // Without a template the record keeps its own captions.
  if (state.Loaded)
    for (size_t i = 0; i < items_.size() && i < TTemplateState::kFeatureCount; ++i) items_[i].Caption = state.Features[i];
  return true;
}

std::string TChecklist::Value() const {
  if (kept_) return *kept_;
  // Written once per change and reused until Changed clears the cache.
  if (!written_) written_ = WriteChecklist(items_);
  return *written_;
}

void TChecklist::SetItem(size_t index, TChecklistItem item) {
  // Out-of-range indexes are ignored without touching the cache.
  if (index >= items_.size()) return;
  Changed();
  items_[index] = std::move(item);
  kept_.reset();
}

void TChecklist::SetTicked(size_t index, bool ticked) {
  if (index >= items_.size()) return;
  Changed();
  items_[index].Ticked = ticked;
  kept_.reset();
}

std::array<std::string, 3> TChecklistPart::Captions() const {
  std::array<std::string, 3> captions;
  for (int i = 0; i < 3; ++i)
    captions[i] = state_.Attributes[TemplateKeys::kFirstChecklistCaptionAttribute - 1 + i].Value;
  return captions;
}

void TChecklistPart::EditItem(std::optional<size_t> index, IFeatureEditor& editor) {
  if (!index || *index >= list_.Items().size()) return;
  TChecklistItem item = list_.Items()[*index];
  TFeatureEntry entry{item.Caption, item.Ticked, item.SubItem(0), item.SubItem(1)};
  TFeatureEntry result = editor.EditFeature(entry, Captions());
  // An unchanged entry leaves the list and its cache alone.
  if (result == entry) return;
  // The name is kept in the template's column.
  const std::string title(classlib::Utf8TruncateBytes(result.Title, TConfigTable::kStringSize));
  if (title.size() < result.Title.size()) {
    result.Title = title;
    if (prompter_) prompter_->Information(ChecklistMsg::kTitleShortened + title);
  }
  item.Caption = result.Title;
  item.Ticked = result.Ticked;
  item.SetSubItem(0, result.SubItem1);
  item.SetSubItem(1, result.SubItem2);
  list_.SetItem(*index, item);
  // The new title also becomes the template feature for items inside the template's range.
  if (*index < TTemplateState::kFeatureCount) state_.Features[*index] = result.Title;
}

void TChecklistPart::SaveToRow(TRecordRow& row) { row.Set(TRecordTable::kChecklist, list_.Value()); }

void TChecklistPart::LoadFromRow(const TRecordRow& row) {
  // A damaged value still loads a fresh list; the user is only told when a prompter is set.
  if (!list_.Load(row.Get(TRecordTable::kChecklist), state_) && prompter_) prompter_->Information(ChecklistMsg::kDamaged);
}

void TChecklistPart::NewRecord(TRecordRow& row) {
  // For a run of new records with the same features, Fresh keeps the list and Value returns the
  // cached string.
  list_.Fresh(state_);
  SaveToRow(row);
}
