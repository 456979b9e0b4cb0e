// Shared by the fuzz targets that load table streams through the table
// component: the engine started once with the limits a process reading
// outside files sets, and a table component walked as a user would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "classlib/DB.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/storage/QuandraCompression.h"
#include "engine/storage/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"

namespace fuzztables {

// The picture server's settings, with a smaller decompression limit so that
// an input that expands to the limit stays cheap.
inline void StartEngineOnce() {
  static const bool started = [] {
    QuandraStartEngine();
    SetQuandraTableStreamVersions(kQuandraPictureServerTableStreams);
    SetQuandraTableStreamSlotLimit(int64_t(16) << 20);
    SetQuandraTableStreamRecordLimit(int64_t(64) << 10);
    SetQuandraDecompressLimit(int64_t(1) << 20);
    return true;
  }();
  (void)started;
}

inline void Drop(TQuandraTable& table) noexcept {
  try {
    table.Close();
  } catch (...) {
  }
  try {
    if (!table.TableName().empty()) table.DeleteTable(true);
  } catch (...) {
  }
}

// Loads the bytes into the table component; false when the engine refuses
// them (the error is the expected outcome for damaged input).
inline bool Load(TQuandraTable& table, const uint8_t* data, size_t size) {
  TQuandraMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.Seek(int64_t(0), classlib::TSeekOrigin::soBeginning);
  try {
    table.LoadFromStream(in);
  } catch (const classlib::Exception&) {
    return false;
  }
  return true;
}

// Reads every field of the current row as text (BLOBs decoded whole).
inline void ReadRow(TQuandraTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    try {
      (void)table.Fields()[i].AsString();
    } catch (const classlib::Exception&) {
    }
  }
}

// Visits up to limit rows from the first in the current order.
inline int Walk(TQuandraTable& table, int limit) {
  int n = 0;
  for (table.First(); !table.Eof() && n < limit; table.Next(), ++n) ReadRow(table);
  return n;
}

}  // namespace fuzztables
