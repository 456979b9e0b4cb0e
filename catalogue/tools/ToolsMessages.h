// The tools windows' message texts.
#pragma once

namespace CalculatorMsg {
inline constexpr const char* kCaption = "Calculator";
inline constexpr const char* kError = "Error";
}  // namespace CalculatorMsg

namespace AboutMsg {
inline constexpr const char* kCaption = "About";
inline constexpr const char* kVersionPrefix = "Software Version ";
inline constexpr const char* kClose = "Close";
}  // namespace AboutMsg

namespace CalendarMsg {
inline constexpr const char* kCaption = "Calendar";
}  // namespace CalendarMsg
