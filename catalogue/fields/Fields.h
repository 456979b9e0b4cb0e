// The record's 26 user-defined fields: their type words, the click on a
// field's edit (date, relation, drop-down, barcode and quantity editors) and
// the label editor. Fields 1-20 are the columns field_n, 21-26 other_1..6.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/fields/FieldsMessages.h"
#include "catalogue/ports/Ports.h"

// Which editor a click opens: the first type word found, in this order.
enum class TFieldEditor { None, Date, Relational, DropDown, Barcode, Quantity };
TFieldEditor FieldEditorOf(std::string_view type);
// An empty type, or one holding "text", "numeric" or "money": typed in.
bool IsTypedInType(std::string_view type);
// The label editor's type list.
std::vector<std::string> FieldTypeChoices();
// "field_" + n for 1..20, "other_" + (n - 20) for 21..26.
std::string FieldColumnName(int n);
// The record columns of the fields whose type holds word (ignoring case),
// fields 1 to 20 first.
std::vector<std::string> FindFields(const TTemplateState& state, std::string_view word);
// The numbers of the relational fields in field order.
std::vector<int> RelationalFields(const TTemplateState& state);

// A node of a field's choice tree.
struct TChoiceNode {
  std::string Text;
  std::vector<TChoiceNode> Children;
  bool operator==(const TChoiceNode&) const = default;
};
// Lines ended by CR LF (or LF); each leading tab or space one level deeper; a
// line is a child of the nearest line above with a smaller level. Blank lines
// are skipped.
std::vector<TChoiceNode> ParseChoiceTree(std::string_view stream);
// The choice tree's stream from the editor's lines.
std::string ChoiceTreeStream(std::string_view editorText);
// The drop-down value of the choice at path (indexes from the top down): the
// deepest text first, " : "-joined up to the top. Empty for a bad path.
std::string DropDownValue(const std::vector<TChoiceNode>& tree, const std::vector<size_t>& path);
// The drop-down value of every choice by its text, for texts that only one
// choice of the tree has and values that fit a field.
std::unordered_map<std::string, std::string> UniqueChoiceValues(const std::vector<TChoiceNode>& tree);

// "name : id", the name shortened on a character so the whole fits a field's
// 80 bytes; and the ID after the last " : " (empty without one).
std::string RelationalValue(std::string_view recordName, std::string_view recordID);
std::string RelatedID(std::string_view value);

// The record as the field editors see it; the main window implements it.
class IFieldHost {
 public:
  virtual ~IFieldHost() = default;
  virtual std::string FieldText(int n) = 0;
  // Puts the record in edit state; the edit and its column take text.
  virtual void SetFieldText(int n, const std::string& text) = 0;
  // "name : id" of every record but the current one in the query's order;
  // with searchListOnly, only those on the search list.
  virtual std::vector<std::string> RelatedEntries(bool searchListOnly) = 0;
  // Saves the current record and loads the one with recordID, the sort
  // order becoming the record ID; false when none has it.
  virtual bool ViewRecord(const std::string& recordID) = 0;
  // Posts pending edits and opens the relation diagram over the relational
  // fields; returns the item name ("ID" + record ID) it picked, if any.
  virtual std::optional<std::string> ShowDiagram(const std::vector<int>& fields) = 0;
  // The labels or types changed: re-read labels, rebuild the sort order.
  virtual void LabelsChanged() = 0;
};

struct TQuantityEntry {
  std::string Amount;
  bool Remove = false;
};

struct TLabelEntry {
  std::string Name;
  std::string Type;
};

// The modal editors of the fields; the windows implement them.
class IFieldEditors {
 public:
  virtual ~IFieldEditors() = default;
  // Nothing when cancelled.
  virtual std::optional<TQuantityEntry> EditQuantity() = 0;
  virtual std::optional<TLabelEntry> EditLabel(const TLabelEntry& current) = 0;
  virtual std::optional<std::string> EditChoices(const std::string& text) = 0;
  virtual std::optional<std::string> EditBarcode(const std::string& text) = 0;
};

// The amount of a quantity entry: a whole number, "-" in front for Remove; 0
// when it does not read as one.
int64_t QuantityAmount(const TQuantityEntry& entry);

struct TFieldPorts {
  IPrompter* Prompter = nullptr;
  IMenuChooser* Menus = nullptr;
  IDatePicker* Dates = nullptr;
  IPickList* PickList = nullptr;
  IClock* Clock = nullptr;
  IFieldEditors* Editors = nullptr;
};

class TFieldController {
 public:
  // state holds the names, types and choice trees; it and host outlive this.
  TFieldController(TTemplateState& state, IFieldHost& host, TFieldPorts ports)
      : state_(state), host_(host), ports_(ports) {}

  // Where the page's commands show their errors (none in some tests).
  IPrompter* Prompter() const { return ports_.Prompter; }
  // Whether field n's edit takes typed input.
  bool FieldReadOnly(int n) const;
  // The click on field n's edit.
  void ProcessField(int n);
  // The click on field n's label: the label editor.
  void CustomizeLabel(int n);
  // The drop-down pop-up of field n.
  std::vector<TMenuItem> MakeMenu(int n) const;

 private:
  void DateField(int n);
  void RelationalField(int n);
  void DropDownField(int n);
  void BarcodeField(int n);
  void QuantityField(int n);
  void ViewRelated(int n);

  TTemplateState& state_;
  IFieldHost& host_;
  TFieldPorts ports_;
};
