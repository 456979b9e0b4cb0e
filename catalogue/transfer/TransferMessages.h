// The transfer windows' message texts.
#pragma once

namespace ImportMsg {
inline constexpr const char* kCaption = "Import Data";
inline constexpr const char* kOpenCaption = "Open Import File";
// Pairs of caption and file pattern, separated by '|'.
inline constexpr const char* kFilter = "Comma Delimited File|*.csv|Text File|*.txt";
// This is the caption of menu item 0, and also of each unassigned column in both the assignment
// row and assignments_.
inline constexpr const char* kNotAssigned = "Not Assigned";
// Follows the count of records made; the stop and shortened paragraphs come after it.
inline constexpr const char* kImported = " records have been imported.";
inline constexpr const char* kDirectionsTitle = "Directions:";
inline constexpr const char* kStep1 = "(1) Open import file";
inline constexpr const char* kStep2 = "(2) Assign fields (click column headers above)";
inline constexpr const char* kStep3 = "(3) Press \"Perform Import\"";
inline constexpr const char* kPerformImport = "Perform Import";
inline constexpr const char* kClear = "Clear";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kTooLarge = " is too large to import.";
// Follows the shortened total; ShortenedReport appends the column list and a closing period.
inline constexpr const char* kShortenedOne =
    " value was longer than its field can hold (80 bytes) and was shortened: ";
inline constexpr const char* kShortenedMany =
    " values were longer than their field can hold (80 bytes) and were shortened: ";
inline constexpr const char* kReading = "Reading the import file...";
inline constexpr const char* kCancel = "Cancel";
// Around the record limit and the file's line number.
inline constexpr const char* kStoppedBefore = "\n\nThe import stopped at the database's limit of ";
// The record limit goes before this text and the file's line number after it.
inline constexpr const char* kStoppedMiddle = " records: line ";
inline constexpr const char* kStoppedAfter = " of the file and the lines after it were not imported.";
}  // namespace ImportMsg
