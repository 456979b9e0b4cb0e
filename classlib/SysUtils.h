// Runtime basics of the class library stand-in: the base exception tree and
// the %-style formatter.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
  enum class Kind { Integer, Int64, UInt64, Extended, String, Char, Boolean, Pointer };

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

// Formats like the class library's Format: %d %u %x %s %f %e %g %n %m %p %%,
// with [index:] [-] [width] [.precision]; "*" takes width/precision from the
// arguments. Locale-independent ("." decimal separator). A directive that does
// not match its argument, or a missing argument, raises EConvertError.
std::string Format(std::string_view fmt, std::span<const TVarRec> args);
inline std::string Format(std::string_view fmt, std::initializer_list<TVarRec> args) {
  return Format(fmt, std::span<const TVarRec>(args.begin(), args.size()));
}

}  // namespace classlib

namespace classlib {

// Integer and float arithmetic errors of the runtime.
class EIntError : public Exception {
 public:
  using Exception::Exception;
};
class EDivByZero : public EIntError {
 public:
  EDivByZero() : EIntError("Division by zero") {}
};
// A value outside the range of its target type.
class ERangeError : public EIntError {
 public:
  ERangeError() : EIntError("Range check error") {}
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
