// The graph window's logic: the category tree of the drop-down fields and the
// count of records per category of a chosen node. Records are read through a
// query of the window's own, so the main window's record stays where it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/config/TemplateState.h"
#include "catalogue/graph/GraphMessages.h"

// A drop-down field as the graph sees it: its number, record column and label.
struct TGraphColumn {
  int Field = 0;
  std::string Column;
  std::string Label;
};

// The drop-down fields (type holding "drop down", any case), fields 1 to 20
// first, then 21 to 26.
std::vector<TGraphColumn> GraphColumns(const TTemplateState& state);

// A node of the category tree; Column is the position of its field in the
// column list.
struct TCategoryNode {
  std::string Caption;
  size_t Column = 0;
  std::vector<TCategoryNode> Children;
};

// One top node per column, captioned with the field's label, with the field's
// choice tree below it in tree order.
std::vector<TCategoryNode> BuildCategoryTree(const TTemplateState& state, const std::vector<TGraphColumn>& columns);

struct TGraphBar {
  std::string Label;
  int64_t Count = 0;
  bool operator==(const TGraphBar&) const = default;
};

// One bar per child of the counted node; the value scale goes up to the
// number of records read.
struct TGraphCounts {
  std::vector<TGraphBar> Bars;
  int64_t Maximum = 0;
};

// Counts values (one per record, the chosen node's column) for the children
// of the last node of chain (chain runs from the top node down). A drop-down
// value is written leaf first, " : "-joined up to its top choice, so a record
// counts for the child whose category is its value or one of that value's
// ancestors; label closes every key so that only this field's path matches.
// Letter case is ignored (ASCII). Nothing when the node has no children.
std::optional<TGraphCounts> CountCategories(const std::vector<const TCategoryNode*>& chain, const std::string& label,
                                            const std::vector<std::string>& values);

// The values of one record column, one per record.
class IColumnValues {
 public:
  virtual ~IColumnValues() = default;
  virtual std::vector<std::string> Values(const std::string& column) = 0;
};

// Reads a column of the record table "data.dat" through a read-only query of
// its own (the engine must be started); a row being edited in the main
// window is not seen until posted. An empty value stands for NULL.
class TRecordColumnQuery : public IColumnValues {
 public:
  std::vector<std::string> Values(const std::string& column) override;
};

class TGraphModel {
 public:
  // source must outlive the model.
  TGraphModel(const TTemplateState& state, IColumnValues& source);

  const std::vector<TGraphColumn>& Columns() const { return columns_; }
  const std::vector<TCategoryNode>& Tree() const { return tree_; }
  // Reads the node's column and counts its children; nothing for a bad path
  // or a node without children (the chart then stays as it is).
  std::optional<TGraphCounts> Count(const std::vector<size_t>& path);

 private:
  std::vector<TGraphColumn> columns_;
  std::vector<TCategoryNode> tree_;
  IColumnValues& source_;
};
