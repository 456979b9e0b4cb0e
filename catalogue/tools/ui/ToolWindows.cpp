/*
 * Qt dialogs around the core tools. The calculator window lays out one button per kButtons entry
 * and maps each caption to a TCalcKey once. It sends clicks and translated key presses through
 * press, which forwards them to its TCalculator and then copies the display text and memory mark
 * into the widgets with showState. The calendar and about box only build widgets from values they
 * are given. ShowCalendar and ShowAboutBox run them modally on the stack, while ShowCalculator
 * reuses one modeless calculator per parent.
 */
#include "catalogue/tools/ui/ToolWindows.h"

#include <algorithm>

#include <QCalendarWidget>
#include <QDate>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A caption and its grid cell; the caption also names the button in buttons_ and is resolved by
// KeyOfCaption.
struct TButtonPlace {
  const char* Caption;
  int Row;
  int Column;
};

// The keys as a desk calculator lays them out.
constexpr TButtonPlace kButtons[] = {
    {"Back", 0, 1}, {"CE", 0, 2},  {"C", 0, 3},    {"MC", 1, 0},   {"7", 1, 1},  {"8", 1, 2},   {"9", 1, 3},
    {"/", 1, 4},    {"sqrt", 1, 5}, {"MR", 2, 0},  {"4", 2, 1},    {"5", 2, 2},  {"6", 2, 3},   {"*", 2, 4},
    {"%", 2, 5},    {"MS", 3, 0},  {"1", 3, 1},    {"2", 3, 2},    {"3", 3, 3},  {"-", 3, 4},   {"1/x", 3, 5},
    {"M+", 4, 0},   {"0", 4, 1},   {"+/-", 4, 2},  {".", 4, 3},    {"+", 4, 4},  {"=", 4, 5}};

}  // namespace

TCalculatorWindow::TCalculatorWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("Calculator");
  setWindowTitle(CalculatorMsg::kCaption);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  memory_ = new QLabel(this);
  memory_->setObjectName("MemoryMark");
  // Room for the mark is reserved, so the display does not shift when the mark switches between
  // empty and "M".
  memory_->setMinimumWidth(memory_->fontMetrics().horizontalAdvance("MM"));
  top->addWidget(memory_);
  display_ = new QLineEdit(this);
  display_->setObjectName("Display");
  display_->setReadOnly(true);
  display_->setAlignment(Qt::AlignRight);
  // The display and all buttons take no focus, so every key press reaches keyPressEvent instead of
  // activating a focused widget.
  display_->setFocusPolicy(Qt::NoFocus);
  QFont big = display_->font();
  big.setPointSizeF(big.pointSizeF() * 1.5);
  display_->setFont(big);
  top->addWidget(display_);
  layout->addLayout(top);
  auto* grid = new QGridLayout;
  const QFontMetrics metrics = fontMetrics();
  for (const TButtonPlace& place : kButtons) {
    auto* button = new QPushButton(place.Caption, this);
    // The keys grow with the window.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Width is the larger of six average characters and the caption plus 16 pixels; height is two
    // text lines.
    button->setMinimumSize(std::max(metrics.averageCharWidth() * 6, metrics.horizontalAdvance(place.Caption) + 16),
                           metrics.height() * 2);
    button->setFocusPolicy(Qt::NoFocus);
    // With no auto-default button, Enter is left to keyPressEvent as "=".
    button->setAutoDefault(false);
    // Every caption in kButtons resolves to a key; a caption that did not would give a button that
    // does nothing.
    const auto key = TCalculator::KeyOfCaption(place.Caption);
    connect(button, &QPushButton::clicked, this, [this, key] {
      if (key) press(*key);
    });
    grid->addWidget(button, place.Row, place.Column);
    buttons_[place.Caption] = button;
  }
  layout->addLayout(grid, 1);
  // Keys nearer square than a dialog's buttons, as on a desk calculator.
  resize(metrics.averageCharWidth() * 60, metrics.height() * 17);
  // Fills the display with the calculator's initial "0" and an empty memory mark.
  showState();
}

QPushButton* TCalculatorWindow::Button(const QString& caption) const {
  auto it = buttons_.find(caption);
  return it == buttons_.end() ? nullptr : it->second;
}

// Clicks and key presses both come here, so the widgets are refreshed after every key.
void TCalculatorWindow::press(TCalcKey key) {
  calculator_.Press(key);
  showState();
}

// Named keys are mapped first: Delete gives CE, which KeyOfChar lacks, and Escape gives C, so
// Escape never reaches QDialog and does not close the calculator.
void TCalculatorWindow::keyPressEvent(QKeyEvent* event) {
  std::optional<TCalcKey> key;
  switch (event->key()) {
    case Qt::Key_Backspace:
      key = TCalcKey::Back;
      break;
    case Qt::Key_Delete:
      key = TCalcKey::ClearEntry;
      break;
    case Qt::Key_Escape:
      key = TCalcKey::Clear;
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key = TCalcKey::Equals;
      break;
    default:
      // Only a single ASCII character is looked up; other text, or no text, falls through
      // unmapped.
      if (event->text().size() == 1 && event->text()[0].unicode() < 128)
        key = TCalculator::KeyOfChar(static_cast<char>(event->text()[0].unicode()));
  }
  if (!key) {
    // Keys the calculator does not use keep the dialog's default handling.
    QDialog::keyPressEvent(event);
    return;
  }
  press(*key);
}

void TCalculatorWindow::showState() {
  display_->setText(QString::fromStdString(calculator_.Display()));
  // The mark follows a non-zero memory, so storing 0 hides it.
  memory_->setText(calculator_.HasMemory() ? "M" : "");
}

TCalendarWindow::TCalendarWindow(QWidget* parent) : QDialog(parent) {
  setObjectName("Calendar");
  setWindowTitle(CalendarMsg::kCaption);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  calendar_ = new QCalendarWidget(this);
  calendar_->setSelectedDate(QDate::currentDate());
  layout->addWidget(calendar_);
  // Enter or a double click on a day accepts the dialog, which ends exec.
  connect(calendar_, &QCalendarWidget::activated, this, &QDialog::accept);
  // Its least size crowds the days; a little more room reads easily.
  resize(sizeHint() * 5 / 4);
}

void TCalendarWindow::placeOnScreen() {
  // Without a parent, or if the parent has no screen, the primary screen is used; with no screen
  // at all the window keeps its default position.
  QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->geometry();
  const TScreenPoint at = CalendarPosition(area.width(), area.height());
  // The screen's origin is added: a second screen at x 1920 with size 1920 by 1080 gives a
  // position of (2830, 440).
  move(area.x() + at.X, area.y() + at.Y);
}

TAboutBox::TAboutBox(const TAboutText& text, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle(AboutMsg::kCaption);
  auto* layout = new QVBoxLayout(this);
  name_ = new QLabel(QString::fromStdString(text.ApplicationName), this);
  name_->setObjectName("ProductName");
  QFont big = name_->font();
  big.setPointSizeF(big.pointSizeF() * 1.4);
  big.setBold(true);
  name_->setFont(big);
  // The name and the version stay together in the middle as the box grows.
  name_->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  name_->setMinimumWidth(name_->fontMetrics().averageCharWidth() * 30);
  layout->addWidget(name_, 1);
  version_ = new QLabel(QString::fromStdString(text.Version), this);
  version_->setObjectName("Version");
  version_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(version_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  close_ = new QPushButton(AboutMsg::kClose, this);
  close_->setObjectName("OKButton");
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(close_);
  buttons->addStretch();
  layout->addLayout(buttons);
  layout->setContentsMargins(24, 24, 24, 16);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Close takes focus each time the box is shown.
  close_->setFocus();
}

void ShowCalculator(QWidget* parent) {
  // Only a direct child of parent is reused, so the calculator keeps its display, pending
  // operation and memory between calls.
  auto* calc = parent ? parent->findChild<TCalculatorWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!calc) {
    calc = new TCalculatorWindow(parent);
    // A calculator without a parent is made new at each call and deleted when closed; with a
    // parent it stays alive as a hidden child.
    if (!parent) calc->setAttribute(Qt::WA_DeleteOnClose);
  }
  calc->show();
  calc->raise();
  calc->activateWindow();
}

void ShowCalendar(QWidget* parent) {
  // A stack object, so it is destroyed when exec returns.
  TCalendarWindow calendar(parent);
  calendar.placeOnScreen();
  calendar.exec();
}

void ShowAboutBox(const TTemplateState& state, QWidget* parent) {
  TAboutBox about(AboutText(state), parent);
  about.exec();
}
