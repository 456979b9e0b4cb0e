// Collation of fixed-width text fields, such as index keys.
#pragma once

#include <cstddef>
#include <optional>

namespace classlib {

// CollateCompare of two texts that end at their first NUL byte or at their
// size, when both are printable ASCII; nothing otherwise. One pass over each
// text, for hot comparisons.
std::optional<int> CollatePrintableTexts(const char* a, size_t sizeA, const char* b, size_t sizeB,
                                         bool caseInsensitive);

}  // namespace classlib
