// The cdplayer windows' message texts.
#pragma once

namespace CdMsg {
inline constexpr const char* kCaption = "CD Player";
inline constexpr const char* kContinuous = "Continuous Play";
inline constexpr const char* kRepeat = "Repeat Current Song";
inline constexpr const char* kPlay = "Play";
inline constexpr const char* kPause = "Pause";
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kNext = "Next";
inline constexpr const char* kPrev = "Prev";
inline constexpr const char* kEject = "Eject";
// The leading space lines up with the space Update puts before each mode name.
inline constexpr const char* kLoading = " Loading tracks";
inline constexpr const char* kPaused = " Paused";
// The window shows this in the state line whenever the player has no drive.
inline constexpr const char* kNoDrive = "No CD drive was found.";
}  // namespace CdMsg
