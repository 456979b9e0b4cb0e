/*
 * The Qt main window that serves as TMainController's IMainView. It builds the menus and toolbar
 * from the command table, then the record header and a tabbed record book: fields, checklist, two
 * grids, notes, extras and pictures. Each user act is forwarded to the controller, and the
 * controller calls back through IMainView to show values, the template, the sort order and which
 * commands are available. The window attaches itself to the controller once built and detaches
 * when destroyed. The first showing schedules the first activation, closing runs the controller's
 * shut-down (which may refuse), and endQuietly first dismisses open dialogs before closing
 * quietly.
 */
#include "catalogue/main/ui/MainWindow.h"

#include <algorithm>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/barcodes/ui/BarcodeWindows.h"
#include "catalogue/checklist/ui/ChecklistPage.h"
#include "catalogue/fields/ui/FieldsPage.h"
#include "catalogue/grids/ui/GridPage.h"
#include "catalogue/login/ui/LoginWindow.h"
#include "catalogue/mail/ui/EmailForm.h"
#include "catalogue/main/Catalogue.h"
#include "catalogue/main/MainMessages.h"
#include "catalogue/ports/CommandGuard.h"
#include "catalogue/ports/ui/ColumnLimit.h"
#include "catalogue/ports/ui/QtPorts.h"
#include "catalogue/ports/ui/QtText.h"
#include "catalogue/records/RecordTable.h"

namespace {

// The desktop theme's icon where there is one, else the style's nearest.
QIcon IconOf(const QStyle* style, TMainCommand command) {
  struct Choice {
    const char* Theme;
    QStyle::StandardPixmap Fallback;
  };
  auto pick = [&]() -> Choice {
    switch (command) {
      case TMainCommand::PriorRecord: return {"go-previous", QStyle::SP_ArrowBack};
      case TMainCommand::NextRecord: return {"go-next", QStyle::SP_ArrowForward};
      case TMainCommand::PriorOnSearchList: return {"media-seek-backward", QStyle::SP_MediaSeekBackward};
      case TMainCommand::NextOnSearchList: return {"media-seek-forward", QStyle::SP_MediaSeekForward};
      case TMainCommand::BarcodeScanning: return {"scanner", QStyle::SP_FileDialogListView};
      case TMainCommand::AddRecord: return {"document-new", QStyle::SP_FileIcon};
      case TMainCommand::CopyRecord: return {"edit-copy", QStyle::SP_FileLinkIcon};
      case TMainCommand::CutRecord: return {"edit-cut", QStyle::SP_TrashIcon};
      case TMainCommand::InsertRecord: return {"edit-paste", QStyle::SP_ArrowDown};
      case TMainCommand::PrintRecord: return {"document-print", QStyle::SP_DriveHDIcon};
      case TMainCommand::Search: return {"edit-find", QStyle::SP_FileDialogContentsView};
      case TMainCommand::Graph: return {"x-office-spreadsheet", QStyle::SP_FileDialogDetailedView};
      case TMainCommand::Calculator: return {"accessories-calculator", QStyle::SP_ComputerIcon};
      case TMainCommand::Exit: return {"application-exit", QStyle::SP_DialogCloseButton};
      case TMainCommand::Calendar: return {"x-office-calendar", QStyle::SP_FileDialogInfoView};
      case TMainCommand::CDPlayer: return {"media-optical", QStyle::SP_MediaPlay};
      // Commands without a mapping get no theme name; only the toolbar commands, those with a
      // hint, ask for an icon at all.
      default: return {"", QStyle::SP_CustomBase};
    }
  };
  const Choice c = pick();
  // QIcon::fromTheme gives the style's fallback icon when the desktop theme has none of that name.
  return QIcon::fromTheme(c.Theme, style->standardIcon(c.Fallback));
}

}  // namespace

TMainWindow::TMainWindow(TMainController& controller, QWidget* parent)
    : QMainWindow(parent), controller_(controller) {
  setObjectName("MainForm");
  setWindowTitle(MainMsg::kCaption);
  TCatalogue& catalogue = controller_.Catalogue();
  const TCataloguePorts& ports = catalogue.Ports();
  TTemplateState& state = catalogue.Template();

  fieldEditors_ = std::make_unique<TQtFieldEditors>(this);
  // The duplicate check compares against the record ID read when the check runs, so it follows the
  // record currently shown.
  fieldEditors_->BarcodeEditor = [this, &state, prompter = ports.Prompter](const std::string& value) {
    TRecordBarcodeDuplicates duplicates(state, [this] { return controller_.Records().CurrentRecordID(); });
    return RunEditBarcode(this, value, *prompter, &duplicates);
  };
  gridEditors_ = std::make_unique<TQtGridEditors>(this);
  featureEditor_ = std::make_unique<TQtFeatureEditor>(*ports.Prompter, this);
  // The controller is passed as the fields' IFieldHost, so field lookups and record jumps go
  // through it.
  fieldController_ = std::make_unique<TFieldController>(
      state, controller_,
      TFieldPorts{ports.Prompter, ports.Menus, ports.Dates, ports.PickList, ports.Clock, fieldEditors_.get()});
  TGridCommandPorts gridPorts;
  gridPorts.Prompter = ports.Prompter;
  gridPorts.RowEditor = gridEditors_.get();
  gridPorts.Editor = {ports.Menus, ports.Dates, ports.Clock, gridEditors_.get()};
  // Builds one command set for each of the two grids. The last argument saves the record data when
  // those commands call it.
  for (int g = 0; g < 2; ++g)
    gridCommands_[g] = std::make_unique<TGridCommands>(controller_.Grids(), g, state, controller_, gridPorts,
                                                       [this] { controller_.Records().SaveRecordData(); });

  // The actions must exist before CommandsChanged and the event filter at the end of the
  // constructor use them.
  buildCommands();

  recordBook_ = new QTabWidget;
  recordBook_->setObjectName("RecordBook");
  fieldsPage_ = new TFieldsPage(state);
  fieldsPage_->SetController(fieldController_.get());
  auto* fieldsScroll = new QScrollArea;
  fieldsScroll->setWidget(fieldsPage_);
  fieldsScroll->setWidgetResizable(true);
  fieldsScroll->setFrameShape(QFrame::NoFrame);
  // Tabs start with no caption; ShowTemplate fills them in from the template. Their order (fields,
  // checklist, grid one, grid two, notes, extras, pictures) is what the Page indexes used by
  // replacePage and ShowFirstPage must agree with.
  recordBook_->addTab(fieldsScroll, QString());
  checklistPage_ = new TChecklistPage(controller_.Checklist(), *featureEditor_);
  recordBook_->addTab(checklistPage_, QString());
  for (int g = 0; g < 2; ++g) {
    gridPages_[g] = new TGridPage(*gridCommands_[g], controller_.Grids().Grid(g), *ports.Prompter);
    gridPages_[g]->setObjectName(QString("Grid%1Panel").arg(g + 1));
    // The e-mail runs in the guard, so its errors are shown and the window goes on.
    gridPages_[g]->AddButton("Email", [this, g, prompter = ports.Prompter] {
      TCatalogue& c = controller_.Catalogue();
      RunGuarded(*prompter, [&] {
        RunGridEmail(this, controller_.Grids().Grid(g), Q(c.FolderPath(c.MailSettingsKey()).string()), *prompter);
      });
    });
    recordBook_->addTab(gridPages_[g], QString());
  }
  if (controller_.Hooks().PrintGridOne) gridPages_[0]->SetPrintCommand([this] { controller_.Hooks().PrintGridOne(); });
  notesPlaceholder_ = new QTextEdit;
  notesPlaceholder_->setObjectName("NotesPlaceholder");
  notesPlaceholder_->setReadOnly(true);
  recordBook_->addTab(notesPlaceholder_, QString());
  // The placeholder shows the note as plain text, but keptNotes_ holds exactly what was given, so
  // reading the note back returns the same text and not the widget's version of it.
  notes_.Read = [this] { return keptNotes_; };
  notes_.Show = [this](const std::string& rtf) {
    keptNotes_ = rtf;
    notesPlaceholder_->setPlainText(Q(rtf));
  };
  recordBook_->addTab(buildExtrasPage(), QString());
  recordBook_->addTab(placeholder("PicturesPlaceholder", "No pictures"), QString());

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->addWidget(buildRecordHeader());
  layout->addWidget(recordBook_, 1);
  setCentralWidget(central);
  ResizeWithinScreen(*this, {1040, 720});
  // The window attaches itself only after every widget exists, because the controller's calls land
  // on those widgets. The event filter is installed application-wide so it sees key events before
  // any focused widget does.
  controller_.AttachView(this);
  CommandsChanged();
  qApp->installEventFilter(this);
}

// A focused edit would claim the Add Record shortcut for itself; Ctrl+A, for example, selects all
// in a line edit. Only widgets of this window are affected, so dialogs keep their own keys.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* widget = qobject_cast<QWidget*>(watched);
    const QKeySequence add = action(TMainCommand::AddRecord)->shortcut();
    // Left unaccepted and kept from the widget, the key goes to the shortcut.
    if (widget && widget->window() == this && !add.isEmpty() && QKeySequence(key->keyCombination()) == add) {
      event->ignore();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

TMainWindow::~TMainWindow() {
  // The filter is removed and the controller let go first, so nothing calls this window once
  // destruction has begun.
  qApp->removeEventFilter(this);
  controller_.AttachView(nullptr);
  // The pages go before the commands and editors they call.
  delete takeCentralWidget();
}

void TMainWindow::buildCommands() {
  std::map<QString, QMenu*> menus;
  // Every table entry's Menu must be one of these five names.
  for (const char* name : {"File", "Record", "Tools", "Web", "About"})
    menus[name] = menuBar()->addMenu(QString("&") + name);
  QToolBar* tools = addToolBar("Tools");
  tools->setObjectName("ToolBar");
  tools->setMovable(false);
  tools->setIconSize(QSize(22, 22));
  for (const TMainCommandInfo& info : MainCommandTable()) {
    auto* action = new QAction(info.Caption, this);
    // Spaces are removed from the caption to build the object name; for example, "Prior Record"
    // gives "PriorRecordAction".
    action->setObjectName(QString(info.Caption).remove(' ') + "Action");
    // An empty shortcut or hint means none. Every command goes into its menu, and only those with
    // a hint get an icon and a toolbar button.
    if (*info.Shortcut) action->setShortcut(QKeySequence(info.Shortcut));
    if (*info.Hint) {
      action->setToolTip(info.Hint);
      action->setStatusTip(info.Hint);
      action->setIcon(IconOf(style(), info.Command));
      tools->addAction(action);
    }
    menus[info.Menu]->addAction(action);
    const TMainCommand command = info.Command;
    // Run applies the controller's guard, so a failing command shows its error and the window
    // stays up.
    connect(action, &QAction::triggered, this, [this, command] { controller_.Run(command); });
    actions_[command] = action;
  }
  tools->addSeparator();
  auto* sortLabel = new QLabel("  Sort Order ");
  tools->addWidget(sortLabel);
  sortOrder_ = new QComboBox;
  sortOrder_->setObjectName("SortOrder");
  sortOrder_->setToolTip("Sort Order");
  sortOrder_->setMinimumContentsLength(16);
  sortOrder_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  tools->addWidget(sortOrder_);
  // fillingSortOrder_ blocks the index changes that clearing and refilling the box raise, so only
  // a choice made by the user reaches SetSortOrder. The index -1 of an emptied box is ignored as
  // well.
  connect(sortOrder_, &QComboBox::currentIndexChanged, this, [this](int entry) {
    if (!fillingSortOrder_ && entry >= 0) controller_.SetSortOrder(entry);
  });
}

QWidget* TMainWindow::buildRecordHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  recordName_ = new QLineEdit;
  recordName_->setObjectName("RecordName");
  // Limits the edit to the table column's size, so the value typed fits the column.
  LimitToColumn(recordName_, TRecordTable::kStringSize);
  recordID_ = new QLineEdit;
  recordID_->setObjectName("RecordID");
  // The record ID is the primary key and names the picture file.
  recordID_->setReadOnly(true);
  recordID_->setMaximumWidth(120);
  searchList_ = new QCheckBox("Search List");
  searchList_->setObjectName("SearchListBox");
  // Only the user's click: a record loaded sets the box without changing the list.
  connect(searchList_, &QCheckBox::clicked, this, [this](bool ticked) { controller_.SearchListBoxClicked(ticked); });
  auto* nameLabel = new QLabel(MainMsg::kRecordNameCaption);
  nameLabel->setBuddy(recordName_);
  auto* idLabel = new QLabel("Record ID");
  idLabel->setBuddy(recordID_);
  row->addWidget(nameLabel);
  row->addWidget(recordName_, 1);
  row->addSpacing(12);
  row->addWidget(idLabel);
  row->addWidget(recordID_);
  row->addSpacing(12);
  row->addWidget(searchList_);
  return header;
}

QWidget* TMainWindow::buildExtrasPage() {
  auto* page = new QWidget;
  page->setObjectName("DealerNoteBevel");
  auto* form = new QGridLayout(page);
  // The three labels get their texts from the template in ShowTemplate.
  for (int i = 0; i < 3; ++i) extraLabels_[i] = new QLabel;
  extra1_ = new QLineEdit;
  extra1_->setObjectName("Extra1");
  LimitToColumn(extra1_, TRecordTable::kStringSize);
  extra2_ = new QPlainTextEdit;
  extra2_->setObjectName("Extra2");
  externalFile_ = new QLineEdit;
  externalFile_->setObjectName("ExternalFile");
  LimitToColumn(externalFile_, TRecordTable::kStringSize);
  extraLabels_[0]->setBuddy(extra1_);
  extraLabels_[1]->setBuddy(extra2_);
  extraLabels_[2]->setBuddy(externalFile_);
  form->addWidget(extraLabels_[0], 0, 0);
  form->addWidget(extra1_, 0, 1);
  form->addWidget(extraLabels_[1], 1, 0, Qt::AlignTop);
  form->addWidget(extra2_, 1, 1);
  form->addWidget(extraLabels_[2], 2, 0);
  form->addWidget(externalFile_, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* view = new QPushButton("View");
  auto* clear = new QPushButton("Clear");
  auto* select = new QPushButton("Select");
  buttons->addWidget(view);
  buttons->addWidget(clear);
  buttons->addWidget(select);
  form->addLayout(buttons, 3, 1);
  // The memo row takes the extra height.
  form->setRowStretch(1, 1);
  connect(view, &QPushButton::clicked, this, [this] { controller_.ViewExternalFile(); });
  connect(clear, &QPushButton::clicked, this, [this] { controller_.ClearExternalFile(); });
  connect(select, &QPushButton::clicked, this, [this] { controller_.SelectExternalFile(); });
  return page;
}

QWidget* TMainWindow::placeholder(const QString& name, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setFrameShape(QFrame::StyledPanel);
  return label;
}

// The new page keeps the old tab's caption and index, and the old widget is deleted.
// notesPlaceholder_ is cleared first so that it does not point at a deleted widget.
void TMainWindow::replacePage(Page page, QWidget* widget) {
  const QString caption = recordBook_->tabText(page);
  QWidget* old = recordBook_->widget(page);
  recordBook_->removeTab(page);
  recordBook_->insertTab(page, widget, caption);
  if (old == notesPlaceholder_) notesPlaceholder_ = nullptr;
  delete old;
}

void TMainWindow::setNotesPage(QWidget* page, TNotesAccess access) {
  // The note shown now goes over to the new page.
  const std::string note = notes_.Read();
  // The note is read before the old page goes and is shown only once the new access is installed.
  replacePage(NotesPage, page);
  notes_ = std::move(access);
  notes_.Show(note);
}

void TMainWindow::setPicturesPage(QWidget* page) { replacePage(PicturesPage, page); }

QPushButton* TMainWindow::fieldLabel(int field) const { return fieldsPage_->Label(field); }
QLineEdit* TMainWindow::fieldEdit(int field) const { return fieldsPage_->Edit(field); }
// Grids are numbered from 1 here, while gridPages_ counts from 0; at() raises for any other
// number.
QTableView* TMainWindow::grid(int n) const { return gridPages_.at(n - 1)->View(); }
QTreeWidget* TMainWindow::checkList() const { return checklistPage_->List(); }

// ---- IMainView

TRecordValues TMainWindow::ReadValues() {
  TRecordValues v;
  v.RecordName = S(recordName_->text());
  v.RecordID = S(recordID_->text());
  // Fields numbered 1 to kFieldCount are stored at index n - 1.
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n) v.Fields[n - 1] = fieldsPage_->FieldText(n);
  v.Notes = notes_.Read();
  v.Extra1 = S(extra1_->text());
  // The memo keeps its lines ended by CR LF.
  v.Extra2 = JoinLines(SplitLines(S(extra2_->toPlainText())));
  v.ExternalFile = S(externalFile_->text());
  return v;
}

void TMainWindow::ShowValues(const TRecordValues& v) {
  recordName_->setText(Q(v.RecordName));
  recordID_->setText(Q(v.RecordID));
  for (int n = 1; n <= TTemplateState::kFieldCount; ++n) fieldsPage_->SetFieldText(n, v.Fields[n - 1]);
  notes_.Show(v.Notes);
  extra1_->setText(Q(v.Extra1));
  // The reverse of ReadValues: CR LF and a lone CR both become a plain line feed for the widget,
  // so "a\r\nb\rc" is shown as "a\nb\nc".
  extra2_->setPlainText(Q(v.Extra2).replace("\r\n", "\n").replace('\r', '\n'));
  externalFile_->setText(Q(v.ExternalFile));
}

bool TMainWindow::SearchListTicked() { return searchList_->isChecked(); }
// setChecked does not emit clicked, so a record shown here leaves the search list unchanged.
void TMainWindow::SetSearchListTicked(bool ticked) { searchList_->setChecked(ticked); }
std::string TMainWindow::FieldText(int n) { return fieldsPage_->FieldText(n); }
void TMainWindow::SetFieldText(int n, const std::string& text) { fieldsPage_->SetFieldText(n, text); }
void TMainWindow::SetExternalFile(const std::string& path) { externalFile_->setText(Q(path)); }

// Order matters here. Captions and labels come first, then the fields page, then both grids and
// the checklist are reloaded. The sort order box comes last, because its entries depend on the
// field labels just refreshed.
void TMainWindow::ShowTemplate() {
  const TCatalogue& catalogue = controller_.Catalogue();
  const TAppliedTemplate& t = catalogue.Applied();
  setWindowTitle(Q(catalogue.WindowCaption()));
  aboutAction()->setText(PlainCaption(t.WindowCaption));
  for (int i = 0; i < TTemplateState::kPageCount; ++i) recordBook_->setTabText(i, PlainCaption(t.PageCaptions[i]));
  for (int i = 0; i < 3; ++i) extraLabels_[i]->setText(PlainCaption(t.ExtraFieldLabels[i]));
  fieldsPage_->Refresh();
  checklistPage_->Reload();
  PartsLoaded();
  fillSortOrder();
}

void TMainWindow::LabelsChanged() {
  fieldsPage_->Refresh();
  fillSortOrder();
}

void TMainWindow::fillSortOrder() {
  fillingSortOrder_ = true;
  sortOrder_->clear();
  for (const std::string& entry : controller_.SortOrderEntries()) sortOrder_->addItem(Q(entry));
  // After refilling, the box shows the entry the record model is sorted by.
  sortOrder_->setCurrentIndex(controller_.Records().SortOrder());
  fillingSortOrder_ = false;
}

void TMainWindow::ShowSortOrder(int entry) {
  fillingSortOrder_ = true;
  sortOrder_->setCurrentIndex(entry);
  fillingSortOrder_ = false;
}

void TMainWindow::PartsLoaded() {
  for (TGridPage* page : gridPages_) page->Reload();
  checklistPage_->Reload();
}

void TMainWindow::CommandsChanged() {
  // Every action is asked about again, not only those that changed.
  for (auto& [command, action] : actions_) action->setEnabled(controller_.Available(command));
}

void TMainWindow::ShowFirstPage() { recordBook_->setCurrentIndex(FieldsPage); }

bool TMainWindow::RunLogin(TLogin& login, const std::string& lastDatabase) {
  const std::string type = controller_.Catalogue().DatabaseType();
  // When the login window asks for a new database, this opens an information dialog preset with
  // the catalogue's database type, today's date, no file code and 0 records. Cancelling that
  // dialog gives nothing.
  TLoginWindow window(login, Q(lastDatabase), [this, type]() -> std::optional<TDatabaseInfo> {
    TDatabaseInfo info;
    info.Type = type;
    TDatabaseInfoDialog dialog(info, QDate::currentDate().toString("yyyy/MM/dd"), {}, 0, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Info();
  }, this);
  return window.exec() == QDialog::Accepted;
}

TDatabaseInfo TMainWindow::EditDatabaseInfo(const TDatabaseInfo& info, const std::string& fileCode,
                                            int recordCount) {
  TDatabaseInfoDialog dialog(info, QDate::currentDate().toString("yyyy/MM/dd"), Q(fileCode), recordCount, this);
  dialog.exec();
  // The dialog's values are returned whether it was accepted or not.
  return dialog.Info();
}

TPrintImage TMainWindow::ScreenImage() {
  // The menu the command came from has closed, but the screen still shows it
  // until the window paints the area again: every pop-up goes and the window
  // paints itself now, before its pixels are read.
  for (int i = 0; i < 16 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // Labels just changed are laid out before the copy is taken.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  repaint();
  QPixmap picture;
  // The screen's own pixels where there is a screen to read.
  if (QScreen* s = screen(); s && QGuiApplication::platformName() != "offscreen") {
    const QRect r = frameGeometry();
    picture = s->grabWindow(0, r.x(), r.y(), r.width(), r.height());
  }
  if (picture.isNull()) picture = grab();
  // In ARGB32 every pixel is one 32-bit value, so each scan line can be read as an array of
  // uint32_t.
  const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
  TPrintImage out;
  out.Width = image.width();
  out.Height = image.height();
  // The product is taken in size_t so large images do not overflow int.
  out.Pixels.resize(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height));
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
    // Only Width pixels are copied from each line, so any padding at a scan line's end is left
    // behind.
    std::copy(line, line + out.Width, out.Pixels.begin() + static_cast<ptrdiff_t>(y) * out.Width);
  }
  return out;
}

void TMainWindow::CloseWindow() {
  // Later, so the command that asked has finished first.
  QTimer::singleShot(0, this, &QWidget::close);
}

// ---- life cycle

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // showEvent runs every time the window is shown; only the first showing schedules the
  // activation.
  if (shownOnce_) return;
  shownOnce_ = true;
  // Runs once the window is on screen, as the first activation does.
  QTimer::singleShot(0, this, &TMainWindow::firstActivation);
}

void TMainWindow::firstActivation() {
  controller_.FirstActivation();
  // activated is emitted only after FirstActivation has returned, so login and settings are done
  // by then.
  emit activated();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // quietEnd_ tells the shut-down that the user did not ask for this ending, so no upload is
  // offered.
  if (controller_.ShutDown(quietEnd_)) {
    event->accept();
    return;
  }
  // A save failed and the user keeps working.
  quietEnd_ = false;
  event->ignore();
}

void TMainWindow::endQuietly() {
  // A second request while a quiet end is underway, or after the shut-down, does nothing.
  if (quietEnd_ || controller_.IsShutDown()) return;
  quietEnd_ = true;
  finishQuietEnd(0);
}

void TMainWindow::finishQuietEnd(int tries) {
  // Cancelled as the user would: the command that opened the window ends
  // before the shut-down runs, never inside it.
  for (int i = 0; i < 20 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
  bool waiting = false;
  for (int i = 0; i < 20; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this) break;
    waiting = true;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  // When a modal window was found, the close waits for a later turn of the event loop, so the
  // dismissed dialog's exec can return and its command finish first. The first 50 retries come at
  // once; from tries 50 on they come every 20 ms.
  if (waiting || QApplication::activeModalWidget()) {
    QTimer::singleShot(tries < 50 ? 0 : 20, this, [this, tries] { finishQuietEnd(tries + 1); });
    return;
  }
  // This close goes through closeEvent with quietEnd_ set.
  close();
}
