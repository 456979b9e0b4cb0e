/*
 * Builds engine exceptions whose text ends with " - Native error: " followed by the numeric code,
 * and provides the two helpers that throw them. Plain messages get the suffix in the constructor,
 * while formatted ones get it in `CreateFmt`.
 */
#include "engine/storage/QuandraException.h"

namespace {
constexpr const char* kSuffix = " - Native error: ";
}

// "%.5d" pads with zeros, so native error 42 gives "00042".
EQuandraException::EQuandraException(int32_t nativeError, const std::string& message)
    : classlib::Exception(message + kSuffix + classlib::Format("%.5d", {nativeError})),
      nativeError_(nativeError) {}

// The `Formatted` tag keeps the message as given, so `CreateFmt` can append the suffix itself
// without it being added twice.
EQuandraException::EQuandraException(Formatted, int32_t nativeError, std::string message)
    : classlib::Exception(std::move(message)), nativeError_(nativeError) {}

EQuandraException EQuandraException::CreateFmt(int32_t nativeError, std::string_view format,
                                               std::initializer_list<classlib::TVarRec> args) {
  std::string text;
  try {
    text = classlib::Format(format, args);
  } catch (const classlib::Exception&) {
    // If formatting fails, the raw format text is kept so the intended error is still raised.
    text = std::string(format) + " Arguments are invalid!";
  }
  // "%5d" pads with spaces, so 42 gives "   42", unlike the zero-padded form in the plain
  // constructor.
  return EQuandraException(Formatted{}, nativeError,
                           text + kSuffix + classlib::Format("%5d", {nativeError}));
}

void QuandraRaise(int32_t nativeError, const TQuandraMessage& message) {
  throw EQuandraException(nativeError, message);
}

void QuandraRaiseFmt(int32_t nativeError, const TQuandraMessage& message,
                     std::initializer_list<classlib::TVarRec> args) {
  throw EQuandraException::CreateFmt(nativeError, message, args);
}
