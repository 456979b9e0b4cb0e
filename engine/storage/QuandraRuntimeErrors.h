// The class library's range and operating-system errors as the engine raises
// them. Kept in one place so they can map onto the class library's own error
// classes.
#pragma once

#include "classlib/SysUtils.h"

// "Range check error".
[[noreturn]] void RaiseRangeError();
// "System Error.  Code: <err>.\n<text>" for an errno value.
[[noreturn]] void RaiseOSError(int err);
