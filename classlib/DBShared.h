// What the data-access sources share: how names compare, how errors name
// their dataset, and date parts the class library's way. Only for classlib's
// own DB*.cpp files.
#pragma once

#include <cmath>
#include <string_view>

#include "classlib/DBDataSet.h"
#include "classlib/SysUtils.h"
#include "classlib/Text.h"

namespace classlib::dbdetail {

// The prefix of errors raised on behalf of a dataset (none without one).
inline std::string_view NameOf(const TDataSet* dataSet) {
  return dataSet ? std::string_view(dataSet->Name()) : std::string_view();
}

inline bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Field, index and parameter names ignoring case: ASCII letters folded, other
// text compared after the full Unicode upper-case mapping.
inline bool SameName(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) return SameText(a, b);
  return AnsiUpperCase(a) == AnsiUpperCase(b);
}

// TDateTime parts the class library's way: whole days toward zero, the time of
// day counted forward even before 1899-12-30.
inline double DatePart(double dt) { return std::trunc(dt); }
inline double TimePart(double dt) { return std::fabs(dt - std::trunc(dt)); }

[[noreturn]] inline void ListIndexError(int index) {
  throw EDatabaseError(Format("List index out of bounds (%d)", {index}));
}

}  // namespace classlib::dbdetail
