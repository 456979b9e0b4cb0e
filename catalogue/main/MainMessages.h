// The main window's message texts.
#pragma once

namespace MainMsg {
inline constexpr const char* kCaption = "Tessellar";
inline constexpr const char* kTemplateNotLoaded =
    "The template \"%s\" could not be loaded, so the program starts without fields; it will not be written back "
    "when the program closes.\n\n%s";
}  // namespace MainMsg
