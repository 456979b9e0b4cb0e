// The grids windows' message texts.
#pragma once

namespace GridFindMsg {
inline constexpr const char* kNotFound = " not found.";
}  // namespace GridFindMsg

namespace GridMsg {
inline constexpr const char* kSelectDate = "Select Date";
inline constexpr const char* kClearDate = "Clear Date";
inline constexpr const char* kConfirmRemove = "Are you sure you want to remove the selected row ?";
inline constexpr const char* kNotesCaption = "Notes";
inline constexpr const char* kEditCaption = "Edit";
// Between the cell's label and its value, and after the value.
inline constexpr const char* kNotANumberBefore = ": \"";
inline constexpr const char* kNotANumberAfter =
    "\" is not a number.  Write decimals with a point and group thousands with commas, as in 1,234.50.";
}  // namespace GridMsg
