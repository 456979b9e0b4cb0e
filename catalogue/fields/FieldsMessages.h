// The fields windows' message texts.
#pragma once

namespace FieldMsg {
// Texts of the fields windows' buttons, menus and dialogs.
inline constexpr const char* kSelectDate = "Select Date";
inline constexpr const char* kClearDate = "Clear Date";
inline constexpr const char* kClearField = "Clear Field";
inline constexpr const char* kSelect = "Select";
inline constexpr const char* kFromDatabase = "From Entire Database";
inline constexpr const char* kFromSearchList = "From Search List";
inline constexpr const char* kView = "View";
inline constexpr const char* kDiagram = "Diagram";
// The trailing space here and the leading one in kAddNewAfter are part of the texts, so a word put
// between the two halves stays spaced, e.g. "ADD NEW " + "X" + " CATEGORY".
inline constexpr const char* kAddNewBefore = "ADD NEW ";
inline constexpr const char* kAddNewAfter = " CATEGORY";
inline constexpr const char* kClearDropDown = "CLEAR FIELD";
// The same text as kSelect, kept as its own constant.
inline constexpr const char* kPickOk = "Select";
inline constexpr const char* kChoicesCaption = "Edit Drop Down Menu Options";
inline constexpr const char* kChoicesInstructions =
    "Instructions:  Enter each menu choice on a seperate line.  Indent subi-items using <TAB> key.";
inline constexpr const char* kLabelCaption = "Edit Text Field";
inline constexpr const char* kLabelNote = "Note: Field type should only be changed when the database is empty.";
// TQuantityDialog shows this as its whole window title, trailing space included.
inline constexpr const char* kQuantityCaption = "Edit ";
}  // namespace FieldMsg
