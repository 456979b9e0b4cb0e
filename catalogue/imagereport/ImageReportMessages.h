// The imagereport windows' message texts.
#pragma once

namespace ImageReportMsg {
inline constexpr const char* kNoRecords = "No records are selected for the report.";
// Followed by the saved file's path and a full stop.
inline constexpr const char* kFormatSaved = "Report Format Saved as ";
// Appended directly after the file's path to form the overwrite question.
inline constexpr const char* kAlreadyExists = " already exists.  Do you want to overwrite it ?";
inline constexpr const char* kFormatLoaded = "Report Format file loaded.";
inline constexpr const char* kFormatInvalid = "Report Format file is invalid.  No format loaded.";
// Shown when opening the report window throws a classlib::Exception.
inline constexpr const char* kCannotShow =
    "Sorry, the report window could not be displayed.  Please make sure that you have a valid printer selected on "
    "the windows control panel and try again.";
}  // namespace ImageReportMsg
