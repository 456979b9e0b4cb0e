// The mail windows' message texts.
#pragma once

namespace MailMsg {
inline constexpr const char* kCaption = "Email";
// Also TMailRecipient's default Status and the value SendMail resets every status to.
inline constexpr const char* kNotSent = "Message not sent";
inline constexpr const char* kSent = "Message Sent";
// The status of a recipient whose address check or send failed.
inline constexpr const char* kError = "ERROR";
// Shown when nothing was sent and nothing failed.
inline constexpr const char* kNoRecipients = "No recipients selected.";
inline constexpr const char* kCouldNotSend =
    "Your message could not be sent.  Please check the mail server and port and try again.";
inline constexpr const char* kNotAllSent =
    "Warning:  Your message could not be sent to all recipients.  See status area for details.";
inline constexpr const char* kAllSent = "Your message has been sent.";
inline constexpr const char* kNoEmailColumns = "Email field are not defined on the current grid.";
inline constexpr const char* kNormal = "Normal";
// MailPriorityFrom compares against kHigh and kLow exactly; any other text is normal.
inline constexpr const char* kHigh = "High";
inline constexpr const char* kLow = "Low";
// The settings file's section and values.
inline constexpr const char* kSection = "SETTINGS";
// Value names inside kSection for the mail server settings.
inline constexpr const char* kMailServer = "MailServer";
inline constexpr const char* kMailPort = "MailPort";
inline constexpr const char* kSenderEmail = "SenderEmail";
inline constexpr const char* kSenderName = "SenderName";
}  // namespace MailMsg
