/*
 * Compares two raw key values of one data type, sending Char and Varchar to the text comparison
 * directly and every other type to the general value comparison.
 */
#include "engine/storage/index/QuandraKeyCompare.h"

#include "engine/common/QuandraConvert.h"

int QuandraCompareKeyValues(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                            bool caseInsensitive) {
  const auto type = static_cast<TQuandraDataType>(dataType);
  const TQuandraValueRef x{a, dataSize, type, false}, y{b, dataSize, type, false};
  // Text keys, most of a catalogue's, skip the general comparison's layers.
  if (type == TQuandraDataType::Char || type == TQuandraDataType::Varchar)
    return CompareTextThreeWay(x, y, caseInsensitive, -1);
  return CompareValuesThreeWay(x, y, caseInsensitive, -1);
}
