// The picture server's own error: anything that makes a request fail.
#pragma once

#include "classlib/SysUtils.h"

namespace imagora {

class EImagoraError : public classlib::Exception {
 public:
  using Exception::Exception;
};

}  // namespace imagora
