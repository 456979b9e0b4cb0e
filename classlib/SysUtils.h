// Runtime basics of the class library stand-in: the exception tree, the
// %-style formatter and the application's exception handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "classlib/Text.h"

namespace classlib {

// Base of every exception the system raises.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  ~Exception() override = default;
  const std::string& Message() const noexcept { return message_; }
  void SetMessage(std::string message) { message_ = std::move(message); }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Text could not be converted, or a Format call did not match its arguments.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// One argument of Format: a tagged value like the class library's open array
// element.
class TVarRec {
 public:
  enum class Kind { Integer, Int64, UInt64, Extended, String, Char, Boolean, Pointer, WideString };

  TVarRec(bool v) : kind_(Kind::Boolean), i_(v) {}
  TVarRec(char v) : kind_(Kind::Char), s_(1, v) {}
  TVarRec(int v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(long v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(long long v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(unsigned v) : kind_(Kind::Int64), i_(v) {}
  TVarRec(unsigned long v) : kind_(Kind::UInt64), u_(v) {}
  TVarRec(unsigned long long v) : kind_(Kind::UInt64), u_(v) {}
  TVarRec(short v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(unsigned short v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(signed char v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(unsigned char v) : kind_(Kind::Integer), i_(v) {}
  TVarRec(float v) : kind_(Kind::Extended), f_(v) {}
  TVarRec(double v) : kind_(Kind::Extended), f_(v) {}
  TVarRec(long double v) : kind_(Kind::Extended), f_(v) {}
  TVarRec(const char* v) : kind_(Kind::String), s_(v ? v : "") {}
  TVarRec(std::string v) : kind_(Kind::String), s_(std::move(v)) {}
  TVarRec(std::string_view v) : kind_(Kind::String), s_(v) {}
  TVarRec(const void* v) : kind_(Kind::Pointer), p_(v) {}
  TVarRec(std::nullptr_t) : kind_(Kind::Pointer) {}
  // Wide text is held as UTF-8 (AsString).
  TVarRec(const char16_t* v) : kind_(Kind::WideString), s_(v ? Utf16ToUtf8(v) : std::string()) {}
  TVarRec(std::u16string_view v) : kind_(Kind::WideString), s_(Utf16ToUtf8(v)) {}
  TVarRec(const std::u16string& v) : kind_(Kind::WideString), s_(Utf16ToUtf8(v)) {}

  Kind kind() const { return kind_; }
  int64_t AsInt64() const { return i_; }
  uint64_t AsUInt64() const { return u_; }
  long double AsExtended() const { return f_; }
  const std::string& AsString() const { return s_; }
  const void* AsPointer() const { return p_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  long double f_ = 0;
  std::string s_;
  const void* p_ = nullptr;
};

// Formats like the class library's Format. A directive is
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with width and precision given as digits or "*" (taken from the next
// argument, which must be an integer). An index picks the argument; later
// directives continue after it. Types (either case):
//   d u  integers; precision = minimum digits (zero-padded); u shows a negative
//        value as unsigned of its width
//   x    integers in upper-case hex; precision = minimum digits
//   s    text or a character; precision = maximum characters
//   f    fixed, default 2 decimals      n  the same with "," thousands groups
//   e    "d.dddE+ddd", precision = significant digits (default 15)
//   g    shortest of fixed and "d.dE-d", precision = significant digits (default 15)
//   m    money: n followed by "$"       p  pointer as 16 hex digits
// Width pads with blanks on the left ("-": on the right); widths and
// precisions count characters (code points). Floats round half away from
// zero on their 18-digit decimal form; at most 18 decimals / digits are shown.
// The output is locale-independent ("." decimal separator). A directive that
// does not match its argument, a missing argument, an unknown type or an
// unfinished directive raises EConvertError.
std::string Format(std::string_view fmt, std::span<const TVarRec> args);
inline std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()));
}
// The same text appended to out, which keeps its room (on a raise out may
// hold part of the text).
void FormatTo(std::string& out, std::string_view fmt, std::span<const TVarRec> args);

// ---- The rest of the class library's exception tree ---------------------------

// Integer arithmetic errors of the runtime.
class EIntError : public Exception {
 public:
  using Exception::Exception;
};
// A value left its type's range (8- and 16-bit arithmetic, 32-bit date numbers,
// list and table indexes).
class ERangeError : public EIntError {
 public:
  ERangeError() : EIntError("Range check error") {}
  using EIntError::EIntError;
};

// An allocation failed.
class EOutOfMemory : public Exception {
 public:
  using Exception::Exception;
};

// The silent exception: it unwinds like any other, but the application's
// exception handler never shows it.
class EAbort : public Exception {
 public:
  using Exception::Exception;
};
[[noreturn]] void Abort();

// A list index out of bounds, a refused duplicate or an operation a sorted
// list does not allow.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A system call failed; ErrorCode is the errno value.
class EOSError : public Exception {
 public:
  EOSError(std::string message, int errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
  int ErrorCode() const noexcept { return errorCode_; }

 private:
  int errorCode_;
};
// Raises EOSError for errno value err: "System Error.  Code: %d.\n%s".
[[noreturn]] void RaiseLastOSError(int err);

// The data-access layer's error (state and configuration checks of datasets).
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};
// Raises EDatabaseError; with a component name the message reads
// "<name>: <message>".
[[noreturn]] void DatabaseError(std::string_view message, std::string_view componentName = {});
[[noreturn]] void DatabaseErrorFmt(std::string_view format, std::initializer_list<TVarRec> args,
                                   std::string_view componentName = {});

// ---- The application object's exception handler ----------------------------------
// Stands in for the handler that shows an exception nobody caught (datasets
// and BLOB streams hand theirs to it). The default writes the message to
// standard error; the catalogue installs one that shows a message box.
// sender is the object that reports the exception (may be null).
using TExceptionHandler = std::function<void(const void* sender, const std::exception& e)>;

// Installs handler (an empty one restores the default) and returns the previous
// one (empty when it was the default).
TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler);
// Passes e to the installed handler; EAbort is dropped. Never throws: an
// exception from the handler itself is written to standard error.
void ApplicationHandleException(const void* sender, const std::exception& e) noexcept;
// For use inside a catch block: the exception being handled, also one that does
// not derive from std::exception.
void ApplicationHandleCurrentException(const void* sender) noexcept;

}  // namespace classlib

namespace classlib {

// Integer and float arithmetic errors of the runtime.
class EDivByZero : public EIntError {
 public:
  EDivByZero() : EIntError("Division by zero") {}
};
class EMathError : public Exception {
 public:
  using Exception::Exception;
};
class EZeroDivide : public EMathError {
 public:
  EZeroDivide() : EMathError("Floating point division by zero") {}
};
class EInvalidOp : public EMathError {
 public:
  EInvalidOp() : EMathError("Invalid floating point operation") {}
};

}  // namespace classlib
