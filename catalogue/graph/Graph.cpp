/*
 * Turns a template's drop-down fields into a category tree and counts record values against a
 * chosen node's children. GraphColumns picks the fields. BuildCategoryTree hangs each field's
 * parsed choice tree under a node captioned with its label. TGraphModel keeps both; for a path of
 * indices it reads that field's column through IColumnValues and hands the values to
 * CountCategories.
 */
#include "catalogue/graph/Graph.h"

#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordTable.h"
#include "classlib/Text.h"
#include "engine/dataset/QuandraQuery.h"

namespace {

constexpr const char* kSeparator = " : ";

// Every copied node carries the same column index as the top node it sits under.
void CopyBranch(const std::vector<TChoiceNode>& from, size_t column, std::vector<TCategoryNode>& to) {
  for (const TChoiceNode& choice : from) {
    to.push_back({choice.Text, column, {}});
    CopyBranch(choice.Children, column, to.back().Children);
  }
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<TGraphColumn> GraphColumns(const TTemplateState& state) {
  std::vector<TGraphColumn> columns;
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n)
    if (classlib::AnsiLowerCase(state.FieldTypes[n - 1]).find("drop down") != std::string::npos)
      columns.push_back({n, FieldColumnName(n), state.FieldNames[n - 1]});
  return columns;
}

std::vector<TCategoryNode> BuildCategoryTree(const TTemplateState& state, const std::vector<TGraphColumn>& columns) {
  std::vector<TCategoryNode> tree;
  for (size_t i = 0; i < columns.size(); ++i) {
    tree.push_back({columns[i].Label, i, {}});
    const int n = columns[i].Field;
    if (n >= 1 && n <= TTemplateState::kFieldCount)
      CopyBranch(ParseChoiceTree(state.ChoiceTrees[n - 1]), i, tree.back().Children);
  }
  return tree;
}

std::optional<TGraphCounts> CountCategories(const std::vector<const TCategoryNode*>& chain, const std::string& label,
                                            const std::vector<std::string>& values) {
  if (chain.empty() || chain.back()->Children.empty()) return std::nullopt;
  // The node's path runs from itself up to the top node, as values do.
  std::string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (!path.empty()) path += kSeparator;
    path += (*it)->Caption;
  }
  path = classlib::LowerCase(path);
  const TCategoryNode& node = *chain.back();
  std::vector<std::string> childKeys;
  childKeys.reserve(node.Children.size());
  for (const TCategoryNode& child : node.Children)
    childKeys.push_back(": " + classlib::LowerCase(child.Caption) + kSeparator + path);

  TGraphCounts counts;
  counts.Bars.reserve(node.Children.size());
  for (const TCategoryNode& child : node.Children) counts.Bars.push_back({child.Caption, 0});
  const std::string closing = kSeparator + classlib::LowerCase(label);
  for (const std::string& value : values) {
    // A value "Navy : Dark : Red" with label Colour becomes ": navy : dark : red : colour", which
    // ends with Dark's key, so it counts for Dark; a value from another branch matches no key.
    const std::string key = ": " + classlib::LowerCase(value) + closing;
    for (size_t c = 0; c < childKeys.size(); ++c)
      if (EndsWith(key, childKeys[c])) ++counts.Bars[c].Count;
  }
  // The scale counts every value read, including empty ones and those that match no bar.
  counts.Maximum = static_cast<int64_t>(values.size());
  return counts;
}

std::vector<std::string> TRecordColumnQuery::Values(const std::string& column) {
  TQuandraQuery query;
  query.SetDatabaseName("MEMORY");
  query.SetRequestLive(false);
  // The column comes from the template's field list, never from the user.
  query.SetSQL("SELECT " + column + "\r\nFROM \"" + TRecordTable::kTableName + "\"");
  query.Open();
  std::vector<std::string> values;
  classlib::TField& field = query.Fields()[0];
  // The column is read by position, since the query selects only it.
  for (query.First(); !query.Eof(); query.Next()) values.push_back(field.IsNull() ? std::string() : field.AsString());
  query.Close();
  return values;
}

TGraphModel::TGraphModel(const TTemplateState& state, IColumnValues& source)
    : columns_(GraphColumns(state)), tree_(BuildCategoryTree(state, columns_)), source_(source) {}

std::optional<TGraphCounts> TGraphModel::Count(const std::vector<size_t>& path) {
  std::vector<const TCategoryNode*> chain;
  const std::vector<TCategoryNode>* level = &tree_;
  for (size_t index : path) {
    // An index past the nodes at its level yields nothing; path {1, 0} is the first child of the
    // second top node.
    if (index >= level->size()) return std::nullopt;
    chain.push_back(&(*level)[index]);
    level = &chain.back()->Children;
  }
  if (chain.empty() || chain.back()->Children.empty()) return std::nullopt;
  // The top node of the chain gives the field, because its Column indexes columns_.
  const TGraphColumn& column = columns_.at(chain.front()->Column);
  return CountCategories(chain, column.Label, source_.Values(column.Column));
}
