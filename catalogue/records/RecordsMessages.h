// The records windows' message texts.
#pragma once

namespace LockMsg {
// The Before/After pairs end and begin with text meant to sit around a value; kLimitBefore ends
// with a space and kLimitAfter begins with one, for the number between them.
inline constexpr const char* kInUse = "This database is open in another program";
inline constexpr const char* kInUseAfter = ". Close it there first, or open another database.";
}  // namespace LockMsg

namespace RecordMsg {
inline constexpr const char* kLastRecord = "You are already viewing the last record.";
inline constexpr const char* kFirstRecord = "You are already viewing the first record.";
inline constexpr const char* kLimitBefore = "This database is limited to ";
inline constexpr const char* kLimitAfter =
    " records.  If you require additional capacity please contact us for a "
    "custom version of the software.";
inline constexpr const char* kConfirmCut = "Are you sure you want to delete the current record ?";
// Both texts open with a blank line, so they read as a second paragraph after another message.
inline constexpr const char* kStateFileKept =
    "\n\nWhat could be read from it is kept; the rest starts empty (the file code anew, when it was lost), and "
    "the file is written again when the database is saved.";
inline constexpr const char* kIndexesRebuilt =
    "\n\nThey have been rebuilt from its records, and are written to the file when the database is saved.";
}  // namespace RecordMsg
