// A record grid's notebook page: the grid and its buttons, the row editor
// "Edit", the multi-line editor "Notes" and the find dialog.
#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <QDialog>
#include <QWidget>
#include <functional>

#include "catalogue/grids/GridFind.h"
#include "catalogue/grids/RecordGrids.h"

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;
class QTableWidget;
class QVBoxLayout;

// A record grid as a table model; row 0 and column 0 are cells like the
// others (header and line IDs), so what is stored is what is shown.
class TGridTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TGridTableModel(TGridModel& grid, QObject* parent = nullptr) : QAbstractTableModel(parent), grid_(&grid) {}
  // The grid changed behind the model.
  void Reload();
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  TGridModel* grid_;
};

// The multi-line editor.
class TNotesDialog : public QDialog {
  Q_OBJECT
 public:
  TNotesDialog(const std::string& caption, const std::vector<std::string>& lines, QWidget* parent = nullptr);
  std::vector<std::string> Lines() const;
  QPlainTextEdit* Memo() const { return memo_; }

 private:
  QPlainTextEdit* memo_;
};

// The row editor: labels and values; a click on a value runs its cell kind.
class TRowEditorDialog : public QDialog {
  Q_OBJECT
 public:
  TRowEditorDialog(TRowEditor& editor, QWidget* parent = nullptr);
  QTableWidget* EditGrid() const { return grid_; }
  // The value cell i was clicked.
  void ClickValue(int i);

 private:
  void TakeValues();
  TRowEditor& editor_;
  QTableWidget* grid_;
};

// The modal windows the grid commands ask for, over Qt.
class TQtGridEditors : public IRowEditorPort, public INotesEditor {
 public:
  explicit TQtGridEditors(QWidget* parent) : parent_(parent) {}
  bool RunRowEditor(TRowEditor& editor) override;
  std::optional<std::vector<std::string>> EditNotes(const std::string& caption,
                                                    const std::vector<std::string>& lines) override;

 private:
  QWidget* parent_;
};

// The find dialog over one grid; closes itself when nothing more is found.
class TGridFindDialog : public QDialog {
  Q_OBJECT
 public:
  TGridFindDialog(const TGridModel& grid, TGridCellPos start, IPrompter& prompter, QWidget* parent = nullptr);
  QLineEdit* FindText() const { return text_; }
  QCheckBox* MatchCase() const { return matchCase_; }
  QCheckBox* WholeWord() const { return wholeWord_; }
  QRadioButton* Up() const { return up_; }

 signals:
  void Found(int col, int row);

 public slots:
  void findNext();

 private:
  TGridFinder finder_;
  IPrompter& prompter_;
  QLineEdit* text_;
  QCheckBox* matchCase_;
  QCheckBox* wholeWord_;
  QRadioButton* up_;
  QPushButton* findNext_;
};

class TGridPage : public QWidget {
  Q_OBJECT
 public:
  // commands and grid outlive the page.
  TGridPage(TGridCommands& commands, TGridModel& grid, IPrompter& prompter, QWidget* parent = nullptr);
  QTableView* View() const { return view_; }
  QPushButton* Button(const QString& text) const;
  // A button of another piece below the page's own ("Email").
  QPushButton* AddButton(const QString& text, std::function<void()> action);
  // The grid was reloaded (another record).
  void Reload();
  // Shows the "Print" button (grid one has it), which runs print.
  void SetPrintCommand(std::function<void()> print);
  int CurrentRow() const;
  void SetCurrentRow(int row);

 public slots:
  void addLine();
  void editLine();
  void removeLine();
  void moveUp();
  void moveDown();
  void find();

 private:
  TGridCommands& commands_;
  TGridModel& grid_;
  IPrompter& prompter_;
  TGridTableModel* model_;
  QTableView* view_;
  QPushButton* print_ = nullptr;
  std::function<void()> printCommand_;
  QVBoxLayout* buttons_ = nullptr;
};
