/*
 * Raises the class library's exception for a range-check failure, and for an errno value together
 * with its system text.
 */
#include "engine/storage/QuandraRuntimeErrors.h"

#include <cstring>
#include <string>

void RaiseRangeError() { throw classlib::Exception("Range check error"); }

void RaiseOSError(int err) {
  throw classlib::Exception("System Error.  Code: " + std::to_string(err) + ".\n" + std::strerror(err));
}
