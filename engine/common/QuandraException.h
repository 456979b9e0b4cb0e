// The engine's one exception class: message text, " - Native error: ", and
// the native error code of the raise site.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "classlib/SysUtils.h"
#include "engine/common/QuandraMessages.h"

class EQuandraException : public classlib::Exception {
 public:
  // Create: the code is zero-padded to five digits ("%.5d").
  EQuandraException(int32_t nativeError, const std::string& message);
  EQuandraException(int32_t nativeError, const TQuandraMessage& message);

  // CreateFmt: the code is space-padded to width five ("%5d"); a format that
  // does not match its arguments gives the format text + " Arguments are invalid!".
  static EQuandraException CreateFmt(int32_t nativeError, std::string_view format,
                                     std::initializer_list<classlib::TVarRec> args);
  static EQuandraException CreateFmt(int32_t nativeError, const TQuandraMessage& format,
                                     std::initializer_list<classlib::TVarRec> args) {
    std::string replacement;
    return CreateFmt(nativeError, format.Text(replacement), args);
  }

  int32_t NativeError() const noexcept { return nativeError_; }

 private:
  struct Formatted {};
  EQuandraException(Formatted, int32_t nativeError, std::string message);
  int32_t nativeError_;
};

// Raises the engine's error with a message constant and optional arguments.
[[noreturn]] void QuandraRaise(int32_t nativeError, const TQuandraMessage& message);
[[noreturn]] void QuandraRaiseFmt(int32_t nativeError, const TQuandraMessage& message,
                                  std::initializer_list<classlib::TVarRec> args);

namespace QuandraMsg {
// Guards against a missing manager or buffer; each site passes its own code.
inline constexpr TQuandraMessage SNilPointer{"SNilPointer", "Nil pointer occured"};
}  // namespace QuandraMsg
