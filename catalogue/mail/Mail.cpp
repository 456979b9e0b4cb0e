/*
 * Turns the e-mail window's inputs into SMTP messages and sends them. Small helpers clean and
 * encode header text, check addresses, and quoted-printable-encode the body. BuildMailText joins
 * the header and body for one recipient. SendMail walks the recipients, builds one message each,
 * hands it to an ISmtpClient, records a status per recipient, and ends with SetOutcomeMessage.
 * RecipientsFromGrid and MailPort turn the grid and the port box into that input.
 */
#include "catalogue/mail/Mail.h"

#include <charconv>
#include <cstdio>

#include "catalogue/formats/GridModel.h"
#include "classlib/Text.h"

namespace {

// The character limit that Cut applies to the sender name, sender address and subject.
constexpr size_t kHeaderFieldChars = 255;
constexpr char kHex[] = "0123456789ABCDEF";

bool IsAsciiText(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Standard base64 with "=" padding. For example, "Ma" is 0x4D6100 as bits, giving the digits 19,
// 22 and 4, so the result is "TWE=".
std::string Base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Runs over whole three-byte groups only; one or two leftover bytes are padded below.
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kDigits[(v >> k) & 63];
  }
  if (i + 1 == bytes.size()) {
    uint32_t v = uint8_t(bytes[i]) << 16;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Encoded words of at most 75 characters: 45 bytes of text each, never
// cutting a character.
std::string EncodedWords(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size()) {
      // A zero length counts as one byte, so the scan always advances.
      size_t n = classlib::Utf8SequenceLength(text, end);
      if (n == 0) n = 1;
      // 45 bytes encode to 60 base64 characters, plus 12 for "=?UTF-8?B?" and "?=", which makes 72
      // and stays within 75.
      if (end + n - pos > 45) break;
      end += n;
    }
    // Folds each further encoded word onto a continuation line (CR LF, then a space).
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + Base64(text.substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

// Letters, digits and the listed symbols, the characters that may stand unquoted in a local part
// or a display name.
bool AText(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string Cut(std::string_view s) { return std::string(classlib::Utf8Left(s, kHeaderFieldChars)); }

// RFC 5322 date in UTC.
std::string MailDate(std::time_t date) {
  std::tm tm{};
  gmtime_r(&date, &tm);
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[64];
  // The % 7 and % 12 keep both table indexes in range.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday % 7], tm.tm_mday,
                kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

TMailPriority MailPriorityFrom(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Exact, case-sensitive match after trailing blanks are dropped; leading blanks make the text
  // Normal.
  if (text == MailMsg::kHigh) return TMailPriority::High;
  if (text == MailMsg::kLow) return TMailPriority::Low;
  return TMailPriority::Normal;
}

std::optional<std::vector<TMailRecipient>> RecipientsFromGrid(const TGridModel& grid) {
  int emailColumn = 0, nameColumn = 0;
  // Column 0 is skipped, and 0 also marks "not found". A later match overwrites an earlier one,
  // and one header can set both columns.
  for (int c = 1; c < grid.ColCount(); ++c) {
    const std::string header = classlib::AnsiLowerCase(grid.Cell(c, 0));
    if (header.find("email") != std::string::npos) emailColumn = c;
    if (header.find("name") != std::string::npos) nameColumn = c;
  }
  if (emailColumn == 0 || nameColumn == 0) return std::nullopt;
  std::vector<TMailRecipient> recipients;
  // Row 0 holds the headers and the last row is left out: RowCount 5 gives rows 1 to 3, and fewer
  // than 3 rows gives an empty list.
  for (int row = 1; row <= grid.RowCount() - 2; ++row) {
    TMailRecipient r;
    r.LineID = grid.Cell(0, row);
    r.Name = grid.Cell(nameColumn, row);
    r.Address = grid.Cell(emailColumn, row);
    recipients.push_back(std::move(r));
  }
  return recipients;
}

int MailPort(std::string_view text) {
  int port = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be digits in range. "", " 25", "25a", "+25" and "70000" all give 25.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || port < 1 || port > 65535) return 25;
  return port;
}

std::string CleanHeaderText(std::string_view text) {
  std::string out;
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  return out;
}

std::string EncodeHeaderText(std::string_view text) {
  std::string clean = CleanHeaderText(text);
  return IsAsciiText(clean) ? clean : EncodedWords(clean);
}

bool IsPlainAddress(std::string_view address) {
  const size_t at = address.find('@');
  // The "@" needs text on both sides, and 254 characters is the most allowed.
  if (at == std::string_view::npos || at == 0 || at + 1 >= address.size() || address.size() > 254) return false;
  std::string_view local = address.substr(0, at), domain = address.substr(at + 1);
  // The local part is a dot-atom: no leading or trailing dot, no two dots in a row.
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos) return false;
  for (unsigned char c : local)
    if (!AText(c) && c != '.') return false;
  // Domain: dot-separated labels of letters, digits and inner hyphens.
  size_t start = 0;
  while (true) {
    size_t dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Each label is 1 to 63 characters. "a..b" and a trailing dot give an empty label and are
    // refused.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (unsigned char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

std::string FormatMailbox(std::string_view name, std::string_view address) {
  std::string clean = CleanHeaderText(name);
  const std::string addr = "<" + std::string(address) + ">";
  if (clean.empty()) return addr;
  if (!IsAsciiText(clean)) return EncodedWords(clean) + " " + addr;
  // A name made only of atext characters and spaces goes out bare; anything else is quoted.
  bool atoms = true;
  for (unsigned char c : clean)
    if (!AText(c) && c != ' ') atoms = false;
  if (atoms) return clean + " " + addr;
  std::string quoted = "\"";
  for (char c : clean) {
    // Backslash-escapes quotes and backslashes inside the quoted name.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\" " + addr;
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  size_t pos = 0;
  bool first = true;
  // The <= lets empty text still produce one empty line.
  while (pos <= text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    const bool last = end == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : end - pos);
    if (!first) out += "\r\n";
    first = false;
    // Each character as it goes out: literal or =XX.
    std::string current;
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool atEnd = i + 1 == line.size();
      std::string piece;
      // Kept literal: printable ASCII except "=", except a "." that starts an output line, and a
      // space or tab that is not the line's last character. Anything else becomes =XX, so "a b "
      // becomes "a b=20".
      if ((c >= 33 && c <= 126 && c != '=' && !(c == '.' && current.empty())) || ((c == ' ' || c == '\t') && !atEnd))
        piece.assign(1, static_cast<char>(c));
      else
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      // A soft break keeps lines at 76 characters with the "=".
      if (current.size() + piece.size() > 75) {
        // current holds at most 75 characters, so with the "=" no line passes 76. An =XX piece
        // moves whole to the next line.
        out += current + "=\r\n";
        current.clear();
        // After a break, a literal "." would start the new line, so it is encoded.
        if (piece == ".") piece = "=2E";
      }
      current += piece;
    }
    out += current;
    if (last) break;
    // CR LF counts as one line end; a lone CR or LF counts too.
    pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    // A line end at the very end of the text adds no empty line.
    if (pos == text.size()) break;
  }
  return out;
}

std::string BuildMailText(const TMailSettings& sender, const TMailMessage& message, const TMailRecipient& to,
                          std::time_t date) {
  std::string h;
  h += "Date: " + MailDate(date) + "\r\n";
  h += "From: " + FormatMailbox(sender.SenderName, sender.SenderEmail) + "\r\n";
  h += "To: " + FormatMailbox(to.Name, to.Address) + "\r\n";
  h += "Subject: " + EncodeHeaderText(message.Subject) + "\r\n";
  h += "MIME-Version: 1.0\r\n";
  h += "Content-Type: text/plain; charset=UTF-8\r\n";
  h += "Content-Transfer-Encoding: quoted-printable\r\n";
  // Priority appears as two headers, X-Priority and Importance; Normal adds neither.
  if (message.Priority == TMailPriority::High) h += "X-Priority: 1\r\nImportance: High\r\n";
  if (message.Priority == TMailPriority::Low) h += "X-Priority: 5\r\nImportance: Low\r\n";
  std::string body;
  for (size_t i = 0; i < message.BodyLines.size(); ++i) {
    // Editor lines are joined with CR LF, which QuotedPrintable keeps as hard line ends.
    if (i) body += "\r\n";
    body += message.BodyLines[i];
  }
  // The empty line separates the header from the body.
  return h + "\r\n" + QuotedPrintable(body) + "\r\n";
}

void SetOutcomeMessage(TSendOutcome& o) {
  // Nothing sent means either every try failed or no recipient was tried at all.
  if (o.Sent == 0) {
    o.Message = o.Failed ? MailMsg::kCouldNotSend : MailMsg::kNoRecipients;
    o.IsError = true;
  } else {
    o.Message = o.Failed ? MailMsg::kNotAllSent : MailMsg::kAllSent;
    // Some sent and some failed gives the warning, and it still counts as an error.
    o.IsError = o.Failed;
  }
}

TSendOutcome SendMail(TMailSettings settings, TMailMessage message, const std::vector<TMailRecipient>& recipients,
                      ISmtpClient& client, std::time_t date,
                      const std::function<void(size_t, const std::string&)>& progress) {
  TSendOutcome o;
  o.Statuses.assign(recipients.size(), MailMsg::kNotSent);
  // Cut before any use, so the header and the SMTP envelope both carry the cut values.
  settings.SenderName = Cut(settings.SenderName);
  settings.SenderEmail = Cut(settings.SenderEmail);
  message.Subject = Cut(message.Subject);
  auto set = [&](size_t i, const char* status) {
    o.Statuses[i] = status;
    if (progress) progress(i, o.Statuses[i]);
  };
  // Resets and reports every status before the first send, so the window shows "not sent"
  // everywhere.
  for (size_t i = 0; i < recipients.size(); ++i) set(i, MailMsg::kNotSent);
  for (size_t i = 0; i < recipients.size(); ++i) {
    const TMailRecipient& r = recipients[i];
    // Unticked recipients and addresses without "@" are skipped silently: they stay "not sent" and
    // do not count as failures.
    if (!r.Checked || r.Address.find('@') == std::string::npos) continue;
    // If the first send tried fails, the rest are skipped. Once any send has succeeded, later
    // failures no longer stop the loop: after A fails, B and C are skipped; after A succeeds and B
    // fails, C is still tried.
    if (o.Failed && o.Sent == 0) continue;
    try {
      // A bad sender address fails every tried recipient this way.
      if (!IsPlainAddress(r.Address) || !IsPlainAddress(settings.SenderEmail))
        throw EMailError("not a plain address");
      TSmtpRequest request{settings.Server, MailPort(settings.Port), settings.SenderEmail, r.Address,
                           BuildMailText(settings, message, r, date)};
      client.Send(request);
      ++o.Sent;
      set(i, MailMsg::kSent);
    } catch (const std::exception&) {
      o.Failed = true;
      set(i, MailMsg::kError);
    }
  }
  SetOutcomeMessage(o);
  return o;
}
