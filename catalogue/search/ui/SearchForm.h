// The search window "Search" (created once, shown modeless), and its value,
// checklist-item and display-column dialogs.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "catalogue/formats/GridModel.h"
#include "catalogue/search/Search.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableView;
class QTableWidget;
class TGridTableModel;

// "Select Range": a single value or a range; in date mode the boxes take
// dates only, through the date menu.
class TSelectRangeDialog : public QDialog {
  Q_OBJECT
 public:
  TSelectRangeDialog(const TRangeEntry& initial, bool dateMode, IPrompter& prompter, IDatePicker* dates,
                     IClock* clock, QWidget* parent = nullptr);
  TRangeEntry Entry() const;
  bool Single() const { return single_; }
  QLineEdit* ValueBox() const { return value_; }
  QLineEdit* FromBox() const { return from_; }
  QLineEdit* ToBox() const { return to_; }
  // "OK" beside the value (single) or below the range.
  void accept(bool single);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  IPrompter& prompter_;
  IDatePicker* dates_;
  IClock* clock_;
  bool dateMode_;
  bool single_ = true;
  QLineEdit* value_;
  QLineEdit* from_;
  QLineEdit* to_;
};

// "Select <checklist page>": an item with proficiency bounds and notes.
class TSelectSkillDialog : public QDialog {
  Q_OBJECT
 public:
  TSelectSkillDialog(const TSkillEntry& initial, const std::string& caption, const std::array<std::string, 3>& labels,
                     const std::vector<std::string>& items, IPrompter& prompter, QWidget* parent = nullptr);
  TSkillEntry Entry() const;
  QComboBox* ItemBox() const { return item_; }
  void accept() override;

 private:
  IPrompter& prompter_;
  std::array<std::string, TTemplateState::kFeatureCount> items_;
  QComboBox* item_;
  QLineEdit* low_;
  QLineEdit* high_;
  QLineEdit* notes_;
  QRadioButton* full_;
};

// "Set Search Display": the list of display columns.
class TSelectDisplayDialog : public QDialog {
  Q_OBJECT
 public:
  TSelectDisplayDialog(const std::vector<std::pair<std::string, int32_t>>& menu, const std::vector<int32_t>& current,
                       IMenuChooser& menus, QWidget* parent = nullptr);
  std::vector<int32_t> Codes() const { return codes_; }
  QListWidget* List() const { return list_; }
  void addColumn();
  void removeColumn();
  void move(int by);

 private:
  void Refill(int select);
  std::vector<std::pair<std::string, int32_t>> menu_;
  IMenuChooser& menus_;
  std::vector<int32_t> codes_;
  QListWidget* list_;
  QPushButton* remove_;
};

// The dialogs as the search's port.
class TQtSearchDialogs : public ISearchDialogs {
 public:
  TQtSearchDialogs(IPrompter& prompter, IMenuChooser& menus, IDatePicker* dates, IClock* clock, QWidget* parent)
      : prompter_(prompter), menus_(menus), dates_(dates), clock_(clock), parent_(parent) {}
  // The window the dialogs belong to (the search window once it exists).
  void SetParent(QWidget* parent) { parent_ = parent; }
  std::optional<std::pair<TRangeEntry, bool>> SelectRange(const TRangeEntry& initial, bool dateMode) override;
  std::optional<TSkillEntry> SelectSkill(const TSkillEntry& initial, const std::string& caption,
                                         const std::array<std::string, 3>& labels,
                                         const std::vector<std::string>& items) override;
  std::optional<std::vector<int32_t>> SelectDisplay(const std::vector<std::pair<std::string, int32_t>>& menu,
                                                    const std::vector<int32_t>& current) override;

 private:
  IPrompter& prompter_;
  IMenuChooser& menus_;
  IDatePicker* dates_;
  IClock* clock_;
  QWidget* parent_;
};

// The search window. Commands run guarded: an error is shown and the window
// stays usable (records added before it stay on the search list).
class TSearchForm : public QWidget {
  Q_OBJECT
 public:
  // search and prompter must outlive the window.
  TSearchForm(TSearch& search, IPrompter& prompter, QWidget* parent = nullptr);

  // What "Report" opens (nothing until set).
  void SetReportCommand(std::function<void()> report) { report_ = std::move(report); }

  QTableWidget* TermGrid() const { return terms_; }
  QTableView* SearchList() const { return list_; }
  const TGridModel& ListGrid() const { return listGrid_; }
  // The record ID of the search list's current row; empty when none.
  std::string CurrentListID() const;

 public slots:
  void searchRecords();
  void addTerm();
  void newSearch();
  void clearList();
  void viewRecord();
  void setupDisplay();
  void generateReport();
  // Refills the term grid, and the search list when what it shows changed.
  void refresh();
  // The click or key on a term cell.
  void processInput(int row, int column);

 signals:
  // The main window's record changed through "View": it shows itself and
  // its sort box.
  void recordViewed();
  // A search or "Clear" changed the search list: the main window's "Search
  // List" box must show the current record's membership again, or its next
  // save would undo the change.
  void searchListChanged();

 protected:
  void showEvent(QShowEvent* event) override;
  // An activation shows records added or changed elsewhere; with nothing
  // changed the list stays as it is.
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshTerms();
  // Rebuilds the list when its basis moved since the last build.
  void RefreshList();

  TSearch& search_;
  IPrompter& prompter_;
  std::function<void()> report_;
  QTableWidget* terms_;
  QTableView* list_;
  TGridModel listGrid_;
  std::optional<TSearch::TListBasis> listBasis_;
  TGridTableModel* listModel_;
};
