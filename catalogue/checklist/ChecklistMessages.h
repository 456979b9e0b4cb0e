// The checklist windows' message texts.
#pragma once

namespace ChecklistMsg {
// Shown when the stored checklist cannot be read.
inline constexpr const char* kDamaged =
    "The checklist of this record could not be read; an empty checklist is shown and the stored one is kept "
    "until you edit it.";
// Window title of the feature dialog.
inline constexpr const char* kEditCaption = "Edit Feature";
// Placed before the first column caption to label the dialog's tick box.
inline constexpr const char* kSelectPrefix = "Select ";
inline constexpr const char* kTitleNote = "To change title double-click underlined area at the top of this window.";
inline constexpr const char* kTitleInputCaption = "Feature Name:";
inline constexpr const char* kTitleInputPrompt = "Enter Feature Skill Name";
// Ends in two line breaks, so text appended after it starts a paragraph below.
inline constexpr const char* kTitleShortened =
    "The feature name is longer than the template can hold (80 bytes); only its beginning was kept:\n\n";
}  // namespace ChecklistMsg
