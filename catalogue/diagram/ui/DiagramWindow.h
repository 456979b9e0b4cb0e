// The relation window "Relationship Diagram": the records related to a
// centre record as boxes on levels joined by lines, with the depth to follow,
// "Center" (re-centre on the selected box), "View" (jump to the selected
// box's record in the main window) and "Close".
#pragma once

#include <QDialog>
#include <QGraphicsRectItem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/diagram/RelationDiagram.h"

class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QPushButton;
class QSpinBox;
class IPrompter;
class TRecordModel;

// A record's box; its record's item name is kept with it.
class TDiagramBoxItem : public QGraphicsRectItem {
 public:
  // Added to a box's top per level.
  static constexpr int kLevelGap = 40;
  TDiagramBoxItem(const TDiagramBox& box, bool centre);
  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  std::string name_;
  std::string caption_;
  bool centre_;
};

class TDiagramWindow : public QDialog {
  Q_OBJECT
 public:
  // records, random and prompter outlive the window; the commands' errors go
  // to prompter.
  TDiagramWindow(const TDiagramRecords& records, const TDiagramCentre& centre, IRandom& random,
                 IPrompter* prompter = nullptr, QWidget* parent = nullptr);

  QGraphicsView* view() const { return view_; }
  QGraphicsScene* scene() const { return scene_; }
  QSpinBox* depth() const { return depth_; }
  QPushButton* centerButton() const { return center_; }
  QPushButton* viewButton() const { return viewButton_; }
  QLabel* centreLabel() const { return centreLabel_; }
  const TDiagram& diagram() const { return diagram_; }
  const TDiagramCentre& centre() const { return centre_; }
  // The box of this item name; null when it is not drawn.
  TDiagramBoxItem* boxItem(const std::string& name) const;
  // The item name "View" chose; nothing when the window closed otherwise.
  const std::optional<std::string>& picked() const { return picked_; }

  // Draws the diagram around the centre with the depth shown.
  void generate();
  void centerOnSelected();
  void viewSelected();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TDiagramBoxItem* selectedBox() const;
  void run(const std::function<void()>& command);

  TRelationLayout layout_;
  IRandom& random_;
  IPrompter* prompter_;
  TDiagramCentre centre_;
  TDiagram diagram_;
  std::optional<std::string> picked_;
  QGraphicsScene* scene_;
  QGraphicsView* view_;
  QSpinBox* depth_;
  QLabel* centreLabel_;
  QPushButton* center_;
  QPushButton* viewButton_;
  QPushButton* close_;
  bool generated_ = false;
};

// The main window's diagram command once it has posted the current record:
// draws the diagram around the current record over the given relational
// fields and shows it modally. Returns the item name ("ID" + record ID) "View"
// chose; the caller then moves the main window there (TRecordModel::GoToRecord).
std::optional<std::string> ShowRelationDiagram(QWidget* parent, TRecordModel& model, const std::vector<int>& fields,
                                               IRandom& random, IPrompter& prompter);
