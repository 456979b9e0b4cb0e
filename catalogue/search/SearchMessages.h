// The search windows' message texts.
#pragma once

namespace SearchMsg {
// Caption the search windows give their prompts.
inline constexpr const char* kCaption = "Search";
// Menu text of match type 1 (kIncludes).
inline constexpr const char* kIncludes = "Includes";
// Menu text of match type 2 (kDoesNotInclude), which inverts every test.
inline constexpr const char* kDoesNotInclude = "Does Not Include";
// The ten here matches TSearch::kMaxTermRows; AddTerm shows this when ten rows exist.
inline constexpr const char* kMaxTerms = "You may add a maximum of 10 search terms per search.";
inline constexpr const char* kNoNewItems = "No new items were found for this search.";
// The double space and the space before "?" are part of the shown text.
inline constexpr const char* kConfirmNewSearch = "Existing search will be cleared.  Are you sure you want to continue ?";
inline constexpr const char* kCleared = "Search List Cleared";
inline constexpr const char* kEnterValue = "Please enter a value in the search field.";
// The inner quotes are escaped so the box name appears quoted.
inline constexpr const char* kEnterFrom = "Please enter a value in the \"from\" search field.";
inline constexpr const char* kEnterTo = "Please enter a value in the \"to\" search field.";
inline constexpr const char* kInvalidSkill = "Please select a valid skill.";
inline constexpr const char* kRecordIDHeader = "Record ID";
// Field-menu entries with exactly this caption are hidden.
inline constexpr const char* kUserDefined = "User Defined";
inline constexpr const char* kAllSuffix = " - All";
inline constexpr const char* kSelectDate = "Select Date";
inline constexpr const char* kClearDate = "Clear Date";
inline constexpr const char* kRangeCaption = "Select Range";
// Joined before a name to caption the checklist-item dialog.
inline constexpr const char* kSkillCaptionPrefix = "Select ";
inline constexpr const char* kDisplayCaption = "Set Search Display";
// A search command before the first activation loaded the settings.
inline constexpr const char* kNotReady = "The search window is not ready yet.";
}  // namespace SearchMsg
