// The class library's range and operating-system errors as the engine raises
// them.
#pragma once

#include "classlib/SysUtils.h"

// classlib::ERangeError, "Range check error".
[[noreturn]] void RaiseRangeError();
// classlib::EOSError, "System Error.  Code: <err>.\n<text>", for an errno value.
[[noreturn]] void RaiseOSError(int err);
