// The main window's message texts.
#pragma once

namespace MainMsg {
// The window title the main window starts with; ShowTemplate later replaces it with the
// catalogue's own caption.
inline constexpr const char* kCaption = "Tessellar";
// Takes two %s in order: the template's name, shown in quotes, and then the cause, which follows
// after a blank line.
inline constexpr const char* kTemplateNotLoaded =
    "The template \"%s\" could not be loaded, so the program starts without fields; it will not be written back "
    "when the program closes.\n\n%s";
// Takes two %s in order: the template's name in quotes, then the reason, shown in parentheses.
inline constexpr const char* kTemplateReadOnly =
    "The template \"%s\" is read-only (%s). It is used, but changes to its field names, types, choices and "
    "features made in this session are not saved to it.";
// Shown when a step back along the search list would go before its first record; the next message
// covers the step past its last.
inline constexpr const char* kFirstOnSearchList = "You are already viewing the first record on the search list.";
inline constexpr const char* kLastOnSearchList = "You are already viewing the last record on the search list.";
inline constexpr const char* kNoBarcodeFields = "Barcode fields are not defined in this database.";
inline constexpr const char* kNoQuantityFields = "Quantity fields are not defined in this database.";
inline constexpr const char* kNoDescriptionFields = "Description fields are not defined in this database.";
inline constexpr const char* kFormPrinted = "Form sent to Printer.";
inline constexpr const char* kFormNotPrinted =
    "The form was not printed.  Please make sure that a printer is available and try again.";
inline constexpr const char* kTooManyWindows = "Too many windows are open.  Please close some windows and try again.";
inline constexpr const char* kSearchFirst = "Please search for report items first.";
inline constexpr const char* kReportNotShown =
    "Sorry, the report window could not be displayed.  Please make sure that you have a valid printer selected on "
    "the windows control panel and try again.";
inline constexpr const char* kConfirmRemoveExternalFile = "Are you sure you want to remove the external file link ?";
// Pairs of caption and pattern, all joined by bars; the first pair matches every file.
inline constexpr const char* kExternalFileFilter =
    "All Files|*.*|PDF Files|*.pdf|Microsoft Word Files|*.doc|Microsoft Excel Files|*.xls";
// The texts passed to the SendStatus hook: this one after a login that opened a database, the next
// one first at shut-down.
inline constexpr const char* kStatusOn = "on";
inline constexpr const char* kStatusOff = "off";
inline constexpr const char* kRecordNameCaption = "Record Name";
// Takes two %s: the settings file's name and the reason. Like the read-only message below, it
// tells the user that nothing is written back in this session.
inline constexpr const char* kSettingsUnreadable =
    "The settings file \"%s\" cannot be read (%s). The program starts with the default settings, without the "
    "database opened last, and leaves the file as it is: nothing is saved to it in this session.";
inline constexpr const char* kSettingsReadOnly =
    "The settings file \"%s\" is read-only (%s). Its settings are used, but what changes in this session (such as "
    "the database opened last) is not saved to it.";
// Ends with a blank line, so the part of the value that was kept can be appended straight after
// it.
inline constexpr const char* kValueShortened =
    "The value is longer than the field can hold (80 bytes); only its beginning was kept:\n\n";
// The text of a failed save is put between this and kSaveFailedAfter. The three choices it names
// match the shut-down's retry, keep working and quit without saving.
inline constexpr const char* kSaveFailedBefore = "The program could not save:\n\n";
inline constexpr const char* kSaveFailedAfter =
    "\nEvery record is still in memory and the files on disk are as they were. Choose Retry once the cause is "
    "fixed (for example after freeing disk space), Cancel to keep working, or Quit without saving.";
}  // namespace MainMsg
