// The e-mail window "Email" without widgets: one plain-text message sent by
// SMTP to the ticked recipients of a record grid, one send per recipient, and
// the window's mail server settings. Everything that goes into the message's
// header is cleaned here, so no typed text can add a header or a recipient.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/mail/MailMessages.h"
#include "classlib/SysUtils.h"

class TGridModel;

enum class TMailPriority { Normal, High, Low };
// "High" and "Low" (trailing blanks ignored); anything else is normal.
TMailPriority MailPriorityFrom(std::string_view text);

struct TMailRecipient {
  bool Checked = true;
  std::string LineID;
  std::string Name;
  std::string Address;
  std::string Status = MailMsg::kNotSent;
  bool operator==(const TMailRecipient&) const = default;
};

// One recipient per line of a record grid: the e-mail column is the last
// whose header holds "email", the name column the last whose header holds
// "name" (ignoring case). Nothing when either is missing.
std::optional<std::vector<TMailRecipient>> RecipientsFromGrid(const TGridModel& grid);

struct TMailSettings {
  std::string Server;
  std::string Port = "25";
  std::string SenderEmail;
  std::string SenderName;
  bool operator==(const TMailSettings&) const = default;
};

// Where the settings live ("Tessellar" + four characters of the template
// name + ".ini", section "SETTINGS"); the window's side implements it.
class IMailSettingsStore {
 public:
  virtual ~IMailSettingsStore() = default;
  // Missing values take TMailSettings' defaults.
  virtual TMailSettings Read() = 0;
  virtual void Write(const TMailSettings& settings) = 0;
};

struct TMailMessage {
  std::string Subject;
  TMailPriority Priority = TMailPriority::Normal;
  // The editor's lines.
  std::vector<std::string> BodyLines;
};

// ---- the message's text

// The port box as a port: a whole number 1..65535, else the SMTP port 25.
int MailPort(std::string_view text);
// Without CR, LF and the other control characters.
std::string CleanHeaderText(std::string_view text);
// A header value: cleaned, then as it is when ASCII, else as RFC 2047
// encoded words (UTF-8, base64) folded between words.
std::string EncodeHeaderText(std::string_view text);
// One plain address local@domain (ASCII, no name, no brackets, no list).
bool IsPlainAddress(std::string_view address);
// "name <address>" with the name cleaned and quoted or encoded as needed;
// just the address for an empty name.
std::string FormatMailbox(std::string_view name, std::string_view address);
// Lines (CR LF, LF or CR ended) as quoted-printable text with CR LF line
// ends: lines of at most 76 characters with soft breaks; a leading "." and
// blanks at a line's end encoded.
std::string QuotedPrintable(std::string_view text);
// The whole message for one recipient: header and quoted-printable body.
std::string BuildMailText(const TMailSettings& sender, const TMailMessage& message, const TMailRecipient& to,
                          std::time_t date);

// ---- sending

struct TSmtpRequest {
  std::string Host;
  int Port = 25;
  std::string From;  // plain addresses
  std::string To;
  std::string Text;  // the message, CR LF line ends
};

// A mail that could not go out: a refused address, server or connection.
class EMailError : public classlib::Exception {
 public:
  using classlib::Exception::Exception;
};

// A blocking SMTP send that raises (std::exception) on any failure.
class ISmtpClient {
 public:
  virtual ~ISmtpClient() = default;
  virtual void Send(const TSmtpRequest& request) = 0;
};

struct TSendOutcome {
  // One per recipient, in list order.
  std::vector<std::string> Statuses;
  int Sent = 0;
  bool Failed = false;
  std::string Message;
  bool IsError = true;
};

// The outcome message for sent messages and a noted failure.
void SetOutcomeMessage(TSendOutcome& outcome);

// "Send": every status back to "Message not sent"; each ticked recipient
// with "@" in its address is tried while no send has failed or once one has
// succeeded. A recipient whose address is not one plain address is marked
// "ERROR" without a send. Sender name, address and subject are cut to 255
// characters. Works on copies, so it may run off the window thread;
// progress (when given) hears each status as it is set.
TSendOutcome SendMail(TMailSettings settings, TMailMessage message, const std::vector<TMailRecipient>& recipients,
                      ISmtpClient& client, std::time_t date,
                      const std::function<void(size_t, const std::string&)>& progress = {});
