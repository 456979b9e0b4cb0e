/*
 * Drives a CD through ICdDevice and keeps what a window shows: the display strings, the enabled
 * buttons and the disc's track table. Tick runs from the display timer and after each Click. It
 * reads the drive's mode and hands it to Update, which loads the table, restarts a finished disc
 * for Continuous Play, or seeks back to the song's start for Repeat. playing_ and paused_ record
 * what the buttons last asked for, while the mode is read fresh from the drive on each tick. A
 * repeat restart stops the timer until SeekDone starts it again.
 */
#include "catalogue/cdplayer/CdPlayer.h"

#include <algorithm>

namespace {

// A disc holds at most 99 tracks.
constexpr int kMaxTracks = 99;
// Repeat restarts the song this many seconds before its end.
constexpr int kRepeatLead = 2;
// Within the first seconds of a track "Prev" goes to the track before.
constexpr int kPrevGrace = 3;

// Pads to two characters only: 7 gives "07", 12 stays "12" and 123 stays "123".
std::string TwoDigits(int value) {
  std::string text = std::to_string(value);
  return text.size() < 2 ? "0" + text : text;
}

// Fields are in TCdButtons order: Play, Pause, Stop, Next, Prev, Eject. Not ready, recording and
// open leave only Eject on, and a stopped drive turns off Pause and Stop.
TCdButtons ButtonsFor(TCdMode mode) {
  switch (mode) {
    case TCdMode::Playing:
    case TCdMode::Seeking:
      return {false, true, true, true, true, true};
    case TCdMode::Paused:
      return {true, true, true, true, true, true};
    case TCdMode::Stopped:
      return {true, false, false, true, true, true};
    default:
      return {false, false, false, false, false, true};
  }
}

}  // namespace

const char* CdModeName(TCdMode mode) {
  switch (mode) {
    case TCdMode::NotReady: return "Not ready";
    case TCdMode::Stopped: return "Stopped";
    case TCdMode::Playing: return "Playing";
    case TCdMode::Recording: return "Recording";
    case TCdMode::Seeking: return "Seeking";
    case TCdMode::Paused: return "Paused";
    case TCdMode::Open: return "Open";
  }
  // Reached only for a value outside the enum.
  return "";
}

// Example: tracks 3:00 and 4:30 with position {3, 1, 5} give 180 + 270 + 65 = 515. Track 1 or
// lower adds no earlier tracks.
int64_t AbsoluteSeconds(const std::vector<TCdLength>& tracks, const TCdPosition& position) {
  int64_t seconds = 0;
  for (int t = 1; t < position.Track && t <= static_cast<int>(tracks.size()); ++t)
    seconds += tracks[t - 1].Minutes * 60 + tracks[t - 1].Seconds;
  return seconds + position.Minutes * 60 + position.Seconds;
}

TCdPlayer::TCdPlayer(ICdDevice* device, ICdTimer& timer) : device_(device), timer_(timer) {}

void TCdPlayer::Start() {
  // Without a drive all buttons go off and the state is blank; the window puts its own no-drive
  // text there.
  if (!device_) {
    display_.State.clear();
    buttons_ = {};
    return;
  }
  // A disc the drive is already playing goes on playing.
  timer_.Start();
  Tick();
}

void TCdPlayer::Reset() {
  currentTrack_ = 1;
  // "0" rather than "00" marks that no track is selected. loaded_ is left alone; callers that lose
  // the disc clear it themselves.
  display_.Track = "0";
  display_.Time = "00:00";
  display_.Colour = TCdColour::Red;
  device_->Stop();
  device_->SetStart({1, 0, 0});
  playing_ = false;
  paused_ = false;
}

void TCdPlayer::LoadTracks() {
  display_.State = CdMsg::kLoading;
  // A negative count reads no tracks, and a count over 99 reads only the first 99.
  const int count = std::clamp(device_->TrackCount(), 0, kMaxTracks);
  tracks_.clear();
  for (int t = 1; t <= count; ++t) tracks_.push_back(device_->TrackLength(t));
  loaded_ = true;
}

void TCdPlayer::Tick() {
  if (!device_) return;
  // SeekDone can run inside this Update when PlayFrom calls back at once. The flag keeps it from
  // starting a second, nested Tick.
  inTick_ = true;
  Update(device_->Mode());
  inTick_ = false;
}

void TCdPlayer::ShowPosition(const TCdPosition& position) {
  display_.Track = TwoDigits(position.Track);
  display_.Time = TwoDigits(position.Minutes) + ":" + TwoDigits(position.Seconds);
}

void TCdPlayer::Update(TCdMode mode) {
  // The paused flag wins over the drive's mode. The leading space matches the one in the message
  // texts.
  display_.State = paused_ ? std::string(CdMsg::kPaused) : " " + std::string(CdModeName(mode));
  buttons_ = ButtonsFor(mode);
  switch (mode) {
    case TCdMode::Stopped:
      // LoadTracks replaces the state text, so " Loading tracks" shows for this tick.
      if (!loaded_) LoadTracks();
      // Playing and then stopped: the disc played to its end.
      if (playing_ && !paused_ && continuous_) {
        device_->SetStart({1, 0, 0});
        device_->Play();
        // The mode is not read again, so the buttons are set as if the drive were already playing.
        buttons_ = ButtonsFor(TCdMode::Playing);
      }
      break;
    case TCdMode::Playing: {
      const TCdPosition position = device_->Position();
      if (!repeat_) {
        // With repeat on, currentTrack_ stays on the chosen song even when the drive crosses into
        // the next track.
        currentTrack_ = position.Track;
      } else if (!restarting_ && AbsoluteSeconds(tracks_, position) > repeatEnd_) {
        // The display waits until the drive is back at the song's start.
        restarting_ = true;
        // The timer stays off until SeekDone, so no tick shows the old place or starts a second
        // seek.
        timer_.Stop();
        device_->PlayFrom({currentTrack_, 0, 0}, [this] { SeekDone(); });
      }
      ShowPosition(position);
      break;
    }
    case TCdMode::Open:
      loaded_ = false;
      Reset();
      break;
    case TCdMode::NotReady:
      // No disc: the next one gets its own table.
      loaded_ = false;
      break;
    default:
      break;
  }
}

void TCdPlayer::SeekDone() {
  restarting_ = false;
  // Inside a Tick, that Tick shows the new place itself.
  if (!inTick_) Tick();
  timer_.Start();
}

void TCdPlayer::SetRepeat(bool on) {
  repeat_ = on;
  if (!on || !device_) return;
  if (!loaded_) LoadTracks();
  TCdLength length;
  if (currentTrack_ >= 1 && currentTrack_ <= static_cast<int>(tracks_.size())) length = tracks_[currentTrack_ - 1];
  // Example: tracks 3:00 and 4:30 with current track 2 give {2, 4, 28}, so 180 + 268 = 448.
  // Outside the table the length stays 0:00.
  repeatEnd_ = AbsoluteSeconds(tracks_, {currentTrack_, length.Minutes, length.Seconds - kRepeatLead});
}

void TCdPlayer::Step(int direction) {
  const TCdPosition position = device_->Position();
  // The drive's count is used, not the table, so stepping works before the table is read.
  const int count = device_->TrackCount();
  if (count <= 0) return;
  int track = position.Track;
  if (direction > 0)
    track = std::min(track + 1, count);
  else if (position.Minutes * 60 + position.Seconds < kPrevGrace)
    track = std::max(track - 1, 1);
  track = std::clamp(track, 1, count);
  if (device_->Mode() == TCdMode::Playing) {
    device_->PlayFrom({track, 0, 0}, nullptr);
  } else {
    if (paused_) {
      // Stopping clears the pause, so the next Play starts at the chosen track instead of resuming
      // the old place.
      device_->Stop();
      paused_ = false;
      display_.Colour = TCdColour::Red;
    }
    device_->SetStart({track, 0, 0});
  }
  // The chosen song is the one repeat keeps playing.
  currentTrack_ = track;
  // Recomputes repeatEnd_ for the newly chosen track.
  if (repeat_) SetRepeat(true);
}

void TCdPlayer::Click(TCdButton button) {
  if (!device_) return;
  switch (button) {
    case TCdButton::Play:
      // Resume continues from the paused place; Play starts from the position last given to
      // SetStart.
      if (paused_)
        device_->Resume();
      else
        device_->Play();
      display_.Colour = TCdColour::Lime;
      playing_ = true;
      paused_ = false;
      break;
    case TCdButton::Pause:
      // A second press goes on playing.
      if (paused_) {
        Click(TCdButton::Play);
        // The nested Click has already ticked.
        return;
      }
      device_->Pause();
      display_.Colour = TCdColour::Yellow;
      playing_ = false;
      paused_ = true;
      break;
    case TCdButton::Stop:
      device_->Stop();
      Reset();
      break;
    case TCdButton::Eject:
      device_->Eject();
      loaded_ = false;
      Reset();
      break;
    case TCdButton::Next:
      Step(1);
      break;
    case TCdButton::Prev:
      Step(-1);
      break;
  }
  // Shows the drive's new mode at once rather than on the next timer tick.
  Tick();
}
