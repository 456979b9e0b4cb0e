/*
 * Drives a real CD drive, or a disc image, through libcdio for the player. The library handle is
 * kept open and opened again after an eject or a media change. Handle does this for every call
 * that goes through it. Track numbers from the player count from 1 and are shifted by the disc's
 * first track number from Toc. Sector turns a track-relative minute:second into a disc sector.
 * Play runs from start_ to the lead-out. active_ records that play was asked for; Position uses it
 * to choose between the drive's subchannel report and start_.
 */
#include "catalogue/cdplayer/LibcdioDevice.h"

// cdio.h first: the other headers use its types.
#include <cdio/cdio.h>
#include <cdio/audio.h>
#include <cdio/logging.h>
#include <cdio/mmc.h>
#include <cdio/mmc_util.h>

#include <utility>

namespace {

// Used to turn sector counts into seconds and back.
constexpr int kFramesPerSecond = CDIO_CD_FRAMES_PER_SEC;

// The library's own handler writes to the terminal and aborts on its
// assertion level; the player only wants the result codes.
void QuietLog(cdio_log_level_t, const char[]) {}

void InstallQuietLog() {
  // A function-local static runs the installer once however often Open is called.
  static const bool installed = [] {
    cdio_log_set_handler(QuietLog);
    return true;
  }();
  (void)installed;
}

// An empty result means no drive was found. The library's list is freed either way.
std::string FirstDrive() {
  std::string drive;
  char** devices = cdio_get_devices(DRIVER_DEVICE);
  if (devices) {
    if (devices[0]) drive = devices[0];
    cdio_free_device_list(devices);
  }
  return drive;
}

}  // namespace

std::unique_ptr<TLibcdioDevice> TLibcdioDevice::Open(const std::string& source) {
  InstallQuietLog();
  std::string name = source.empty() ? FirstDrive() : source;
  // No source and no drive gives null, which the window shows as no drive.
  if (name.empty()) return nullptr;
  CdIo_t* cdio = cdio_open(name.c_str(), DRIVER_UNKNOWN);
  if (!cdio) return nullptr;
  return std::unique_ptr<TLibcdioDevice>(new TLibcdioDevice(cdio, std::move(name)));
}

TLibcdioDevice::TLibcdioDevice(CdIo_t* cdio, std::string source) : cdio_(cdio), source_(std::move(source)) {}

TLibcdioDevice::~TLibcdioDevice() {
  if (cdio_) cdio_destroy(cdio_);
}

CdIo_t* TLibcdioDevice::Handle() {
  // A changed disc needs its table of contents read again.
  if (cdio_ && cdio_get_media_changed(cdio_) == 1) {
    cdio_destroy(cdio_);
    cdio_ = nullptr;
  }
  if (!cdio_) cdio_ = cdio_open(source_.c_str(), DRIVER_UNKNOWN);
  return cdio_;
}

bool TLibcdioDevice::Toc(int& first, int& count) {
  CdIo_t* h = Handle();
  if (!h) return false;
  const track_t n = cdio_get_num_tracks(h);
  const track_t f = cdio_get_first_track_num(h);
  // A zero count is treated like an unreadable disc.
  if (n == CDIO_INVALID_TRACK || f == CDIO_INVALID_TRACK || n == 0) return false;
  first = f;
  count = n;
  return true;
}

int32_t TLibcdioDevice::Sector(const TCdPosition& position) {
  int first = 0;
  int count = 0;
  if (!Toc(first, count) || position.Track < 1 || position.Track > count) return -1;
  // cdio_ is used directly because Toc has just opened it through Handle. Example: track 2 at 1:05
  // is that track's start sector plus 65 frames-per-second units.
  const lsn_t start = cdio_get_track_lsn(cdio_, static_cast<track_t>(first + position.Track - 1));
  if (start == CDIO_INVALID_LSN) return -1;
  return start + (position.Minutes * 60 + position.Seconds) * kFramesPerSecond;
}

TCdMode TLibcdioDevice::Mode() {
  CdIo_t* h = Handle();
  if (!h) return TCdMode::NotReady;
  // The tray is checked first, so an open tray never reports NotReady.
  if (mmc_get_tray_status(h) == 1) return TCdMode::Open;
  int first = 0;
  int count = 0;
  if (!Toc(first, count)) return TCdMode::NotReady;
  cdio_subchannel_t sub{};
  if (cdio_audio_read_subchannel(cdio_, &sub) == DRIVER_OP_SUCCESS) {
    if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY) return TCdMode::Playing;
    if (sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED) return TCdMode::Paused;
  }
  // Also reached when the subchannel cannot be read, as with an image that plays nothing.
  return TCdMode::Stopped;
}

int TLibcdioDevice::TrackCount() {
  int first = 0;
  int count = 0;
  return Toc(first, count) ? count : 0;
}

TCdLength TLibcdioDevice::TrackLength(int track) {
  int first = 0;
  int count = 0;
  if (!Toc(first, count) || track < 1 || track > count) return {};
  const track_t number = static_cast<track_t>(first + track - 1);
  const lsn_t start = cdio_get_track_lsn(cdio_, number);
  const lsn_t end =
      cdio_get_track_lsn(cdio_, track == count ? static_cast<track_t>(CDIO_CDROM_LEADOUT_TRACK) : number + 1);
  if (start == CDIO_INVALID_LSN || end == CDIO_INVALID_LSN || end < start) return {};
  // Partial seconds are dropped: 13,510 frames at 75 per second give 180 seconds, so 3:00.
  const int seconds = (end - start) / kFramesPerSecond;
  return {seconds / 60, seconds % 60};
}

TCdPosition TLibcdioDevice::Position() {
  int first = 0;
  int count = 0;
  cdio_subchannel_t sub{};
  // The relative address is the time inside the track, and the drive's track number is made
  // 1-based using the first track. Otherwise the report is start_, so a stopped drive shows where
  // Play would begin.
  if (active_ && Toc(first, count) && cdio_audio_read_subchannel(cdio_, &sub) == DRIVER_OP_SUCCESS &&
      (sub.audio_status == CDIO_MMC_READ_SUB_ST_PLAY || sub.audio_status == CDIO_MMC_READ_SUB_ST_PAUSED)) {
    const int seconds = static_cast<int>(cdio_audio_get_msf_seconds(&sub.rel_addr));
    return {sub.track - first + 1, seconds / 60, seconds % 60};
  }
  return start_;
}

void TLibcdioDevice::SetStart(const TCdPosition& start) { start_ = start; }

void TLibcdioDevice::Play() {
  const int32_t from = Sector(start_);
  // A bad start or lead-out returns early and leaves active_ as it was.
  if (from < 0) return;
  const lsn_t leadout = cdio_get_track_lsn(cdio_, CDIO_CDROM_LEADOUT_TRACK);
  if (leadout == CDIO_INVALID_LSN || leadout <= from) return;
  msf_t start{};
  msf_t end{};
  cdio_lsn_to_msf(from, &start);
  cdio_lsn_to_msf(leadout, &end);
  active_ = cdio_audio_play_msf(cdio_, &start, &end) == DRIVER_OP_SUCCESS;
}

void TLibcdioDevice::Pause() {
  if (CdIo_t* h = Handle()) cdio_audio_pause(h);
}

void TLibcdioDevice::Resume() {
  if (CdIo_t* h = Handle()) cdio_audio_resume(h);
}

void TLibcdioDevice::Stop() {
  active_ = false;
  // Uses cdio_ directly, so Stop never reopens a closed handle.
  if (cdio_) cdio_audio_stop(cdio_);
}

void TLibcdioDevice::Eject() {
  active_ = false;
  if (CdIo_t* h = Handle()) {
    cdio_audio_stop(h);
    // A successful eject frees the handle; the next call opens it again.
    cdio_eject_media(&cdio_);
  }
}

void TLibcdioDevice::PlayFrom(const TCdPosition& position, std::function<void()> seekDone) {
  start_ = position;
  Play();
  // The drive has taken the new place once the command returns.
  if (seekDone) seekDone();
}
