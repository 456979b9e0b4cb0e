// The HTTP seam of web publishing: one request, one reply, with bounded
// time-outs and a progress report. Calls block the calling thread, so the
// windows make them off the window thread; tests replace the transport or
// point it at a local stub.
#pragma once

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

// Progress of a transfer in percent (upload or download, whichever has a
// known size); returning false aborts it.
using TWebProgress = std::function<bool(int percent)>;

class IWebTransport {
 public:
  virtual ~IWebTransport() = default;
  // Never throws: failures are in the reply.
  virtual TWebReply Send(const TWebRequest& request, const TWebProgress& progress = {}) = 0;
};

// The transport over libcurl: HTTP and HTTPS only, certificates and host
// names verified, no redirects followed.
std::unique_ptr<IWebTransport> MakeCurlTransport();
