// The small CGI layer Imagora runs on: decodes the request a web server hands
// over (CGI variables and standard input) and builds the reply it writes back.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace imagora {

// A form body larger than this is refused unread; the program takes two short fields.
inline constexpr size_t kMaxRequestBody = 16 * 1024;

struct TCgiField {
  std::string Name;
  std::string Value;
};

// One component of application/x-www-form-urlencoded text: '+' becomes a blank,
// "%XX" one byte; a malformed escape stays as written.
std::string DecodeFormComponent(std::string_view text);
// The fields of form-encoded text, in order: pairs split at '&', name and value at
// the first '='; a pair without '=' is a name with an empty value.
std::vector<TCgiField> DecodeFormFields(std::string_view text);

// Looks up a CGI variable; nullptr when it is not set.
using TCgiVariables = std::function<const char*(const char* name)>;
// Reads up to size bytes of the request body; 0 at its end, -1 on error (errno set).
using TCgiBodyReader = std::function<ssize_t(void* buffer, size_t size)>;

class TCgiRequest {
 public:
  // Decodes the request: GET fields from the query string, POST fields from a
  // form body of CONTENT_LENGTH bytes (never more than kMaxRequestBody are read).
  // Any other method, or a body that cannot be taken, leaves a refusal status.
  static TCgiRequest Read(const TCgiVariables& variables, const TCgiBodyReader& readBody);

  // 200 when the request can be handled; otherwise the HTTP status to answer with.
  int Status() const { return status_; }
  const std::string& Method() const { return method_; }
  const std::vector<TCgiField>& Fields() const { return fields_; }
  // The first value of the field, empty when the field is missing.
  std::string Field(std::string_view name) const;

  static TCgiRequest FromFields(std::string method, std::vector<TCgiField> fields);

 private:
  int status_ = 200;
  std::string method_;
  std::vector<TCgiField> fields_;
};

// The reply, buffered whole and written once the handler is done.
class TCgiReply {
 public:
  // Content type used by the next write; "text/html" until changed.
  void SetAutoContentType(std::string type) { autoContentType_ = std::move(type); }
  const std::string& AutoContentType() const { return autoContentType_; }

  // Appends text and CR LF.
  void WriteLine(std::string_view text);
  // Appends bytes as the body.
  void SendBody(std::string_view bytes);
  // SendBody that takes over the bytes when nothing was written before.
  void TakeBody(std::string&& bytes);
  // Replaces everything written so far with a refusal carrying the status.
  void Refuse(int status);
  // Drops everything written so far.
  void Clear();

  int Status() const { return status_; }
  const std::string& ContentType() const { return contentType_; }
  const std::string& Body() const { return body_; }

  // The CGI header block followed by the body.
  std::string Serialize() const;
  // The CGI header block alone, blank line included.
  std::string SerializeHead() const;

 private:
  int status_ = 200;
  std::string autoContentType_ = "text/html";
  std::string contentType_ = "text/html";
  std::string body_;
};

// The reason phrase of the statuses this layer answers with.
std::string_view StatusReason(int status);

// Writes all bytes to fd, retrying short writes; false when the descriptor fails.
bool WriteAllTo(int fd, std::string_view bytes);

}  // namespace imagora
