// The CD player window offscreen over a drive that plays on command.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "catalogue/cdplayer/ui/CdPlayerWindow.h"

namespace {

// Two tracks of 3:10 and 4:00; SetStart moves the reported place directly, and PlayFrom keeps
// every seek callback for the test to run by hand.
class ScriptedDrive : public ICdDevice {
 public:
  TCdMode Mode() override { return mode; }
  int TrackCount() override { return 2; }
  TCdLength TrackLength(int track) override { return track == 1 ? TCdLength{3, 10} : TCdLength{4, 0}; }
  TCdPosition Position() override { return at; }
  void SetStart(const TCdPosition& start) override { at = start; }
  void Play() override { mode = TCdMode::Playing; }
  void Pause() override { mode = TCdMode::Paused; }
  void Resume() override { mode = TCdMode::Playing; }
  void Stop() override {
    if (mode == TCdMode::Playing || mode == TCdMode::Paused) mode = TCdMode::Stopped;
  }
  void Eject() override { mode = TCdMode::Open; }
  void PlayFrom(const TCdPosition& position, std::function<void()> seekDone) override {
    at = position;
    mode = TCdMode::Playing;
    pending = std::move(seekDone);
  }
  TCdMode mode = TCdMode::Stopped;
  TCdPosition at;
  std::function<void()> pending;
};

TEST(CdPlayerWindowUi, ButtonsLabelsAndTheRepeatTimer) {
  ScriptedDrive drive;
  TCdPlayerWindow window(&drive);
  EXPECT_EQ(window.windowTitle(), "CD Player");
  // Showing the window starts the tick timer.
  window.show();
  EXPECT_TRUE(window.timer()->isActive());
  EXPECT_EQ(window.trackLabel()->text(), "0");
  EXPECT_EQ(window.timeLabel()->text(), "00:00");
  // Stopped shows in red, playing in lime and paused in yellow, the same colours the player
  // reports.
  EXPECT_TRUE(window.trackLabel()->styleSheet().contains("#ff0000"));
  EXPECT_TRUE(window.button(TCdButton::Play)->isEnabled());
  EXPECT_FALSE(window.button(TCdButton::Pause)->isEnabled());

  window.button(TCdButton::Play)->click();
  EXPECT_EQ(window.stateLabel()->text(), " Playing");
  EXPECT_TRUE(window.timeLabel()->styleSheet().contains("#00ff00"));
  EXPECT_FALSE(window.button(TCdButton::Play)->isEnabled());
  drive.at = {1, 1, 5};
  // tick() is called by hand so the test does not wait on the timer.
  window.tick();
  EXPECT_EQ(window.trackLabel()->text(), "01");
  EXPECT_EQ(window.timeLabel()->text(), "01:05");

  window.repeat()->setChecked(true);
  // 189 seconds is past the repeat end of 188 for track 1, so the tick starts a seek and stops the
  // timer.
  drive.at = {1, 3, 9};
  window.tick();
  EXPECT_FALSE(window.timer()->isActive());
  ASSERT_TRUE(drive.pending);
  // Running the kept callback finishes the seek; PlayFrom already moved the place to the track
  // start, so the time reads 00:00.
  drive.pending();
  EXPECT_TRUE(window.timer()->isActive());
  EXPECT_EQ(window.timeLabel()->text(), "00:00");

  window.resize(420, 200);
  // Screenshots go under the folder named by the environment variable, or the working folder when
  // it is unset; mkpath creates the folder if needed.
  const QString folder = qEnvironmentVariable("QUANDRA_BINARY_DIR", ".") + "/screenshots";
  QDir().mkpath(folder);
  EXPECT_TRUE(window.grab().toImage().save(folder + "/cd_player.png"));

  window.button(TCdButton::Pause)->click();
  EXPECT_EQ(window.stateLabel()->text(), " Paused");
  EXPECT_TRUE(window.stateLabel()->styleSheet().contains("#ffff00"));
  window.button(TCdButton::Eject)->click();
  EXPECT_EQ(window.stateLabel()->text(), " Open");
  EXPECT_FALSE(window.button(TCdButton::Play)->isEnabled());
  EXPECT_TRUE(window.button(TCdButton::Eject)->isEnabled());
}

TEST(CdPlayerWindowUi, NoDriveSaysSo) {
  // Without a drive, the window says so, leaves the timer off and disables every button and the
  // repeat box.
  TCdPlayerWindow window(nullptr);
  window.show();
  EXPECT_EQ(window.stateLabel()->text(), "No CD drive was found.");
  EXPECT_FALSE(window.timer()->isActive());
  for (TCdButton b : {TCdButton::Play, TCdButton::Pause, TCdButton::Stop, TCdButton::Next, TCdButton::Prev,
                      TCdButton::Eject})
    EXPECT_FALSE(window.button(b)->isEnabled());
  EXPECT_FALSE(window.repeat()->isEnabled());
}

}  // namespace
