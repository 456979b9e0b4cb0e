// Comparison of two raw column values of one base data type, as index keys
// hold them: the engine's raw-value comparison, whose text order is the one
// fixed collation, so an index built on one machine keeps its order on another.
#pragma once

#include <cstdint>

// Compares two non-NULL values of the same base type (the column's data size
// bytes each): -1, 0 or +1.
using TQuandraKeyValueCompare = int (*)(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                                        bool caseInsensitive);

int QuandraCompareKeyValues(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                            bool caseInsensitive);
