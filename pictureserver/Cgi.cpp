/*
 * Reads a CGI request and builds its reply. TCgiRequest::Read takes the variables and body through
 * callbacks. A GET decodes QUERY_STRING; a POST is checked in order for content type, length
 * presence, length syntax, size and a complete body before the form is decoded. Any failure leaves
 * a status on the request instead of fields. TCgiReply collects a status, content type and body,
 * and Serialize writes them as CGI headers followed by the body.
 */
#include "pictureserver/Cgi.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

namespace imagora {
namespace {

// -1 marks a non-hex digit; DecodeFormComponent checks for it before combining two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return std::string(s);
}

// The media type of a Content-Type value, lower case, without its parameters.
std::string MediaType(std::string_view contentType) {
  // "Text/HTML ; charset=x" becomes "text/html".
  std::string type = TrimBlanks(contentType.substr(0, contentType.find(';')));
  for (char& c : type) c = AsciiLower(c);
  return type;
}

// CONTENT_LENGTH as a byte count; false unless it is plain decimal digits.
bool ParseContentLength(std::string_view text, size_t& length) {
  std::string trimmed = TrimBlanks(text);
  if (trimmed.empty()) return false;
  for (char c : trimmed)
    if (c < '0' || c > '9') return false;
  auto ec = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), length).ec;
  // The digit check leaves overflow as the only possible error. SIZE_MAX then goes to the size
  // check in Read.
  if (ec == std::errc::result_out_of_range) length = SIZE_MAX;  // only "too large"
  return true;
}

// Reads exactly length bytes (length <= kMaxRequestBody); false when the body ends
// early or the read fails.
bool ReadBody(const TCgiBodyReader& readBody, size_t length, std::string& body) {
  // Sizing the string first lets each read land directly in place.
  body.assign(length, '\0');
  size_t got = 0;
  int interrupted = 0;
  while (got < length) {
    ssize_t n = readBody(body.data() + got, length - got);
    if (n < 0) {
      // An interrupted read is retried 99 times before the body counts as failed.
      if (errno == EINTR && ++interrupted < 100) continue;
      return false;
    }
    // A read of zero bytes means the input ended before length bytes arrived.
    if (n == 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string DecodeFormComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<TCgiField> DecodeFormFields(std::string_view text) {
  std::vector<TCgiField> fields;
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    // Empty pairs, as in "a=1&&b" or after a trailing '&', are skipped.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    // A name without '=' gets an empty value.
    if (eq == std::string_view::npos)
      fields.push_back({DecodeFormComponent(pair), std::string()});
    else
      fields.push_back({DecodeFormComponent(pair.substr(0, eq)), DecodeFormComponent(pair.substr(eq + 1))});
  }
  return fields;
}

TCgiRequest TCgiRequest::Read(const TCgiVariables& variables, const TCgiBodyReader& readBody) {
  auto var = [&](const char* name) -> std::string_view {
    const char* v = variables(name);
    return v ? std::string_view(v) : std::string_view();
  };
  TCgiRequest request;
  request.method_ = std::string(var("REQUEST_METHOD"));
  if (request.method_ == "GET") {
    request.fields_ = DecodeFormFields(var("QUERY_STRING"));
    return request;
  }
  if (request.method_ != "POST") {
    request.status_ = 405;
    return request;
  }
  std::string type = MediaType(var("CONTENT_TYPE"));
  // A missing Content-Type is accepted as form data.
  if (!type.empty() && type != "application/x-www-form-urlencoded") {
    request.status_ = 415;
    return request;
  }
  const char* lengthText = variables("CONTENT_LENGTH");
  size_t length = 0;
  // An absent or empty CONTENT_LENGTH is 411; text that is present but not digits is 400.
  if (!lengthText || !*lengthText) {
    request.status_ = 411;
    return request;
  }
  if (!ParseContentLength(lengthText, length)) {
    request.status_ = 400;
    return request;
  }
  if (length > kMaxRequestBody) {
    request.status_ = 413;
    return request;
  }
  std::string body;
  if (!ReadBody(readBody, length, body)) {
    request.status_ = 400;
    return request;
  }
  request.fields_ = DecodeFormFields(body);
  return request;
}

TCgiRequest TCgiRequest::FromFields(std::string method, std::vector<TCgiField> fields) {
  TCgiRequest request;
  request.method_ = std::move(method);
  request.fields_ = std::move(fields);
  return request;
}

// With repeated names the first wins. A missing field returns the same empty string as an empty
// value.
std::string TCgiRequest::Field(std::string_view name) const {
  for (const TCgiField& f : fields_)
    if (f.Name == name) return f.Value;
  return std::string();
}

void TCgiReply::WriteLine(std::string_view text) {
  // Every write of body text restores autoContentType_, even after Refuse.
  contentType_ = autoContentType_;
  body_.append(text);
  body_.append("\r\n");
}

void TCgiReply::SendBody(std::string_view bytes) {
  contentType_ = autoContentType_;
  body_.append(bytes);
}

void TCgiReply::TakeBody(std::string&& bytes) {
  // With a body already started, the bytes are appended as a copy instead of taking over the
  // buffer.
  if (!body_.empty()) return SendBody(std::string_view(bytes));
  contentType_ = autoContentType_;
  body_ = std::move(bytes);
}

void TCgiReply::Refuse(int status) {
  status_ = status;
  contentType_ = "text/plain";
  // The body becomes the reason line, for example "Payload Too Large\r\n" for 413.
  body_ = std::string(StatusReason(status)) + "\r\n";
}

void TCgiReply::Clear() {
  status_ = 200;
  contentType_ = autoContentType_;
  body_.clear();
}

std::string TCgiReply::Serialize() const { return SerializeHead() + body_; }

std::string TCgiReply::SerializeHead() const {
  std::string out;
  // No Status line is written for 200, which CGI assumes by default.
  if (status_ != 200) out += "Status: " + std::to_string(status_) + " " + std::string(StatusReason(status_)) + "\r\n";
  // A 405 reply lists the methods Read accepts.
  if (status_ == 405) out += "Allow: GET, POST\r\n";
  out += "Content-Type: " + contentType_ + "\r\n";
  out += "Content-Length: " + std::to_string(body_.size()) + "\r\n";
  // Browsers must take the declared type, never guess one from picture bytes.
  out += "X-Content-Type-Options: nosniff\r\n";
  out += "\r\n";
  return out;
}

std::string_view StatusReason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    // Any other code, 500 included, gets this reason.
    default: return "Internal Server Error";
  }
}

// Loops because write may take fewer bytes than given. EINTR is retried as in ReadBody; any other
// error returns false.
bool WriteAllTo(int fd, std::string_view bytes) {
  int interrupted = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR && ++interrupted < 100) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace imagora
