// The CD player's logic: the track table of the disc, the buttons, the once
// a second display (track, time in the track, state) and the two options
// "Continuous Play" and "Repeat Current Song". The drive is reached through
// ICdDevice (libcdio in the program, a fake in tests), the display timer
// through ICdTimer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/cdplayer/CdPlayerMessages.h"

// The player's modes, numbered as the state names are.
enum class TCdMode { NotReady = 0, Stopped, Playing, Recording, Seeking, Paused, Open };
// "Not ready", "Stopped", "Playing", "Recording", "Seeking", "Paused", "Open".
const char* CdModeName(TCdMode mode);

struct TCdLength {
  int Minutes = 0;
  int Seconds = 0;
  bool operator==(const TCdLength&) const = default;
};

// A place on the disc: track (from 1), minutes and seconds into it.
struct TCdPosition {
  int Track = 1;
  int Minutes = 0;
  int Seconds = 0;
  bool operator==(const TCdPosition&) const = default;
};

// The seconds from the disc's start: the lengths of tracks 1 to t - 1 (as far
// as the table holds them) plus m * 60 + s.
int64_t AbsoluteSeconds(const std::vector<TCdLength>& tracks, const TCdPosition& position);

// A CD drive.
class ICdDevice {
 public:
  virtual ~ICdDevice() = default;
  virtual TCdMode Mode() = 0;
  // Tracks of the disc; 0 without one.
  virtual int TrackCount() = 0;
  // Length of track (1 to TrackCount).
  virtual TCdLength TrackLength(int track) = 0;
  // Where playing is (or, stopped, where it would start).
  virtual TCdPosition Position() = 0;
  // Where the next Play starts.
  virtual void SetStart(const TCdPosition& start) = 0;
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
  virtual void Stop() = 0;
  virtual void Eject() = 0;
  // Moves to position and plays from there; seekDone (when given) runs once
  // the move has finished, which may be before this returns.
  virtual void PlayFrom(const TCdPosition& position, std::function<void()> seekDone) = 0;
};

// The one-second display timer.
class ICdTimer {
 public:
  virtual ~ICdTimer() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
};

enum class TCdButton { Play, Pause, Stop, Next, Prev, Eject };
enum class TCdColour { Red, Lime, Yellow };

struct TCdDisplay {
  std::string Track = "0";
  std::string Time = "00:00";
  std::string State;
  TCdColour Colour = TCdColour::Red;
};

struct TCdButtons {
  bool Play = false;
  bool Pause = false;
  bool Stop = false;
  bool Next = false;
  bool Prev = false;
  bool Eject = false;
  bool operator==(const TCdButtons&) const = default;
};

class TCdPlayer {
 public:
  // device is null when there is no drive: the player then stays idle and
  // its window says so. device and timer outlive the player.
  TCdPlayer(ICdDevice* device, ICdTimer& timer);

  bool HasDrive() const { return device_ != nullptr; }
  // The window opens: timer on, display.
  void Start();
  // Each timer tick (and after every button): shows the state and reacts to
  // the drive's mode: a stopped drive gets its track table read (and starts
  // over with "Continuous Play" after a disc played to its end), a playing
  // one shows its place (and goes back to the song's start with "Repeat
  // Current Song"), an open tray forgets the table.
  void Tick();
  // A button: the drive acts, then the flags and the display follow.
  void Click(TCdButton button);
  void SetContinuous(bool on) { continuous_ = on; }
  // With repeat on, the song restarts once it passes two seconds before the
  // current track's end.
  void SetRepeat(bool on);

  const TCdDisplay& Display() const { return display_; }
  const TCdButtons& Buttons() const { return buttons_; }
  bool TracksLoaded() const { return loaded_; }
  const std::vector<TCdLength>& Tracks() const { return tracks_; }
  int CurrentTrack() const { return currentTrack_; }
  int64_t RepeatEnd() const { return repeatEnd_; }
  bool Playing() const { return playing_; }
  bool Paused() const { return paused_; }

 private:
  void Reset();
  void LoadTracks();
  void Update(TCdMode mode);
  void ShowPosition(const TCdPosition& position);
  void SeekDone();
  void Step(int direction);

  ICdDevice* device_;
  ICdTimer& timer_;
  std::vector<TCdLength> tracks_;
  bool loaded_ = false;
  bool playing_ = false;
  bool paused_ = false;
  bool continuous_ = false;
  bool repeat_ = false;
  // A song restart waits for its seek.
  bool restarting_ = false;
  bool inTick_ = false;
  int currentTrack_ = 1;
  int64_t repeatEnd_ = 0;
  TCdDisplay display_;
  TCdButtons buttons_;
};
