#include "engine/storage/index/QuandraKeyCompare.h"

#include "engine/common/QuandraConvert.h"

int QuandraCompareKeyValues(const uint8_t* a, const uint8_t* b, uint8_t dataType, int32_t dataSize,
                            bool caseInsensitive) {
  const auto type = static_cast<TQuandraDataType>(dataType);
  return CompareValuesThreeWay(TQuandraValueRef{a, dataSize, type, false}, TQuandraValueRef{b, dataSize, type, false},
                               caseInsensitive, -1);
}
