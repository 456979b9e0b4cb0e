// The main window: menu bar and toolbar from the command table, the sort
// order box, the record name and ID, the "Search List" box and the notebook
// of record pages (fields, checklist, two grids, notes, extras, pictures). It
// shows the main controller's state and forwards the user's acts to it.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "catalogue/main/MainController.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTreeWidget;
class TChecklistPage;
class TFieldsPage;
class TGridPage;
class TQtFeatureEditor;
class TQtFieldEditors;
class TQtGridEditors;

// How the window reads and shows the note of the notes page: the note's rich
// text as stored in the record.
struct TNotesAccess {
  std::function<std::string()> Read;
  std::function<void(const std::string& rtf)> Show;
};

class TMainWindow : public QMainWindow, public IMainView {
  Q_OBJECT
 public:
  // Notebook pages in order.
  enum Page { FieldsPage, ChecklistPage, Grid1Page, Grid2Page, NotesPage, ExtrasPage, PicturesPage };

  explicit TMainWindow(TMainController& controller, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // ---- slots for pages built elsewhere: the page replaces the placeholder
  // (the notebook owns it). Until the notes page is set, a read-only
  // placeholder shows the note and the stored note is kept as it is.
  void setNotesPage(QWidget* page, TNotesAccess access);
  void setPicturesPage(QWidget* page);

  // ---- what tests and other windows look at
  QTabWidget* recordBook() const { return recordBook_; }
  QPushButton* fieldLabel(int field) const;
  QLineEdit* fieldEdit(int field) const;
  QTableView* grid(int n) const;
  QTreeWidget* checkList() const;
  QAction* action(TMainCommand command) const { return actions_.at(command); }
  QAction* aboutAction() const { return action(TMainCommand::About); }
  QComboBox* sortOrderBox() const { return sortOrder_; }
  QLineEdit* recordNameEdit() const { return recordName_; }
  QLineEdit* recordIDEdit() const { return recordID_; }
  QCheckBox* searchListBox() const { return searchList_; }
  QLabel* extraLabel(int i) const { return extraLabels_.at(i); }

  // ---- IMainView
  TRecordValues ReadValues() override;
  void ShowValues(const TRecordValues& values) override;
  bool SearchListTicked() override;
  void SetSearchListTicked(bool ticked) override;
  std::string FieldText(int n) override;
  void SetFieldText(int n, const std::string& text) override;
  void SetExternalFile(const std::string& path) override;
  void ShowTemplate() override;
  void LabelsChanged() override;
  void ShowSortOrder(int entry) override;
  void PartsLoaded() override;
  void CommandsChanged() override;
  void ShowFirstPage() override;
  bool RunLogin(TLogin& login, const std::string& lastDatabase) override;
  TDatabaseInfo EditDatabaseInfo(const TDatabaseInfo& info, const std::string& fileCode, int recordCount) override;
  TPrintImage ScreenImage() override;
  void CloseWindow() override;

  // Ends the program as File > Close does, for an ending asked from outside
  // (a signal, the session's end): open menus and modal windows are
  // cancelled first, and nothing is offered on the way out. Asked again while
  // it runs, it does nothing.
  void endQuietly();

 signals:
  // The first activation has run (the login hand-off included).
  void activated();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Ctrl+A adds a record wherever the focus is in this window: text boxes
  // would take it for "select all".
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildCommands();
  QWidget* buildRecordHeader();
  QWidget* buildExtrasPage();
  QWidget* placeholder(const QString& name, const QString& text);
  void replacePage(Page page, QWidget* widget);
  void fillSortOrder();
  void firstActivation();
  void finishQuietEnd(int tries);

  TMainController& controller_;
  std::map<TMainCommand, QAction*> actions_;
  QComboBox* sortOrder_ = nullptr;
  QLineEdit* recordName_ = nullptr;
  QLineEdit* recordID_ = nullptr;
  QCheckBox* searchList_ = nullptr;
  QTabWidget* recordBook_ = nullptr;
  std::unique_ptr<TQtFieldEditors> fieldEditors_;
  std::unique_ptr<TQtGridEditors> gridEditors_;
  std::unique_ptr<TQtFeatureEditor> featureEditor_;
  std::unique_ptr<TFieldController> fieldController_;
  std::array<std::unique_ptr<TGridCommands>, 2> gridCommands_;
  TFieldsPage* fieldsPage_ = nullptr;
  TChecklistPage* checklistPage_ = nullptr;
  std::array<TGridPage*, 2> gridPages_{};
  // The notes placeholder and the note it keeps unchanged.
  QTextEdit* notesPlaceholder_ = nullptr;
  std::string keptNotes_;
  TNotesAccess notes_;
  std::array<QLabel*, 3> extraLabels_{};
  QLineEdit* extra1_ = nullptr;
  QPlainTextEdit* extra2_ = nullptr;
  QLineEdit* externalFile_ = nullptr;
  bool shownOnce_ = false;
  bool quietEnd_ = false;
  bool fillingSortOrder_ = false;
};
