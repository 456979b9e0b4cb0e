// The HTTP seam of web publishing: one request, one reply, with bounded
// time-outs and a progress report. Calls block the calling thread, so the
// windows make them off the window thread; tests replace the transport or
// point it at a local stub.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

struct TWebRequest {
  std::string Url;
  bool Post = false;
  std::string ContentType;
  std::string Body;
  std::string UserAgent;
  // Connecting gives up after this.
  long ConnectTimeoutMs = 5000;
  // The whole transfer gives up after this; 0 for no limit (then the
  // low-speed abort bounds it).
  long TimeoutMs = 0;
  // A transfer slower than LowSpeedBytes per second for LowSpeedSeconds is aborted.
  long LowSpeedBytes = 1;
  long LowSpeedSeconds = 30;
};

struct TWebReply {
  // The exchange ran to its end and a status came back.
  bool Completed = false;
  long Status = 0;
  std::string Body;
  // Why the exchange did not complete; empty when it did.
  std::string Error;

  bool Succeeded() const { return Completed && Status >= 200 && Status < 300; }
};

// The most an answer may hold. The service answers with a short text (the
// status call's is not read, the upload's is kept as "logdata.txt"); a
// service that sends more, or without end, would fill the memory.
inline constexpr size_t kMaxWebReplyBytes = 4u << 20;

// Progress of a transfer in percent (upload or download, whichever has a
// known size); returning false aborts it.
using TWebProgress = std::function<bool(int percent)>;

class IWebTransport {
 public:
  virtual ~IWebTransport() = default;
  // Never throws: failures are in the reply, an answer larger than
  // kMaxWebReplyBytes among them.
  virtual TWebReply Send(const TWebRequest& request, const TWebProgress& progress = {}) = 0;
};

// The transport over libcurl: HTTP and HTTPS only, certificates and host
// names verified, no redirects followed.
std::unique_ptr<IWebTransport> MakeCurlTransport();
