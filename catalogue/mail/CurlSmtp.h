// The SMTP client over libcurl: one message to one recipient per send, with
// a connect and a total time-out so a dead or silent server cannot hold the
// sending thread for long. Safe to use from any one thread at a time.
#pragma once

#include "catalogue/mail/Mail.h"

class TCurlSmtpClient : public ISmtpClient {
 public:
  static constexpr long kConnectTimeoutSeconds = 15;
  static constexpr long kTotalTimeoutSeconds = 120;

  TCurlSmtpClient(long connectTimeoutSeconds = kConnectTimeoutSeconds,
                  long totalTimeoutSeconds = kTotalTimeoutSeconds);
  // Raises EMailError with curl's reason on any failure, a server
  // refusal included; a host that is not a host name or address is refused
  // before anything is sent.
  void Send(const TSmtpRequest& request) override;

 private:
  long connectTimeout_;
  long totalTimeout_;
};

// A host name or IP address as an SMTP URL may name it: letters, digits,
// dots and hyphens, or an IPv6 address in brackets.
bool IsMailHost(std::string_view host);
