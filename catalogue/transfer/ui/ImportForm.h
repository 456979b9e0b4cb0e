// The "Import Data" window: the import grid (its row 0 the column
// assignments), "Open Import File", "Perform Import", "Clear", "Close" and the
// directions. It shows the import's state and forwards clicks to it.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

#include "catalogue/transfer/Import.h"

class QLabel;
class QPushButton;
class QTableView;

// The import grid as a table model; row 0 is styled as a fixed row once a
// file is loaded.
class TImportGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TImportGridModel(const TImport& import, QObject* parent = nullptr)
      : QAbstractTableModel(parent), import_(import) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void refresh();
  // Only the assignment row changed: the view keeps its place.
  void assignmentsChanged();

 private:
  const TImport& import_;
};

class TImportForm : public QDialog {
  Q_OBJECT
 public:
  // import must outlive the window; its ports show the dialogs and the menu.
  TImportForm(TImport& import, IPrompter& prompter, QWidget* parent = nullptr);

  QTableView* GridView() const { return grid_; }
  QPushButton* OpenButton() const { return open_; }
  QPushButton* PerformButton() const { return perform_; }
  QPushButton* ClearButton() const { return clear_; }
  QPushButton* CloseButton() const { return close_; }

 private:
  void openImportFile();
  void clickCell(const QModelIndex& index);
  void performImport();
  void clearGrid();
  void refresh();

  TImport& import_;
  IPrompter& prompter_;
  TImportGridModel* model_;
  QTableView* grid_;
  QPushButton* open_;
  QPushButton* perform_;
  QPushButton* clear_;
  QPushButton* close_;
};
