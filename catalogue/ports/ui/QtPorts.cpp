/*
 * Qt implementations of the catalogue's ports: each asks through a modal dialog, menu or popup and
 * turns the answer into the port's plain result, with nothing meaning cancelled. The ports that
 * show dialogs inherit TQtPortParent, whose ParentWindow picks the owner window at each call.
 * TWindowPrompter wraps another prompter and, when that prompter is a Qt one, points its parent at
 * one window for a single question. Process, HTTP and printing calls block the caller until the
 * child starts, the reply arrives or times out, or the page is drawn.
 */
#include "catalogue/ports/ui/QtPorts.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCursor>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QProxyStyle>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

#include "catalogue/ports/ui/PickDialog.h"
#include "catalogue/ports/ui/QtText.h"

namespace {

// Arrow keys stop on a disabled entry as on any other (it cannot be chosen),
// so the same keys reach the same entry whichever entries are disabled.
class TMenuStyle : public QProxyStyle {
 public:
  // Built on the application's current style by name, so menus look like the rest of the program
  // and only the hint below changes.
  TMenuStyle() : QProxyStyle(QApplication::style()->name()) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_Menu_AllowActiveAndDisabled) return 1;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// Builds entries recursively: path is taken by value so each level extends its own copy, and the
// triggered handlers write chosen. Those handlers hold chosen by reference, which works only while
// the caller's optional outlives the menu's exec, as in PopUp.
void AddItems(QMenu* menu, const std::vector<TMenuItem>& items, std::vector<size_t> path,
              std::optional<std::vector<size_t>>& chosen) {
  for (size_t i = 0; i < items.size(); ++i) {
    std::vector<size_t> here = path;
    here.push_back(i);
    const QString caption = PlainCaption(items[i].Caption);
    // A leaf becomes an action carrying its Enabled flag; an item with sub-items becomes a
    // sub-menu, which is not disabled here.
    if (items[i].Items.empty()) {
      QAction* action = menu->addAction(caption);
      action->setEnabled(items[i].Enabled);
      QObject::connect(action, &QAction::triggered, menu, [&chosen, here] { chosen = here; });
    } else {
      QMenu* sub = menu->addMenu(caption);
      // Sub-menus share the parent's style so disabled entries stay reachable by arrow keys at
      // every depth.
      sub->setStyle(menu->style());
      if (items[i].Pickable) {
        // A click on a sub-menu's title only opens it: the item itself is
        // the sub-menu's first entry.
        QAction* self = sub->addAction(caption);
        // The self entry reports the item's own path, e.g. {2}, while its third child reports {2,
        // 2}; the separator does not shift child indexes because paths use i.
        QObject::connect(self, &QAction::triggered, menu, [&chosen, here] { chosen = here; });
        sub->addSeparator();
      }
      AddItems(sub, items[i].Items, here, chosen);
    }
  }
}

class TQtProcess : public IProcess {
 public:
  explicit TQtProcess(std::unique_ptr<QProcess> process) : process_(std::move(process)) {}
  // Destroying the handle stops the child, so dropping the pointer ends a launched program as
  // Terminate does.
  ~TQtProcess() override { Terminate(); }
  void Terminate() override {
    // A process that has already finished is left alone, so Terminate can be called more than
    // once; otherwise it is killed and given up to three seconds to exit.
    if (process_->state() == QProcess::NotRunning) return;
    process_->kill();
    process_->waitForFinished(3000);
  }

 private:
  std::unique_ptr<QProcess> process_;
};

}  // namespace

// Doubles each & so Qt shows it literally: "R&D" becomes "R&&D" and displays as R&D with no access
// key.
QString PlainCaption(const std::string& text) { return Q(text).replace('&', QStringLiteral("&&")); }

QWidget* TQtPortParent::ParentWindow() const {
  QWidget* active = QApplication::activeWindow();
  // With no window given, dialogs belong to whichever window is active, which may be none.
  if (!parent_) return active;
  // The window the user works in owns what it raised: parented to the main
  // window, a message from the search window would bring the main window up
  // over it.
  for (QWidget* w = active; w; w = w->parentWidget())
    if (w == parent_) return active;
  // The active window is neither the given window nor one of its children, so the given window
  // owns the dialog.
  return parent_;
}

QString QtFileFilter(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList filters;
  // Pairs each name with its pattern and turns ; between patterns into blanks:
  // "Text|*.txt;*.csv|All|*" gives "Text (*.txt *.csv);;All (*)". A trailing name without a
  // pattern is dropped, because a pair needs i + 1 in range.
  for (int i = 0; i + 1 < parts.size(); i += 2) filters << parts[i] + " (" + QString(parts[i + 1]).replace(';', ' ') + ")";
  return filters.join(";;");
}

template <class F>
auto TWindowPrompter::InWindow(F ask) {
  auto* qt = dynamic_cast<TQtPortParent*>(&inner_);
  // Only a Qt prompter has a parent to move. A fake prompter, or a window that has since been
  // destroyed (the QPointer reads null), gets the question unchanged.
  if (!qt || !window_) return ask();
  // The guard puts the previous parent back when it leaves scope, also when ask throws, so the
  // redirection lasts for this one question.
  struct TRestore {
    TQtPortParent* port;
    QPointer<QWidget> before;
    ~TRestore() { port->SetParentWindow(before); }
  } restore{qt, qt->GivenParentWindow()};
  qt->SetParentWindow(window_);
  return ask();
}

void TWindowPrompter::Information(const std::string& text) {
  InWindow([&] { inner_.Information(text); });
}

void TWindowPrompter::Error(const std::string& text) {
  InWindow([&] { inner_.Error(text); });
}

// SaveFailed is not overridden here, so the base version asks through this Confirm with Cancel,
// inside the window as well.
TPromptAnswer TWindowPrompter::Confirm(const std::string& text, bool withCancel) {
  return InWindow([&] { return inner_.Confirm(text, withCancel); });
}

std::optional<std::string> TWindowPrompter::InputText(const std::string& caption, const std::string& prompt,
                                                      const std::string& initial) {
  return InWindow([&] { return inner_.InputText(caption, prompt, initial); });
}

void TQtPrompter::Information(const std::string& text) {
  QMessageBox::information(ParentWindow(), "Information", Q(text));
}

void TQtPrompter::Error(const std::string& text) {
  QMessageBox::critical(ParentWindow(), "Error", Q(text));
}

TPromptAnswer TQtPrompter::Confirm(const std::string& text, bool withCancel) {
  auto buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  switch (QMessageBox::question(ParentWindow(), "Confirm", Q(text), buttons)) {
    case QMessageBox::Yes: return TPromptAnswer::Yes;
    case QMessageBox::No: return TPromptAnswer::No;
    default: return TPromptAnswer::Cancel;
  }
}

TSaveFailedAnswer TQtPrompter::SaveFailed(const std::string& text) {
  // Built by hand because the three answers need their own captions; NoButton leaves the box
  // without buttons until those below are added.
  QMessageBox box(QMessageBox::Warning, "Save Failed", Q(text), QMessageBox::NoButton, ParentWindow());
  QPushButton* retry = box.addButton("Retry", QMessageBox::AcceptRole);
  QPushButton* quit = box.addButton("Quit without saving", QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QMessageBox::Cancel);
  // Enter picks Retry. Escape or closing the box counts as the Cancel button, which falls through
  // to KeepOpen below.
  box.setDefaultButton(retry);
  box.setEscapeButton(keep);
  box.exec();
  if (box.clickedButton() == retry) return TSaveFailedAnswer::Retry;
  if (box.clickedButton() == quit) return TSaveFailedAnswer::QuitWithoutSaving;
  return TSaveFailedAnswer::KeepOpen;
}

std::optional<std::string> TQtPrompter::InputText(const std::string& caption, const std::string& prompt,
                                                  const std::string& initial) {
  bool ok = false;
  // ok is false only on Cancel, so an accepted empty box yields an empty string rather than
  // nothing.
  QString text = QInputDialog::getText(ParentWindow(), Q(caption), Q(prompt), QLineEdit::Normal, Q(initial), &ok);
  if (!ok) return std::nullopt;
  return text.toStdString();
}

std::optional<std::filesystem::path> TQtFileChooser::OpenFile(const std::string& caption, const std::string& filter,
                                                              const std::filesystem::path& folder) {
  // A cancelled dialog returns an empty name, which maps to nothing; folder is where the dialog
  // starts.
  QString file = QFileDialog::getOpenFileName(ParentWindow(), Q(caption), Q(folder.string()), QtFileFilter(filter));
  if (file.isEmpty()) return std::nullopt;
  return std::filesystem::path(file.toStdString());
}

std::optional<std::filesystem::path> TQtFileChooser::SaveFile(const std::string& caption, const std::string& filter,
                                                              const std::filesystem::path& suggested) {
  QString file = QFileDialog::getSaveFileName(ParentWindow(), Q(caption), Q(suggested.string()), QtFileFilter(filter));
  if (file.isEmpty()) return std::nullopt;
  return std::filesystem::path(file.toStdString());
}

std::optional<size_t> TQtPickList::PickOne(const TPickRequest& request) {
  // The dialog lives on the stack and runs modally; Picked reads its result after exec, so nothing
  // outlives this call.
  TPickDialog dialog(request, ParentWindow());
  dialog.exec();
  return dialog.Picked();
}

std::optional<std::vector<size_t>> TQtMenuChooser::PopUp(const std::vector<TMenuItem>& items) {
  std::optional<std::vector<size_t>> chosen;
  // Declared before the menu so it is destroyed after it; the menu and its sub-menus only point at
  // it.
  TMenuStyle style;
  QMenu menu(ParentWindow());
  menu.setStyle(&style);
  AddItems(&menu, items, {}, chosen);
  // exec blocks until an entry is triggered or the menu is dismissed, and dismissal leaves chosen
  // empty.
  menu.exec(QCursor::pos());
  return chosen;
}

std::optional<TCalendarDate> TQtDatePicker::PickDate(const TCalendarDate& start) {
  // Qt::Popup closes the dialog when the user clicks elsewhere, which rejects it and yields
  // nothing.
  QDialog popup(ParentWindow(), Qt::Popup);
  auto* calendar = new QCalendarWidget(&popup);
  calendar->setSelectedDate(QDate(start.Year, start.Month, start.Day));
  auto* layout = new QVBoxLayout(&popup);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(calendar);
  QObject::connect(calendar, &QCalendarWidget::activated, &popup, &QDialog::accept);
  // A single click and activation (double click or Enter) both accept the selected date.
  QObject::connect(calendar, &QCalendarWidget::clicked, &popup, &QDialog::accept);
  popup.move(QCursor::pos() + QPoint(10, 10));
  if (popup.exec() != QDialog::Accepted) return std::nullopt;
  const QDate d = calendar->selectedDate();
  return TCalendarDate{d.year(), d.month(), d.day()};
}

bool TQtShell::Open(const std::string& fileOrUrl) {
  const QString text = Q(fileOrUrl);
  // Only text containing "://" is taken as a URL; anything else, such as /home/a/b.pdf, is opened
  // as a local file path.
  const QUrl url = text.contains("://") ? QUrl(text) : QUrl::fromLocalFile(text);
  return QDesktopServices::openUrl(url);
}

std::unique_ptr<IProcess> TQtProcessLauncher::Start(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& workingFolder) {
  auto process = std::make_unique<QProcess>();
  QStringList args;
  for (const auto& a : arguments) args << Q(a);
  process->setWorkingDirectory(Q(workingFolder.string()));
  process->start(Q(program.string()), args);
  // A program that has not started within five seconds is given up on, and the QProcess is
  // destroyed with its unique_ptr as this returns.
  if (!process->waitForStarted(5000)) return nullptr;
  return std::make_unique<TQtProcess>(std::move(process));
}

namespace {

// Waits in a nested event loop for the reply or for timeout milliseconds, whichever comes first.
// User input is excluded so the windows cannot be used while the call blocks, though other events
// are still processed.
THttpResponse Await(QNetworkReply* reply, int timeout) {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  timer.start(timeout);
  // A reply that finished before the loop starts sends no further signal, so the loop is skipped
  // in that case.
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  THttpResponse response;
  if (reply->isFinished()) {
    // Without an HTTP status, e.g. a refused connection, the attribute is empty and toInt gives 0,
    // the port's value for no reply.
    response.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    response.Body.assign(body.constData(), static_cast<size_t>(body.size()));
  } else {
    // On timeout the request is aborted, and the response stays at Status 0 with an empty body.
    reply->abort();
  }
  reply->deleteLater();
  return response;
}

}  // namespace

THttpResponse TQtHttpClient::Get(const std::string& url) {
  QNetworkAccessManager manager;
  // Each call uses its own access manager for the length of the request.
  return Await(manager.get(QNetworkRequest(QUrl(Q(url)))), timeout_);
}

THttpResponse TQtHttpClient::Post(const std::string& url, const std::string& contentType, const std::string& body,
                                  const std::string& userAgent) {
  QNetworkAccessManager manager;
  QNetworkRequest request(QUrl(Q(url)));
  request.setHeader(QNetworkRequest::ContentTypeHeader, Q(contentType));
  // The User-Agent header is set only for a non-empty userAgent.
  if (!userAgent.empty()) request.setHeader(QNetworkRequest::UserAgentHeader, Q(userAgent));
  return Await(manager.post(request, QByteArray(body.data(), static_cast<qsizetype>(body.size()))), timeout_);
}

bool TQtPrinter::PrintImage(const TPrintImage& image) {
  // Rejects images whose pixel count is not Width times Height, so the QImage below never reads
  // past the vector.
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() != static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height))
    return false;
  QPrinter printer;
  QPrintDialog dialog(&printer, ParentWindow());
  // A cancelled print dialog returns false without printing.
  if (dialog.exec() != QDialog::Accepted) return false;
  // Wraps the pixel vector without copying. The stride of Width * 4 bytes matches one uint32_t per
  // pixel, and the vector outlives the drawing.
  const QImage picture(reinterpret_cast<const uchar*>(image.Pixels.data()), image.Width, image.Height,
                       image.Width * 4, QImage::Format_ARGB32);
  QPainter painter;
  if (!painter.begin(&printer)) return false;
  // As wide as the page in portrait, as high as the page otherwise; aspect kept.
  const QRect page = painter.viewport();
  QSize size = picture.size();
  // A 1000 x 500 image on a 1200 x 1700 viewport becomes 1200 x 600, drawn from the page's
  // top-left corner.
  size.scale(page.size(), Qt::KeepAspectRatio);
  painter.drawImage(QRect(page.topLeft(), size), picture);
  return painter.end();
}

void ResizeWithinScreen(QWidget& window, QSize wanted) {
  if (const QScreen* screen = window.screen()) {
    // Room for the window's frame and the desktop's panels.
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    wanted = wanted.boundedTo(room);
  }
  // The minimum size hint overrides the screen limit, so a window never becomes smaller than its
  // layout needs, even on a small screen.
  window.resize(wanted.expandedTo(window.minimumSizeHint()));
}
