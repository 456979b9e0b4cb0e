// The relation diagram's logic: the records and their relations through the
// relational fields, and their layout by level around a centre record. The
// records the centre points to go above it, the records pointing to it below,
// to a chosen depth; each box sits on its level with a little random scatter,
// boxes of one level alternating left and right of the middle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/diagram/DiagramMessages.h"
#include "catalogue/ports/Ports.h"

class TRecordModel;

// The records in query order: item names ("ID" + record ID) and captions
// (record names); per relational field, the item name of the record each
// record points to, or empty.
struct TDiagramRecords {
  std::vector<std::string> Names;
  std::vector<std::string> Captions;
  std::vector<std::vector<std::string>> Relations;
};

// "ID" + the record ID written after the last " : " of a relational value;
// empty when the value holds none.
std::string RelationTarget(const std::string& value);

// Reads every record of "data.dat" through a read-only query of its own (the
// engine must be started), with the relations through fields (any number of
// field numbers, 1 to 26).
TDiagramRecords ReadDiagramRecords(const std::vector<int>& fields);

struct TDiagramCentre {
  std::string Caption;
  std::string Name;
};

// What the diagram command draws: the records (read as ReadDiagramRecords
// does) around the model's current record. The caller posts the current
// record's edits first. Empty when no database is open.
struct TDiagramSetup {
  TDiagramRecords Records;
  TDiagramCentre Centre;
};
TDiagramSetup ReadDiagramSetup(TRecordModel& model, const std::vector<int>& fields);

struct TDiagramBox {
  static constexpr int kWidth = 75;
  static constexpr int kHeight = 50;
  std::string Name;
  std::string Caption;
  // The record's position in the record list; -1 for a centre not in it.
  int Tag = -1;
  int Level = 0;
  int Left = 0;
  int Top = 0;
};

// A line between two boxes, by their names.
struct TDiagramLink {
  std::string From;
  std::string To;
  bool operator==(const TDiagramLink&) const = default;
};

struct TDiagram {
  std::vector<TDiagramBox> Boxes;
  // Each related pair once, in the order first met.
  std::vector<TDiagramLink> Links;
  // At least the height given; grows to the lowest box's bottom.
  int Height = 0;
  const TDiagramBox* Find(const std::string& name) const;
};

class TRelationLayout {
 public:
  static constexpr int kMinDepth = 1;
  static constexpr int kMaxDepth = 5;
  static constexpr int kStartDepth = 3;
  static constexpr int kCentreLevel = 5;
  static constexpr int kLevelHeight = 70;
  static constexpr int kScatter = 50;
  static constexpr int kLevelStep = 125;

  // records must outlive the layout.
  explicit TRelationLayout(const TDiagramRecords& records);

  // The diagram around centre: its box on level 5 (also when no record has
  // its name, then alone), the records it points to on the levels above and
  // those pointing to it on the levels below, followed depth (clamped to 1..5)
  // steps from the centre. width is the diagram's width, height its starting
  // height. random scatters the boxes: per box a draw for the top, then one
  // for the left. A record and direction already followed to the end with as
  // many steps left is not followed again (it would meet only boxes already
  // placed), so dense relations finish quickly; each related pair gets one line.
  TDiagram Generate(const TDiagramCentre& centre, int depth, int width, int height, IRandom& random) const;

 private:
  friend class TDiagramBuilder;
  // The record with this item name (the first one); -1 when none has it.
  int Find(const std::string& name) const;

  const TDiagramRecords& records_;
  std::unordered_map<std::string, int> byName_;
  // Per record, the records pointing to it: field by field, records in list order.
  std::vector<std::vector<int>> pointing_;
};
