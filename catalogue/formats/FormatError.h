// The error raised when a catalogue file or stored value cannot be read or
// written in its format.
#pragma once

#include "classlib/SysUtils.h"

class ECatalogueFormatError : public classlib::Exception {
 public:
  using classlib::Exception::Exception;
};
