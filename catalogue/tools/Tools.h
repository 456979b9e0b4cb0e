// The main window's small tools: the about box's texts and where the pop-up
// calendar opens. The calculator is in Calculator.h; the windows in ui/.
#pragma once

#include <string>

#include "catalogue/tools/ToolsMessages.h"

class TTemplateState;

// The program's version, from the build ("1.57").
const char* ProgramVersion();

struct TAboutText {
  // The template's first attribute (its application name).
  std::string ApplicationName;
  // "Software Version " and the program's version.
  std::string Version;
};
TAboutText AboutText(const TTemplateState& state);

struct TScreenPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TScreenPoint&) const = default;
};
// "Display Calendar": the calendar's left edge at half the screen's width less
// 50, its top at half the screen's height less 100 (halves truncated).
TScreenPoint CalendarPosition(int screenWidth, int screenHeight);
