// The CD player's drive through libcdio: the table of contents, audio play
// through the drive's own output, pause, stop, eject and the place playing
// is at. A disc image (".cue" with its ".bin") opens too; it has a table of
// contents but plays nothing.
#pragma once

#include <memory>
#include <string>

#include "catalogue/cdplayer/CdPlayer.h"

struct _CdIo;

class TLibcdioDevice : public ICdDevice {
 public:
  // The drive or image named by source; the first CD drive when source is
  // empty. Null when there is none (no drive is not an error).
  static std::unique_ptr<TLibcdioDevice> Open(const std::string& source = {});
  ~TLibcdioDevice() override;
  TLibcdioDevice(const TLibcdioDevice&) = delete;
  TLibcdioDevice& operator=(const TLibcdioDevice&) = delete;

  const std::string& Source() const { return source_; }

  TCdMode Mode() override;
  int TrackCount() override;
  TCdLength TrackLength(int track) override;
  TCdPosition Position() override;
  void SetStart(const TCdPosition& start) override;
  void Play() override;
  void Pause() override;
  void Resume() override;
  void Stop() override;
  void Eject() override;
  void PlayFrom(const TCdPosition& position, std::function<void()> seekDone) override;

 private:
  TLibcdioDevice(_CdIo* cdio, std::string source);
  // The handle, opened again after an eject; null while that fails.
  _CdIo* Handle();
  // The disc's first track number and count; false without a readable disc.
  bool Toc(int& first, int& count);
  // The sector of position; negative when the disc has no such track.
  int32_t Sector(const TCdPosition& position);

  _CdIo* cdio_;
  std::string source_;
  TCdPosition start_;
  // Playing was asked for and not stopped since.
  bool active_ = false;
};
