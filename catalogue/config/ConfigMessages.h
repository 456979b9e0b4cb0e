// The config windows' message texts.
#pragma once

namespace SettingsMsg {
// After the message naming a settings file that could not be used.
inline constexpr const char* kDefaultsTaken = "\n\nThe program starts with the default settings.";
inline constexpr const char* kKeptAside =
    " The file is kept as it is; when the settings are saved it is renamed to \"settings.set.damaged\" (with a "
    "number added when that name is taken) and a new one is written.";
}  // namespace SettingsMsg
