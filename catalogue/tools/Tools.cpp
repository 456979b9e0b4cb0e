/*
 * Builds the about box's texts from the template state and the build's version, and computes where
 * the calendar opens.
 */
#include "catalogue/tools/Tools.h"

#include "catalogue/config/TemplateState.h"

#ifndef VAULTIA_VERSION
#error "VAULTIA_VERSION comes from the project's version in CMakeLists.txt"
#endif

const char* ProgramVersion() { return VAULTIA_VERSION; }

TAboutText AboutText(const TTemplateState& state) {
  // Reads the first attribute, so the template state must have at least one.
  return TAboutText{state.Attributes[0].Value, std::string(AboutMsg::kVersionPrefix) + ProgramVersion()};
}

TScreenPoint CalendarPosition(int screenWidth, int screenHeight) {
  // A 1920 by 1080 screen gives (910, 440).
  return TScreenPoint{screenWidth / 2 - 50, screenHeight / 2 - 100};
}
