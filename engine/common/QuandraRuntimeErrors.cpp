/*
 * Raises the class library's range and operating-system errors for engine code.
 */
#include "engine/common/QuandraRuntimeErrors.h"

void RaiseRangeError() { throw classlib::ERangeError(); }

void RaiseOSError(int err) { classlib::RaiseLastOSError(err); }
