// The request that moves a position through a table's records: record
// managers, indexes and record bitmaps all answer it.
#pragma once

#include <cstdint>

#include "engine/common/QuandraRecordID.h"

enum class TQuandraFetchDirection : uint8_t { Current = 0, Next = 1, Prior = 2 };

enum class TQuandraFetchResult : uint8_t { Found = 0, StartReached = 1, EndReached = 2, NotFound = 3 };

struct TQuandraRecordFetchRequest {
  int32_t SessionID = 0;
  TQuandraFetchDirection Direction = TQuandraFetchDirection::Current;
  int32_t IndexID = -1;  // -1: record order
  // In: the position to move from; out: the record reached.
  RecordID ID;
  // Receives a copy of the record reached; may be null.
  void* Buffer = nullptr;
  bool AtStart = false;  // before the first record
  bool AtEnd = false;    // after the last record
  TQuandraFetchResult Result = TQuandraFetchResult::NotFound;
};
