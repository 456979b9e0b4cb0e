/*
 * Builds the message of EQuandraException as the message text, then " - Native error: ", then the
 * code. The constructors taking a message pad the code with zeros to five digits. CreateFmt
 * formats its arguments first and pads the code with spaces to width five. It then passes the
 * finished text to the private Formatted constructor, which stores it as it is. QuandraRaise and
 * QuandraRaiseFmt throw the result.
 */
#include "engine/common/QuandraException.h"

namespace {
constexpr std::string_view kSuffix = " - Native error: ";

// The text with the suffix and the code, in one block: damaged input raises
// on most loads, and each piece joined on its own was a block.
std::string AppendCode(std::string text, std::string_view codeFormat, int32_t nativeError) {
  const classlib::TVarRec code[] = {nativeError};
  // Twelve spare bytes hold a sign and the ten digits of any int32_t, so the code never forces a
  // second allocation.
  text.reserve(text.size() + kSuffix.size() + 12);
  text += kSuffix;
  classlib::FormatTo(text, codeFormat, code);
  return text;
}

std::string WithCode(std::string_view text, int32_t nativeError) {
  std::string out;
  out.reserve(text.size() + kSuffix.size() + 12);
  out += text;
  // With the zero padding, code 42 gives "00042" and -7 gives "-00007".
  return AppendCode(std::move(out), "%.5d", nativeError);
}

std::string WithCode(const TQuandraMessage& message, int32_t nativeError) {
  std::string replacement;
  // The replacement string keeps an installed text alive while the returned view is read.
  return WithCode(message.Text(replacement), nativeError);
}
}  // namespace

EQuandraException::EQuandraException(int32_t nativeError, const std::string& message)
    : classlib::Exception(WithCode(std::string_view(message), nativeError)), nativeError_(nativeError) {}

EQuandraException::EQuandraException(int32_t nativeError, const TQuandraMessage& message)
    : classlib::Exception(WithCode(message, nativeError)), nativeError_(nativeError) {}

EQuandraException::EQuandraException(Formatted, int32_t nativeError, std::string message)
    : classlib::Exception(std::move(message)), nativeError_(nativeError) {}

EQuandraException EQuandraException::CreateFmt(int32_t nativeError, std::string_view format,
                                               std::initializer_list<classlib::TVarRec> args) {
  // Room for the text with its arguments and the suffix, mostly in one go.
  std::string text;
  text.reserve(format.size() + kSuffix.size() + 12 + 16 * args.size());
  try {
    classlib::FormatTo(text, format, std::span<const classlib::TVarRec>(args.begin(), args.size()));
  } catch (const classlib::Exception&) {
    // When formatting throws, the raw format text is kept, so "%d rows" with code 7 ends as "%d
    // rows Arguments are invalid! - Native error:     7".
    text.assign(format);
    text += " Arguments are invalid!";
  }
  return EQuandraException(Formatted{}, nativeError, AppendCode(std::move(text), "%5d", nativeError));
}

void QuandraRaise(int32_t nativeError, const TQuandraMessage& message) {
  throw EQuandraException(nativeError, message);
}

void QuandraRaiseFmt(int32_t nativeError, const TQuandraMessage& message,
                     std::initializer_list<classlib::TVarRec> args) {
  throw EQuandraException::CreateFmt(nativeError, message, args);
}
