// The main window's frame: the notebook of record pages with the template's
// captions, field labels, grid headers and checklist columns, the menu, and
// the life cycle (first activation, shut-down). Commands go through the guard.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>

#include "catalogue/config/TemplateState.h"

class QAction;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTreeWidget;
class TCatalogue;

class TMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainWindow(TCatalogue& catalogue, QWidget* parent = nullptr);

  // Shows what the catalogue's template gives: captions, labels, grids.
  void applyTemplate();

  QTabWidget* recordBook() const { return recordBook_; }
  QLabel* fieldLabel(int field) const { return labels_.at(field - 1); }
  QTableWidget* grid(int n) const { return grids_.at(n - 1); }
  QTreeWidget* checkList() const { return checkList_; }
  QAction* aboutAction() const { return aboutAction_; }

 signals:
  // The first activation has run (the template is shown).
  void activated();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  QWidget* buildFieldsPage();
  QWidget* buildChecklistPage();
  QWidget* buildGridPage(int n);
  QWidget* buildNotesPage();
  QWidget* buildExtraPage();
  QWidget* buildPicturesPage();
  void firstActivation();
  void guarded(const std::function<void()>& command);

  TCatalogue& catalogue_;
  QTabWidget* recordBook_ = nullptr;
  std::array<QLabel*, TTemplateState::kFieldCount> labels_{};
  std::array<QLineEdit*, TTemplateState::kFieldCount> edits_{};
  QTreeWidget* checkList_ = nullptr;
  std::array<QTableWidget*, 2> grids_{};
  QTextEdit* notes_ = nullptr;
  std::array<QLabel*, 3> extraLabels_{};
  std::array<QLineEdit*, 3> extraEdits_{};
  QAction* aboutAction_ = nullptr;
  QAction* closeAction_ = nullptr;
  bool shownOnce_ = false;
  bool shutDown_ = false;
};
