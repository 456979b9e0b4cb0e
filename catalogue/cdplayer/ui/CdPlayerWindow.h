// The CD player window "CD Player": the display (track, time in the track,
// state) in the colour of what the player does, the six buttons and the two
// options. Without a drive it says so and its buttons stay off.
#pragma once

#include <QDialog>
#include <array>
#include <memory>

#include "catalogue/cdplayer/CdPlayer.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

class TCdPlayerWindow : public QDialog, private ICdTimer {
  Q_OBJECT
 public:
  // device is null without a drive; it outlives the window.
  explicit TCdPlayerWindow(ICdDevice* device, QWidget* parent = nullptr);
  ~TCdPlayerWindow() override;

  TCdPlayer& player() { return player_; }
  QPushButton* button(TCdButton button) const { return buttons_.at(static_cast<size_t>(button)); }
  QLabel* trackLabel() const { return track_; }
  QLabel* timeLabel() const { return time_; }
  QLabel* stateLabel() const { return state_; }
  QCheckBox* repeat() const { return repeat_; }
  QTimer* timer() const { return timer_; }

  // Shows the player's display and buttons.
  void refresh();
  // The timer's tick: the player looks at the drive, the window shows it.
  void tick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Start() override;
  void Stop() override;

  TCdPlayer player_;
  QTimer* timer_;
  std::array<QPushButton*, 6> buttons_{};
  std::array<QLabel*, 4> display_{};
  QLabel* track_ = nullptr;
  QLabel* time_ = nullptr;
  QLabel* state_ = nullptr;
  QCheckBox* continuous_ = nullptr;
  QCheckBox* repeat_ = nullptr;
  bool started_ = false;
};

// The tools menu's CD player: one window at a time, not modal, over the first
// CD drive (libcdio); it frees itself and its drive when closed.
void ShowCdPlayer(QWidget* parent);
