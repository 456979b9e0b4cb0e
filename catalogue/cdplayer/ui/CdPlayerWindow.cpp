/*
 * Builds the "CD Player" dialog around a TCdPlayer. The dialog acts as the player's ICdTimer, so
 * the player's timer calls start and stop a one-second QTimer. Each timeout, button click and
 * repeat toggle passes to the player, then refresh copies the player's display and button state
 * into the labels and buttons. The player starts on the first show, not at construction.
 * ShowCdPlayer keeps one window at a time and gives it an owned libcdio drive.
 */
#include "catalogue/cdplayer/ui/CdPlayerWindow.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "catalogue/cdplayer/LibcdioDevice.h"

namespace {

constexpr int kTickMilliseconds = 1000;

QString ColourName(TCdColour colour) {
  switch (colour) {
    case TCdColour::Lime: return "#00ff00";
    case TCdColour::Yellow: return "#ffff00";
    // Red, like any value not listed, falls through to red.
    case TCdColour::Red: break;
  }
  return "#ff0000";
}

// The window the tools menu opened, with the drive it owns.
class TOwnedCdPlayerWindow : public TCdPlayerWindow {
 public:
  // The base gets the raw pointer before device is moved into the member; device may be null.
  TOwnedCdPlayerWindow(std::unique_ptr<ICdDevice> device, QWidget* parent)
      : TCdPlayerWindow(device.get(), parent), device_(std::move(device)) {}

 private:
  std::unique_ptr<ICdDevice> device_;
};

}  // namespace

TCdPlayerWindow::TCdPlayerWindow(ICdDevice* device, QWidget* parent)
    : QDialog(parent), player_(device, *this), timer_(new QTimer(this)) {
  setWindowTitle(CdMsg::kCaption);
  timer_->setInterval(kTickMilliseconds);
  connect(timer_, &QTimer::timeout, this, &TCdPlayerWindow::tick);

  auto* screen = new QWidget;
  screen->setObjectName("display");
  screen->setStyleSheet("#display { background: black; }");
  auto* grid = new QGridLayout(screen);
  // All four labels, the "Track" heading included, take the colour in refresh.
  display_ = {new QLabel("Track"), new QLabel, new QLabel, new QLabel};
  track_ = display_[1];
  time_ = display_[2];
  state_ = display_[3];
  QFont big = font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  track_->setFont(big);
  time_->setFont(big);
  grid->addWidget(display_[0], 0, 0);
  grid->addWidget(track_, 1, 0);
  grid->addWidget(time_, 1, 1, Qt::AlignRight);
  grid->addWidget(state_, 2, 0, 1, 2);

  const char* captions[] = {CdMsg::kPlay, CdMsg::kPause, CdMsg::kStop, CdMsg::kNext, CdMsg::kPrev, CdMsg::kEject};
  auto* row = new QHBoxLayout;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i] = new QPushButton(captions[i]);
    // The button index becomes the TCdButton, so captions must stay in enum order; refresh relies
    // on the same order.
    const auto which = static_cast<TCdButton>(i);
    connect(buttons_[i], &QPushButton::clicked, this, [this, which] {
      player_.Click(which);
      refresh();
    });
    row->addWidget(buttons_[i]);
  }

  continuous_ = new QCheckBox(CdMsg::kContinuous);
  repeat_ = new QCheckBox(CdMsg::kRepeat);
  // Continuous changes nothing visible, so there is no refresh.
  connect(continuous_, &QCheckBox::toggled, this, [this](bool on) { player_.SetContinuous(on); });
  connect(repeat_, &QCheckBox::toggled, this, [this](bool on) {
    player_.SetRepeat(on);
    // SetRepeat may read the track table, which changes the state text.
    refresh();
  });
  auto* options = new QHBoxLayout;
  options->addWidget(continuous_);
  options->addWidget(repeat_);
  options->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(screen);
  layout->addLayout(row);
  layout->addLayout(options);
  // Sets the initial state before the window is shown. Without a drive, every button and option
  // stays off.
  refresh();
}

TCdPlayerWindow::~TCdPlayerWindow() { timer_->stop(); }

void TCdPlayerWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Later shows, such as after a minimise, do not restart the player.
  if (started_) return;
  started_ = true;
  player_.Start();
  refresh();
}

void TCdPlayerWindow::Start() {
  timer_->start();
  // Also after a repeat's seek, which the player has just shown.
  refresh();
}
void TCdPlayerWindow::Stop() { timer_->stop(); }

void TCdPlayerWindow::tick() {
  player_.Tick();
  refresh();
}

void TCdPlayerWindow::refresh() {
  const TCdDisplay& d = player_.Display();
  track_->setText(QString::fromStdString(d.Track));
  time_->setText(QString::fromStdString(d.Time));
  // Without a drive the player's state is blank, so the window's message replaces it.
  state_->setText(player_.HasDrive() ? QString::fromStdString(d.State) : QString(CdMsg::kNoDrive));
  const QString style = "color: " + ColourName(d.Colour) + ";";
  for (QLabel* label : display_) label->setStyleSheet(style);
  const TCdButtons& b = player_.Buttons();
  const bool enabled[] = {b.Play, b.Pause, b.Stop, b.Next, b.Prev, b.Eject};
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setEnabled(enabled[i]);
  continuous_->setEnabled(player_.HasDrive());
  repeat_->setEnabled(player_.HasDrive());
}

void ShowCdPlayer(QWidget* parent) {
  // QPointer becomes null once the window closes and deletes itself, so the next call builds a new
  // one.
  static QPointer<TCdPlayerWindow> open;
  if (open) {
    open->raise();
    open->activateWindow();
    return;
  }
  // Open may return null; the window then runs without a drive.
  auto* window = new TOwnedCdPlayerWindow(TLibcdioDevice::Open(), parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  open = window;
  window->show();
}
