/*
 * Raises the library's exceptions with Format-built messages and keeps the process-wide
 * application exception handler in a mutex-guarded function-local static.
 * SetApplicationExceptionHandler swaps it; ApplicationHandleException copies it under the lock and
 * calls it outside, falling back to standard error.
 */
#include "classlib/SysUtils.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace classlib {

void Abort() { throw EAbort("Operation aborted"); }

void RaiseLastOSError(int err) {
  throw EOSError(Format("System Error.  Code: %d.\n%s", {err, std::strerror(err)}), err);
}

void DatabaseError(std::string_view message, std::string_view componentName) {
  // An empty component name throws the message as given, with no "name: " prefix.
  if (componentName.empty()) throw EDatabaseError(std::string(message));
  throw EDatabaseError(Format("%s: %s", {componentName, message}));
}

void DatabaseErrorFmt(std::string_view format, std::initializer_list<TVarRec> args, std::string_view componentName) {
  DatabaseError(Format(format, args), componentName);
}

namespace {

std::mutex& HandlerMutex() {
  static std::mutex m;
  return m;
}

TExceptionHandler& InstalledHandler() {
  static TExceptionHandler handler;
  return handler;
}

void WriteToStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace

TExceptionHandler SetApplicationExceptionHandler(TExceptionHandler handler) {
  std::lock_guard<std::mutex> lock(HandlerMutex());
  TExceptionHandler previous = std::move(InstalledHandler());
  InstalledHandler() = std::move(handler);
  return previous;
}

void ApplicationHandleException(const void* sender, const std::exception& e) noexcept {
  if (dynamic_cast<const EAbort*>(&e)) return;
  TExceptionHandler handler;
  try {
    {
      // Call outside the lock: the handler may show a dialog or install another.
      std::lock_guard<std::mutex> lock(HandlerMutex());
      // The copy lets the handler replace itself through SetApplicationExceptionHandler without
      // deadlocking on this mutex.
      handler = InstalledHandler();
    }
    if (handler) {
      handler(sender, e);
      return;
    }
  } catch (const std::exception& inner) {
    // A throwing handler prints its own message here, then falls through so the original message
    // is printed too.
    WriteToStderr(inner.what());
  } catch (...) {
    WriteToStderr("Unknown exception in the exception handler");
  }
  // Also reached when no handler is installed.
  WriteToStderr(e.what());
}

void ApplicationHandleCurrentException(const void* sender) noexcept {
  try {
    // Rethrows the active exception; with none active, std::terminate is called.
    throw;
  } catch (const std::exception& e) {
    ApplicationHandleException(sender, e);
  } catch (...) {
    ApplicationHandleException(sender, Exception("Unknown exception"));
  }
}

}  // namespace classlib
