// Comparison of two raw column values of one base data type, as index keys
// hold them. Text compares by the engine's one fixed collation, so an index
// built on one machine keeps its order on another.
#pragma once

#include <cstdint>

#include "engine/storage/QuandraMessages.h"

// Compares two non-NULL values of the same base type (the column's data size
// bytes each): -1, 0 or +1.
using TQuandraKeyValueCompare = int (*)(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                                        bool caseInsensitive);

int QuandraCompareKeyValues(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                            bool caseInsensitive);

// The fixed collation over UTF-8 and UTF-16 text: case-sensitive order breaks
// ties by code point, so only identical texts are equal; case-insensitive
// order treats case variants as equal.
int QuandraCollateUtf8(const char* a, int32_t aLength, const char* b, int32_t bLength, bool caseInsensitive);
int QuandraCollateUtf16(const char16_t* a, int32_t aLength, const char16_t* b, int32_t bLength, bool caseInsensitive);

namespace QuandraMsg {
inline constexpr TQuandraMessage SCannotCompareIncompatible{"SCannotCompareIncompatible",
                                                            "Cannot compare Incompatible DataTypes: '%s' and '%s'"};
inline constexpr TQuandraMessage SUnknownDataType{"SUnknownDataType", "Unknown DataType: '%s'"};
}  // namespace QuandraMsg
