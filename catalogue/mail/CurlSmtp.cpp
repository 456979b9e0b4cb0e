#include "catalogue/mail/CurlSmtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace {

// An upload cursor. Text is borrowed and must outlive curl_easy_perform; Sent counts the bytes
// already handed to curl.
struct TUpload {
  const std::string* Text;
  size_t Sent = 0;
};

size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  auto* up = static_cast<TUpload*>(user);
  const size_t room = size * count;
  // Gives curl whatever fits of the bytes left. For a 100-byte text and 64 bytes of room the calls
  // return 64, 36, then 0, and curl reads 0 as the end of the upload.
  const size_t n = std::min(room, up->Text->size() - up->Sent);
  std::memcpy(buffer, up->Text->data() + up->Sent, n);
  up->Sent += n;
  return n;
}

struct TCurlDelete {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct TSlistDelete {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

void Check(CURLcode rc) {
  if (rc != CURLE_OK) throw EMailError(curl_easy_strerror(rc));
}

}  // namespace

bool IsMailHost(std::string_view host) {
  // 253 is the longest name DNS allows.
  if (host.empty() || host.size() > 253) return false;
  if (host.front() == '[') {
    // At least one character must sit between the brackets and the closing bracket must be there:
    // "[]" and "[x" are refused, "[::]" passes.
    if (host.back() != ']' || host.size() < 4) return false;
    for (unsigned char c : host.substr(1, host.size() - 2))
      if (!(std::isxdigit(c) || c == ':' || c == '.')) return false;
    return true;
  }
  for (unsigned char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
      return false;
  // Only the first character is tested for a hyphen or a dot.
  return host.front() != '-' && host.front() != '.';
}

TCurlSmtpClient::TCurlSmtpClient(long connectTimeoutSeconds, long totalTimeoutSeconds)
    : connectTimeout_(connectTimeoutSeconds), totalTimeout_(totalTimeoutSeconds) {
  // curl's global start is not thread-safe: done once, before any send.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void TCurlSmtpClient::Send(const TSmtpRequest& request) {
  if (!IsMailHost(request.Host)) throw EMailError("not a mail server name: " + request.Host);
  if (request.Port < 1 || request.Port > 65535) throw EMailError("not a port");
  std::unique_ptr<CURL, TCurlDelete> curl(curl_easy_init());
  if (!curl) throw EMailError("no SMTP session");
  const std::string url = "smtp://" + request.Host + ":" + std::to_string(request.Port);
  const std::string from = "<" + request.From + ">";
  const std::string to = "<" + request.To + ">";
  std::unique_ptr<curl_slist, TSlistDelete> rcpt(curl_slist_append(nullptr, to.c_str()));
  // The list comes back null only when curl cannot allocate it.
  if (!rcpt) throw std::bad_alloc();
  TUpload upload{&request.Text};
  CURL* c = curl.get();
  Check(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
  // Limits the handle to SMTP and SMTPS.
  Check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps"));
  Check(curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str()));
  Check(curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get()));
  Check(curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadMessage));
  Check(curl_easy_setopt(c, CURLOPT_READDATA, &upload));
  Check(curl_easy_setopt(c, CURLOPT_UPLOAD, 1L));
  // Gives the upload's length up front, matching what ReadMessage will deliver.
  Check(curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.Text.size())));
  Check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout_));
  Check(curl_easy_setopt(c, CURLOPT_TIMEOUT, totalTimeout_));
  // No signals: the send runs on a thread of its own.
  Check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  // Blocks until the transfer ends or a time-out fires. Any non-OK code, a server refusal
  // included, becomes EMailError.
  Check(curl_easy_perform(c));
}
