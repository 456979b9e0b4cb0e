// The record's checklist: one item per template feature (a tick and two
// texts), stored in the record's "checklist" column as a tagged value stream.
// Captions shown are always the template's features, so renaming a feature
// renames it in every record.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/checklist/ChecklistMessages.h"
#include "catalogue/config/TemplateState.h"
#include "catalogue/ports/Ports.h"
#include "catalogue/records/RecordBinder.h"

struct TChecklistItem {
  std::string Caption;
  // Two for every item the program makes; a stored item keeps its count.
  std::vector<std::string> SubItems{std::string(), std::string()};
  bool Ticked = false;

  const std::string& SubItem(size_t i) const;
  void SetSubItem(size_t i, std::string text);
  bool operator==(const TChecklistItem&) const = default;
};

// The stored form of items.
std::string WriteChecklist(const std::vector<TChecklistItem>& items);
// Raises ECatalogueFormatError on a damaged value (counts are bounded by the
// bytes left).
std::vector<TChecklistItem> ReadChecklist(const std::string& value);

class TChecklist {
 public:
  // A fresh checklist: an item per feature, unticked, empty texts.
  void Fresh(const TTemplateState& state);
  // A NULL or empty value gives a fresh checklist. A damaged one gives a
  // fresh checklist too, returns false and its bytes are kept for Value()
  // until an item is changed. Items 1-100 show the template's features;
  // items beyond keep their stored captions.
  bool Load(const std::string& value, const TTemplateState& state);
  // What goes into the column.
  std::string Value() const;

  const std::vector<TChecklistItem>& Items() const { return items_; }
  void SetItem(size_t index, TChecklistItem item);
  void SetTicked(size_t index, bool ticked);

 private:
  // Forgets the fresh list's features and the written value.
  void Changed();

  std::vector<TChecklistItem> items_;
  std::optional<std::string> kept_;
  // The features items_ were made from while nothing has changed them.
  std::optional<std::array<std::string, TTemplateState::kFeatureCount>> freshFrom_;
  // items_ as written, until they change.
  mutable std::optional<std::string> written_;
};

struct TFeatureEntry {
  std::string Title;
  bool Ticked = false;
  std::string SubItem1;
  std::string SubItem2;
  bool operator==(const TFeatureEntry&) const = default;
};

// The "Edit Feature" window; returns what to keep ("Cancel" hands back the
// entry unchanged). captions are the list's three column captions.
class IFeatureEditor {
 public:
  virtual ~IFeatureEditor() = default;
  virtual TFeatureEntry EditFeature(const TFeatureEntry& entry, const std::array<std::string, 3>& captions) = 0;
};

// The checklist page's state and the record part behind it.
class TChecklistPart : public IRecordPart {
 public:
  // state gives the features and column captions (and takes renamed features).
  TChecklistPart(TTemplateState& state, IPrompter* prompter) : state_(state), prompter_(prompter) {
    list_.Fresh(state);
  }

  TChecklist& List() { return list_; }
  IPrompter* Prompter() const { return prompter_; }
  // Attributes 13, 14 and 15.
  std::array<std::string, 3> Captions() const;
  // "Edit" on the item at index (nothing when none is selected): the item
  // and the template's feature name take what the editor returns.
  void EditItem(std::optional<size_t> index, IFeatureEditor& editor);

  void SaveToRow(TRecordRow& row) override;
  void LoadFromRow(const TRecordRow& row) override;
  void NewRecord(TRecordRow& row) override;

 private:
  TTemplateState& state_;
  IPrompter* prompter_;
  TChecklist list_;
};
