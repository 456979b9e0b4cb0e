/*
 * Sends one HTTP request through libcurl and returns its status and body, or an error text. Send
 * makes a fresh easy handle per call and shares one TTransfer with the Collect and Progress
 * callbacks through libcurl's user pointers. Collect builds the body up to kMaxWebReplyBytes, and
 * Progress forwards changed percentages and can stop the transfer. Once the transfer ends, the
 * flags those callbacks set pick the error message.
 */
#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "catalogue/web/WebTransport.h"

namespace {

// The transfer's state seen by libcurl's callbacks.
struct TTransfer {
  const TWebProgress* Progress = nullptr;
  std::string Body;
  int LastPercent = -1;
  bool Aborted = false;
  bool TooLarge = false;
};

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  // The size is compared with the room left, so no sum can overflow. Returning fewer bytes than
  // given makes libcurl fail the transfer.
  if (size * count > kMaxWebReplyBytes - t->Body.size()) {
    t->TooLarge = true;
    return 0;  // ends the transfer
  }
  t->Body.append(data, size * count);
  return size * count;
}

int Progress(void* user, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow) {
  auto* t = static_cast<TTransfer*>(user);
  if (!t->Progress || !*t->Progress) return 0;
  int percent = -1;
  // Upload progress is preferred over download progress; 512 of 2048 bytes sent gives 25.
  if (upTotal > 0)
    percent = static_cast<int>(std::min<curl_off_t>(100, upNow * 100 / upTotal));
  else if (downTotal > 0)
    percent = static_cast<int>(std::min<curl_off_t>(100, downNow * 100 / downTotal));
  // A percentage equal to the last one reported is not passed on again.
  if (percent < 0 || percent == t->LastPercent) return 0;
  t->LastPercent = percent;
  // Exceptions must not pass through libcurl's C callbacks, and a nonzero return stops the
  // transfer.
  try {
    if (!(*t->Progress)(percent)) {
      t->Aborted = true;
      return 1;
    }
  } catch (...) {
    t->Aborted = true;
    return 1;
  }
  return 0;
}

class TCurlTransport : public IWebTransport {
 public:
  TCurlTransport() {
    // libcurl's global setup runs once per process, even when transports are made on several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  TWebReply Send(const TWebRequest& request, const TWebProgress& progress) override {
    TWebReply reply;
    CURL* curl = curl_easy_init();
    if (!curl) {
      reply.Error = "The HTTP library could not start";
      return reply;
    }
    TTransfer transfer;
    transfer.Progress = &progress;
    struct curl_slist* headers = nullptr;
    char error[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.Url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so a 3xx comes back as a completed reply.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // No signals: the calls run on worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.ConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.TimeoutMs);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.LowSpeedBytes);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.LowSpeedSeconds);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    if (!request.UserAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.UserAgent.c_str());
    if (request.Post) {
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // libcurl does not copy this body, so request must outlive curl_easy_perform. The explicit
      // size lets the body hold zero bytes.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.data());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
      // The body goes at once, without waiting for a "100 Continue".
      headers = curl_slist_append(headers, "Expect:");
    } else {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    if (!request.ContentType.empty()) {
      const std::string header = "Content-Type: " + request.ContentType;
      headers = curl_slist_append(headers, header.c_str());
    }
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    const CURLcode result = curl_easy_perform(curl);
    // Completed covers any HTTP status, 404 included; callers read Status.
    if (result == CURLE_OK) {
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      reply.Completed = true;
      reply.Status = status;
      reply.Body = std::move(transfer.Body);
    } else if (transfer.TooLarge) {
      // The limit is shown in whole MB: 16777216 bytes shifted right by 20 gives 16.
      reply.Error = "The web service's answer is larger than " + std::to_string(kMaxWebReplyBytes >> 20) + " MB";
    } else if (transfer.Aborted) {
      reply.Error = "The transfer was cancelled";
    } else {
      // libcurl's detailed buffer text is preferred over the generic text for the code.
      reply.Error = error[0] ? std::string(error) : std::string(curl_easy_strerror(result));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
  }
};

}  // namespace

std::unique_ptr<IWebTransport> MakeCurlTransport() { return std::make_unique<TCurlTransport>(); }
