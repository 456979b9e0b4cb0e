/*
 * Checks that the library's error classes all share the Exception base, whose Message() returns
 * the text given, and that DatabaseError puts a component name in front of its text. It also
 * checks the application-wide exception handler. Exceptions are sent through
 * ApplicationHandleException and ApplicationHandleCurrentException, and standard error is captured
 * to see what the default handler prints. The handler test puts the default back at the end, so
 * later tests in the same process start with it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "classlib/Lists.h"
#include "classlib/Streams.h"
#include "classlib/SysUtils.h"

using namespace classlib;

TEST(Exceptions, OneTreeUnderException) {
  // Runs raise and returns the message of the Exception it throws, or "not caught" if raise
  // returns normally.
  auto caught = [](auto raise) {
    try {
      raise();
    } catch (const Exception& e) {
      return e.Message();
    }
    return std::string("not caught");
  };
  EXPECT_EQ(caught([] { throw ERangeError("range"); }), "range");
  EXPECT_EQ(caught([] { throw EOutOfMemory("memory"); }), "memory");
  EXPECT_EQ(caught([] { throw EListError("list"); }), "list");
  // Abort takes no text, so the message compared here is the one it supplies itself.
  EXPECT_EQ(caught([] { Abort(); }), "Operation aborted");
  EXPECT_EQ(caught([] { throw EFOpenError("open"); }), "open");
  // Only the start is fixed: rfind from position 0 returns 0 only when the message begins with
  // this prefix. ENOENT is 2 on POSIX systems.
  EXPECT_EQ(caught([] { RaiseLastOSError(ENOENT); }).rfind("System Error.  Code: 2.\n", 0), 0u);
  try {
    // Checks that EOSError keeps the errno value it was raised with.
    RaiseLastOSError(EACCES);
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode(), EACCES);
  }
}

TEST(Exceptions, DatabaseErrorNamesTheComponent) {
  // With an empty component name, neither a prefix nor a colon is added.
  struct {
    std::string component, expected;
  } cases[] = {{"Table1", "Table1: Cannot perform this operation on an open dataset"},
               {"", "Cannot perform this operation on an open dataset"}};
  for (const auto& c : cases) {
    try {
      DatabaseError("Cannot perform this operation on an open dataset", c.component);
      ADD_FAILURE() << "no exception";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
  try {
    // The braced list supplies the %s argument, and "Query1" becomes the prefix.
    DatabaseErrorFmt("Field '%s' not found", {"Name"}, "Query1");
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Query1: Field 'Name' not found");
  }
}

TEST(ApplicationExceptionHandler, DefaultInstalledAndAbort) {
  int marker = 0;
  // Default: the message on standard error; EAbort stays silent.
  testing::internal::CaptureStderr();
  // The address of marker is used only as a sender pointer, to compare later.
  ApplicationHandleException(&marker, EConvertError("'x' is not a valid integer value"));
  ApplicationHandleException(&marker, EAbort("Operation aborted"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "'x' is not a valid integer value\n");

  std::vector<std::string> seen;
  const void* sender = nullptr;
  // Returns the handler that was installed before, which is empty while the default is active.
  auto previous = SetApplicationExceptionHandler([&](const void* s, const std::exception& e) {
    sender = s;
    seen.push_back(e.what());
  });
  EXPECT_FALSE(previous);  // the default was in place
  ApplicationHandleException(&marker, ERangeError("range"));
  // EAbort does not reach a custom handler either, so "quiet" never appears in seen.
  ApplicationHandleException(&marker, EAbort("quiet"));
  try {
    throw 42;  // not even a std::exception
  } catch (...) {
    // A throw not derived from std::exception still reaches the handler, reported as "Unknown
    // exception".
    ApplicationHandleCurrentException(nullptr);
  }
  try {
    throw EListError("list");
  } catch (...) {
    ApplicationHandleCurrentException(&marker);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"range", "Unknown exception", "list"}));
  // sender holds the last call's sender, which is &marker from the EListError, not the nullptr
  // passed before it.
  EXPECT_EQ(sender, &marker);

  // A handler that throws does not let the exception escape.
  SetApplicationExceptionHandler([](const void*, const std::exception&) { throw Exception("handler broke"); });
  testing::internal::CaptureStderr();
  // The handler's own error and then the original message both go to standard error.
  ApplicationHandleException(nullptr, Exception("original"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "handler broke\noriginal\n");

  SetApplicationExceptionHandler(nullptr);
  testing::internal::CaptureStderr();
  ApplicationHandleException(nullptr, Exception("back to default"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back to default\n");
}
