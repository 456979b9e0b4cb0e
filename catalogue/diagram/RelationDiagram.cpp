#include "catalogue/diagram/RelationDiagram.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "catalogue/fields/Fields.h"
#include "catalogue/records/RecordModel.h"
#include "catalogue/records/RecordTable.h"
#include "engine/dataset/QuandraQuery.h"

namespace {

constexpr const char* kItemPrefix = "ID";

std::string FieldText(classlib::TField& field) { return field.IsNull() ? std::string() : field.AsString(); }

}  // namespace

std::string RelationTarget(const std::string& value) {
  const std::string id = RelatedID(value);
  return id.empty() ? std::string() : kItemPrefix + id;
}

TDiagramRecords ReadDiagramRecords(const std::vector<int>& fields) {
  std::vector<int> used;
  for (int n : fields)
    if (n >= 1 && n <= TRecordTable::kFieldCount) used.push_back(n);
  // Column names come from field numbers, never from the user.
  std::string sql = std::string("SELECT ") + TRecordTable::kRecordID + "," + TRecordTable::kRecordName;
  for (int n : used) sql += "," + TRecordTable::FieldColumn(n);
  sql += "\r\nFROM \"" + std::string(TRecordTable::kTableName) + "\"";

  TQuandraQuery query;
  query.SetDatabaseName("MEMORY");
  query.SetRequestLive(false);
  query.SetSQL(sql);
  query.Open();
  TDiagramRecords records;
  records.Relations.resize(used.size());
  classlib::TField& id = query.Fields()[0];
  classlib::TField& name = query.Fields()[1];
  for (query.First(); !query.Eof(); query.Next()) {
    records.Names.push_back(kItemPrefix + FieldText(id));
    records.Captions.push_back(FieldText(name));
    for (size_t f = 0; f < used.size(); ++f)
      records.Relations[f].push_back(RelationTarget(FieldText(query.Fields()[static_cast<int>(f) + 2])));
  }
  query.Close();
  return records;
}

TDiagramSetup ReadDiagramSetup(TRecordModel& model, const std::vector<int>& fields) {
  TDiagramSetup setup;
  if (!model.IsOpen()) return setup;
  setup.Records = ReadDiagramRecords(fields);
  setup.Centre.Name = kItemPrefix + model.CurrentRecordID();
  const auto it = std::find(setup.Records.Names.begin(), setup.Records.Names.end(), setup.Centre.Name);
  if (it != setup.Records.Names.end()) setup.Centre.Caption = setup.Records.Captions[it - setup.Records.Names.begin()];
  return setup;
}

const TDiagramBox* TDiagram::Find(const std::string& name) const {
  for (const TDiagramBox& box : Boxes)
    if (box.Name == name) return &box;
  return nullptr;
}

TRelationLayout::TRelationLayout(const TDiagramRecords& records) : records_(records) {
  const int count = static_cast<int>(records.Names.size());
  byName_.reserve(records.Names.size());
  for (int r = 0; r < count; ++r) byName_.emplace(records.Names[r], r);
  pointing_.resize(records.Names.size());
  for (const std::vector<std::string>& relation : records.Relations)
    for (int j = 0; j < count && j < static_cast<int>(relation.size()); ++j) {
      const int target = Find(relation[j]);
      if (target >= 0) pointing_[target].push_back(j);
    }
}

int TRelationLayout::Find(const std::string& name) const {
  if (name.empty()) return -1;
  const auto it = byName_.find(name);
  return it == byName_.end() ? -1 : it->second;
}

// One drawing: the boxes placed so far, each level's placement state and how
// far each (record, direction) has been followed.
class TDiagramBuilder {
 public:
  TDiagramBuilder(const TRelationLayout& layout, int width, int height, IRandom& random)
      : layout_(layout),
        records_(layout.records_),
        half_(width / 2),
        random_(random),
        children_(records_.Names.size(), 0),
        parents_(records_.Names.size(), 0) {
    diagram_.Height = height;
  }

  void AddEntity(const std::string& name, const std::string& caption, int tag, int level) {
    Level& state = levels_[level];
    TDiagramBox box{name, caption, tag, level, 0, 0};
    box.Top = level * TRelationLayout::kLevelHeight - random_.Next(TRelationLayout::kScatter);
    box.Left = half_ + random_.Next(TRelationLayout::kScatter) + (state.Right ? state.Offset : -state.Offset);
    state.Right = !state.Right;
    state.Offset += TRelationLayout::kLevelStep;
    diagram_.Height = std::max(diagram_.Height, box.Top + TDiagramBox::kHeight);
    boxes_.emplace(name, diagram_.Boxes.size());
    diagram_.Boxes.push_back(std::move(box));
  }

  void AddRecord(int r, int level) {
    if (!boxes_.count(records_.Names[r])) AddEntity(records_.Names[r], records_.Captions[r], r, level);
  }

  // The records pointing to r go on level v, then their own relations.
  void AddChildren(int r, int d, int v) {
    if (d <= 0 || r < 0 || children_[r] >= d) return;
    const int target = layout_.Find(records_.Names[r]);
    if (target >= 0)
      for (int j : layout_.pointing_[target]) {
        AddRecord(j, v);
        AddChildren(j, d - 1, v + 1);
        AddParents(j, d - 1, v - 1);
        Link(r, j);
      }
    children_[r] = std::max(children_[r], d);
  }

  // The records r points to go on level v, then their own relations.
  void AddParents(int r, int d, int v) {
    if (d <= 0 || r < 0 || parents_[r] >= d) return;
    for (const std::vector<std::string>& relation : records_.Relations) {
      if (static_cast<size_t>(r) >= relation.size()) continue;
      const int p = layout_.Find(relation[r]);
      if (p < 0) continue;
      AddRecord(p, v);
      AddParents(p, d - 1, v - 1);
      AddChildren(p, d - 1, v + 1);
      Link(r, p);
    }
    parents_[r] = std::max(parents_[r], d);
  }

  TDiagram Finish() { return std::move(diagram_); }

 private:
  struct Level {
    int Offset = 0;
    bool Right = false;
  };

  // A relation met again, either way round, would draw over its first line.
  void Link(int from, int to) {
    const std::string& a = records_.Names[from];
    const std::string& b = records_.Names[to];
    if (a == b) return;
    if (!links_.insert(a < b ? std::make_pair(a, b) : std::make_pair(b, a)).second) return;
    diagram_.Links.push_back({a, b});
  }

  const TRelationLayout& layout_;
  const TDiagramRecords& records_;
  const int half_;
  IRandom& random_;
  TDiagram diagram_;
  std::unordered_map<std::string, size_t> boxes_;
  // Any level, also those a long chain reaches beyond the first and last.
  std::map<int, Level> levels_;
  std::set<std::pair<std::string, std::string>> links_;
  // The most steps each record has been followed with to the end, per
  // direction. Such a walk boxed every record a shorter walk from there would
  // meet, so a shorter one adds nothing but lines already drawn and is left
  // out; a walk still under way is not counted, so the boxes come out where
  // following every relation each time would put them. Each (record,
  // direction, steps) is walked at most once.
  std::vector<int> children_;
  std::vector<int> parents_;
};

TDiagram TRelationLayout::Generate(const TDiagramCentre& centre, int depth, int width, int height,
                                   IRandom& random) const {
  depth = std::clamp(depth, kMinDepth, kMaxDepth);
  TDiagramBuilder builder(*this, width, height, random);
  const int r = Find(centre.Name);
  builder.AddEntity(centre.Name, centre.Caption, r, kCentreLevel);
  if (r >= 0) {
    builder.AddParents(r, depth, kCentreLevel - 1);
    builder.AddChildren(r, depth, kCentreLevel + 1);
  }
  return builder.Finish();
}
