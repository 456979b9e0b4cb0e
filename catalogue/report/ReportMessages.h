// The report windows' message texts.
#pragma once

namespace ReportMsg {
// The window captions and prompts shown by the setup window, the report window and the date range
// dialog.
inline constexpr const char* kSetupCaption = "Quick Report Setup";
inline constexpr const char* kReportCaption = "Report and Print";
inline constexpr const char* kDateRangeCaption = "Edit Date Range";
// Each file filter pairs a caption with a file pattern, split by a bar.
inline constexpr const char* kFormatFilter = "Quick Report Format|*.qrf";
inline constexpr const char* kFormatExtension = "qrf";
inline constexpr const char* kFormatSaved = "Quick Report Format Saved.";
inline constexpr const char* kFormatLoaded = "Quick Report Format file loaded.";
inline constexpr const char* kFormatInvalid = "Quick Report Format file is invalid.  No format loaded.";
inline constexpr const char* kEnterValue = "Enter Value";
inline constexpr const char* kExported = "File exported.";
inline constexpr const char* kWorksheetFilter = "Excel File|*.xlsx";
inline constexpr const char* kCSVFilter = "Comma Delimited File|*.CSV";
inline constexpr const char* kHTMLFilter = "HTML File|*.htm";
// The page-number token that a band's captions carry where the page number is placed.
inline constexpr const char* kPageToken = "{PAGE}";
inline constexpr const char* kUserDefined = "User Defined";
// Joins a date range's From and To into the text shown in the selection grid, as DateRangeText
// does.
inline constexpr const char* kRangeSeparator = " to ";
}  // namespace ReportMsg
