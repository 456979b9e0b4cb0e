/*
 * Drives the CD player logic through scripted fakes, then checks the display strings, colours,
 * button states and the calls the drive received. FakeDrive changes its mode or place only when a
 * test calls it, and FakeTimer records whether the player has its tick timer running. Each test
 * clicks buttons or calls Tick on TCdPlayer, then moves the fake drive. Seeks can be finished
 * later by the test, which is how the repeat logic's hold on the timer is checked. The last test
 * reads a real cue/bin image through TLibcdioDevice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/cdplayer/CdPlayer.h"
#include "catalogue/cdplayer/LibcdioDevice.h"
#include "tests/support/TempDir.h"

namespace {

// A drive with a disc whose place moves only when the test says so.
class FakeDrive : public ICdDevice {
 public:
  explicit FakeDrive(std::vector<TCdLength> tracks) : tracks_(std::move(tracks)) {}

  TCdMode Mode() override { return mode_; }
  int TrackCount() override { return static_cast<int>(tracks_.size()); }
  TCdLength TrackLength(int track) override {
    // Counted so a test can check that the table is read once rather than on every tick.
    ++LengthReads;
    // Tracks are numbered from 1, and at() throws for any number outside the table.
    return tracks_.at(track - 1);
  }
  // While stopped or open, the drive reports the start set by SetStart rather than where it last
  // played, so a test sees where Play would begin.
  TCdPosition Position() override { return mode_ == TCdMode::Playing || mode_ == TCdMode::Paused ? at_ : start_; }
  void SetStart(const TCdPosition& start) override { start_ = start; }
  void Play() override {
    Calls.push_back("play");
    // Play begins at the start place, so a start moved by Next while stopped shows up in Position.
    at_ = start_;
    mode_ = TCdMode::Playing;
  }
  void Pause() override {
    Calls.push_back("pause");
    mode_ = TCdMode::Paused;
  }
  void Resume() override {
    Calls.push_back("resume");
    mode_ = TCdMode::Playing;
  }
  void Stop() override {
    Calls.push_back("stop");
    // An open tray stays open; only playing or paused becomes stopped.
    if (mode_ == TCdMode::Playing || mode_ == TCdMode::Paused) mode_ = TCdMode::Stopped;
  }
  void Eject() override {
    Calls.push_back("eject");
    mode_ = TCdMode::Open;
    // Emptying the table makes a lookup of any track throw until Insert.
    tracks_.clear();
  }
  void PlayFrom(const TCdPosition& position, std::function<void()> seekDone) override {
    // Only the track number is logged, so tests compare the target track and not the minute and
    // second.
    Calls.push_back("play from " + std::to_string(position.Track));
    at_ = position;
    mode_ = TCdMode::Playing;
    // With SeekAtOnce the callback runs inside PlayFrom, like a drive that finishes at once;
    // otherwise it waits for FinishSeek.
    if (seekDone && SeekAtOnce)
      seekDone();
    else
      pending_ = std::move(seekDone);
  }

  // The seek asked for has finished.
  void FinishSeek() {
    // The callback is taken out and cleared before it runs, so a callback that starts another seek
    // keeps its new callback pending instead of having it wiped.
    auto done = std::move(pending_);
    pending_ = nullptr;
    if (done) done();
  }
  bool SeekPending() const { return static_cast<bool>(pending_); }
  // Puts the drive into play at a track, minute and second without logging a call, as if the disc
  // moved on by itself.
  void PlayingAt(int track, int minutes, int seconds) {
    mode_ = TCdMode::Playing;
    at_ = {track, minutes, seconds};
  }
  void SetMode(TCdMode mode) { mode_ = mode; }
  // A new disc arrives stopped with its own table, as after closing the tray.
  void Insert(std::vector<TCdLength> tracks) {
    tracks_ = std::move(tracks);
    mode_ = TCdMode::Stopped;
  }

  std::vector<std::string> Calls;
  int LengthReads = 0;
  // When false, PlayFrom keeps the completion callback until FinishSeek.
  bool SeekAtOnce = false;

 private:
  std::vector<TCdLength> tracks_;
  TCdMode mode_ = TCdMode::Stopped;
  TCdPosition start_;
  TCdPosition at_;
  std::function<void()> pending_;
};

// Running reflects the last Start or Stop, and Starts counts how often the timer was started.
class FakeTimer : public ICdTimer {
 public:
  void Start() override {
    Running = true;
    ++Starts;
  }
  void Stop() override { Running = false; }
  bool Running = false;
  int Starts = 0;
};

class CdPlayerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the drive and timer exist before the player that is
  // given them; Start runs before each test body.
  CdPlayerTest() { player.Start(); }
  // Three tracks of 3:10, 4:20 and 2:05, that is 190, 260 and 125 seconds.
  FakeDrive drive{{{3, 10}, {4, 20}, {2, 5}}};
  FakeTimer timer;
  TCdPlayer player{&drive, timer};
};

TEST(CdPosition, AbsoluteSecondsAddTheTracksBefore) {
  const std::vector<TCdLength> tracks = {{3, 10}, {4, 20}, {5, 0}};
  // Track 3 at 1:05 is the whole of tracks 1 and 2 (190 and 260 seconds) plus 65 seconds into
  // track 3.
  EXPECT_EQ(AbsoluteSeconds(tracks, {3, 1, 5}), 190 + 260 + 65);
  EXPECT_EQ(AbsoluteSeconds(tracks, {1, 0, 0}), 0);
  // Tracks the table does not hold add nothing.
  EXPECT_EQ(AbsoluteSeconds(tracks, {9, 0, 1}), 190 + 260 + 300 + 1);
  // With no table, only the seconds within the track count.
  EXPECT_EQ(AbsoluteSeconds({}, {2, 0, 1}), 1);
}

TEST_F(CdPlayerTest, OpensStoppedWithTheTrackTableRead) {
  EXPECT_TRUE(timer.Running);
  EXPECT_TRUE(player.TracksLoaded());
  EXPECT_EQ(player.Tracks(), (std::vector<TCdLength>{{3, 10}, {4, 20}, {2, 5}}));
  // Right after Start the state still reads as loading although the table is in; the first Tick
  // turns it to Stopped.
  EXPECT_EQ(player.Display().State, " Loading tracks");
  EXPECT_EQ(player.Display().Track, "0");
  EXPECT_EQ(player.Display().Time, "00:00");
  EXPECT_EQ(player.Display().Colour, TCdColour::Red);
  player.Tick();
  EXPECT_EQ(player.Display().State, " Stopped");
  // One read per track: the tick does not read the table again.
  EXPECT_EQ(drive.LengthReads, 3);
  EXPECT_EQ(player.Buttons(), (TCdButtons{true, false, false, true, true, true}));
}

TEST_F(CdPlayerTest, PlayPauseAndStopShowTheirStateAndPlace) {
  player.Click(TCdButton::Play);
  EXPECT_EQ(player.Display().Colour, TCdColour::Lime);
  EXPECT_EQ(player.Display().State, " Playing");
  EXPECT_TRUE(player.Playing());
  EXPECT_EQ(player.Buttons(), (TCdButtons{false, true, true, true, true, true}));

  drive.PlayingAt(3, 1, 5);
  player.Tick();
  // Track and time come from the drive on Tick, padded to two digits.
  EXPECT_EQ(player.Display().Track, "03");
  EXPECT_EQ(player.Display().Time, "01:05");
  EXPECT_EQ(player.CurrentTrack(), 3);

  player.Click(TCdButton::Pause);
  EXPECT_EQ(player.Display().Colour, TCdColour::Yellow);
  EXPECT_EQ(player.Display().State, " Paused");
  EXPECT_TRUE(player.Paused());
  // A second press goes on playing where it was.
  player.Click(TCdButton::Pause);
  EXPECT_EQ(drive.Calls.back(), "resume");
  EXPECT_EQ(player.Display().Colour, TCdColour::Lime);
  EXPECT_EQ(player.Display().State, " Playing");
  // Resuming keeps the place shown before the pause.
  EXPECT_EQ(player.Display().Time, "01:05");

  player.Click(TCdButton::Stop);
  // Stopping shows the idle track and time and sets the drive's start back to track 1, which the
  // stopped fake then reports as its position.
  EXPECT_EQ(player.Display().Track, "0");
  EXPECT_EQ(player.Display().Time, "00:00");
  EXPECT_EQ(player.Display().Colour, TCdColour::Red);
  EXPECT_EQ(player.CurrentTrack(), 1);
  EXPECT_FALSE(player.Playing());
  EXPECT_EQ(drive.Position(), (TCdPosition{1, 0, 0}));
}

TEST_F(CdPlayerTest, RepeatRestartsTheSongAndTheTimerRunsAgainAfterTheSeek) {
  player.Click(TCdButton::Play);
  drive.PlayingAt(1, 2, 0);
  player.Tick();
  player.SetRepeat(true);
  // Track 1 lasts 3:10: the song restarts once it passes 3:08.
  EXPECT_EQ(player.RepeatEnd(), 3 * 60 + 8);
  drive.PlayingAt(1, 3, 8);
  player.Tick();
  // At exactly 188 seconds nothing happens; the restart needs a place past that.
  EXPECT_FALSE(drive.SeekPending());
  // Track 2 at 0:01 is 191 seconds from the disc start, past 188, so this tick seeks to track 1.
  drive.PlayingAt(2, 0, 1);
  player.Tick();
  EXPECT_EQ(drive.Calls.back(), "play from 1");
  // The timer is held off while the seek runs.
  EXPECT_FALSE(timer.Running);
  // A tick before the seek is done (the drive still past the end) does not
  // restart again.
  drive.PlayingAt(2, 0, 2);
  player.Tick();
  EXPECT_EQ(std::count(drive.Calls.begin(), drive.Calls.end(), "play from 1"), 1);
  drive.PlayingAt(1, 0, 0);
  // Finishing the seek restarts the timer and refreshes the display from the drive.
  drive.FinishSeek();
  EXPECT_TRUE(timer.Running);
  EXPECT_EQ(player.Display().Track, "01");
  EXPECT_EQ(player.Display().Time, "00:00");

  // Later repeats work the same; a drive done at once leaves the timer on too.
  drive.SeekAtOnce = true;
  // 3:09 on track 1 is 189 seconds, past the end again.
  drive.PlayingAt(1, 3, 9);
  player.Tick();
  EXPECT_EQ(drive.Calls.back(), "play from 1");
  EXPECT_TRUE(timer.Running);
  EXPECT_FALSE(drive.SeekPending());

  // Next while repeating: the new song is the one repeated.
  player.Click(TCdButton::Next);
  EXPECT_EQ(drive.Calls.back(), "play from 2");
  EXPECT_EQ(player.CurrentTrack(), 2);
  // Track 2's 260 seconds less 2 is 258, plus the 190 seconds of track 1 before it: 448.
  EXPECT_EQ(player.RepeatEnd(), 190 + 4 * 60 + 18);
  drive.PlayingAt(2, 1, 0);
  // At 250 seconds the repeated song is far from its end, so no new seek is logged.
  player.Tick();
  EXPECT_EQ(drive.Calls.back(), "play from 2");
  EXPECT_EQ(player.Display().Track, "02");
}

TEST_F(CdPlayerTest, ContinuousPlayStartsOverAtTheEnd) {
  player.Click(TCdButton::Play);
  drive.SetMode(TCdMode::Stopped);  // the disc played to its end
  player.Tick();
  // Without continuous play the tick starts nothing; the last call is still the clicked Play.
  EXPECT_EQ(drive.Calls.back(), "play");

  player.SetContinuous(true);
  drive.Calls.clear();
  drive.SetMode(TCdMode::Stopped);
  // With continuous play, the end of the disc starts exactly one Play from track 1.
  player.Tick();
  EXPECT_EQ(drive.Calls, (std::vector<std::string>{"play"}));
  EXPECT_EQ(drive.Position(), (TCdPosition{1, 0, 0}));
  EXPECT_EQ(player.Buttons(), (TCdButtons{false, true, true, true, true, true}));

  // Stopped by the user: nothing starts.
  player.Click(TCdButton::Stop);
  drive.Calls.clear();
  player.Tick();
  EXPECT_TRUE(drive.Calls.empty());
}

TEST_F(CdPlayerTest, PreviousAndNextTracks) {
  player.Click(TCdButton::Play);
  drive.PlayingAt(2, 0, 30);
  // Thirty seconds into a track, Prev restarts that track.
  player.Click(TCdButton::Prev);
  EXPECT_EQ(drive.Calls.back(), "play from 2");
  drive.PlayingAt(2, 0, 1);
  // One second in, Prev goes to the track before.
  player.Click(TCdButton::Prev);
  EXPECT_EQ(drive.Calls.back(), "play from 1");
  drive.PlayingAt(3, 0, 10);
  player.Click(TCdButton::Next);
  EXPECT_EQ(drive.Calls.back(), "play from 3");
  // Stopped, the buttons move where Play starts.
  player.Click(TCdButton::Stop);
  // While stopped, Next moves the drive's start from track 1 to 2 without playing.
  player.Click(TCdButton::Next);
  EXPECT_EQ(drive.Position(), (TCdPosition{2, 0, 0}));
  player.Click(TCdButton::Play);
  EXPECT_EQ(drive.Position(), (TCdPosition{2, 0, 0}));
  EXPECT_EQ(player.Display().Track, "02");
}

TEST_F(CdPlayerTest, EjectAndANewDiscReadTheTableAgain) {
  player.Click(TCdButton::Play);
  player.Click(TCdButton::Eject);
  // Eject drops the table, so the next disc needs a fresh read.
  EXPECT_FALSE(player.TracksLoaded());
  EXPECT_EQ(player.Display().State, " Open");
  EXPECT_EQ(player.Display().Track, "0");
  EXPECT_EQ(player.Buttons(), (TCdButtons{false, false, false, false, false, true}));

  drive.Insert({{1, 0}, {2, 0}});
  // The tick sees a stopped drive with no table loaded and reads the new one.
  player.Tick();
  EXPECT_TRUE(player.TracksLoaded());
  EXPECT_EQ(player.Tracks(), (std::vector<TCdLength>{{1, 0}, {2, 0}}));

  // A tray opened at the drive forgets the table as well.
  drive.SetMode(TCdMode::Open);
  player.Tick();
  EXPECT_FALSE(player.TracksLoaded());
  drive.Insert({{9, 9}});
  player.Tick();
  EXPECT_EQ(player.Tracks(), (std::vector<TCdLength>{{9, 9}}));
}

TEST(CdPlayer, OpeningWhileTheDrivePlaysKeepsItPlaying) {
  FakeDrive drive({{3, 10}, {4, 20}});
  drive.PlayingAt(2, 0, 5);
  FakeTimer timer;
  TCdPlayer player(&drive, timer);
  player.Start();
  // Start on a drive already playing issues no call to it and takes the track and state from it.
  EXPECT_TRUE(drive.Calls.empty());
  EXPECT_EQ(player.Display().Track, "02");
  EXPECT_EQ(player.Display().State, " Playing");
}

TEST(CdPlayer, NoDriveIsNoError) {
  FakeTimer timer;
  // A null drive is allowed: every call is a no-op, the timer never starts and the display stays
  // empty.
  TCdPlayer player(nullptr, timer);
  EXPECT_FALSE(player.HasDrive());
  player.Start();
  player.Click(TCdButton::Play);
  player.Tick();
  player.SetRepeat(true);
  EXPECT_FALSE(timer.Running);
  EXPECT_EQ(player.Buttons(), TCdButtons{});
  EXPECT_EQ(player.Display().State, "");
}

// A disc image of three audio tracks of 3, 4 and 2 seconds.
TEST(LibcdioDevice, ReadsTheTableOfContentsOfADiscImage) {
  testsupport::TempDir dir;
  // Raw CD audio sectors are 2352 bytes and 75 make a second, so each string below is one second
  // of silence.
  constexpr int kSectorBytes = 2352;
  constexpr int kSectorsPerSecond = 75;
  {
    std::ofstream bin(dir / "disc.bin", std::ios::binary);
    const std::string second(kSectorBytes * kSectorsPerSecond, '\0');
    for (int s = 0; s < 9; ++s) bin << second;
  }
  {
    std::ofstream cue(dir / "disc.cue");
    // Track starts in minutes:seconds:frames fall at 0, 3 and 7 seconds; the last track runs to
    // the end of the 9-second file, giving lengths 3, 4 and 2.
    cue << "FILE \"disc.bin\" BINARY\n"
           "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
           "  TRACK 02 AUDIO\n    INDEX 01 00:03:00\n"
           "  TRACK 03 AUDIO\n    INDEX 01 00:07:00\n";
  }
  auto device = TLibcdioDevice::Open((dir / "disc.cue").string());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->TrackCount(), 3);
  EXPECT_EQ(device->TrackLength(1), (TCdLength{0, 3}));
  EXPECT_EQ(device->TrackLength(2), (TCdLength{0, 4}));
  EXPECT_EQ(device->TrackLength(3), (TCdLength{0, 2}));
  // A track past the end gives an empty length instead of failing.
  EXPECT_EQ(device->TrackLength(4), TCdLength{});
  EXPECT_EQ(device->Mode(), TCdMode::Stopped);

  // The player reads the image's table like a disc's; an image plays nothing.
  FakeTimer timer;
  TCdPlayer player(device.get(), timer);
  player.Start();
  EXPECT_EQ(player.Tracks(), (std::vector<TCdLength>{{0, 3}, {0, 4}, {0, 2}}));
  player.Click(TCdButton::Play);
  EXPECT_EQ(device->Mode(), TCdMode::Stopped);

  // A cue file that does not exist gives no device.
  EXPECT_FALSE(TLibcdioDevice::Open((dir / "missing.cue").string()));
}

}  // namespace
