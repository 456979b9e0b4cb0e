// Shared by the fuzz targets that load table streams through the table
// component: the engine started once with the limits a process reading
// outside files sets, and a table component walked as a user would.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "classlib/DBFields.h"
#include "classlib/SysUtils.h"
#include "engine/dataset/QuandraDBComponents.h"
#include "engine/dataset/QuandraTable.h"
#include "engine/common/QuandraCompression.h"
#include "engine/common/QuandraStreams.h"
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
  // Most damaged inputs leave no table: asking first spares an engine error
  // (and its unwinding) per input.
  try {
    if (!table.TableName().empty() && table.Exists()) table.DeleteTable(true);
  } catch (...) {
  }
}

// The input read where it lies, as a loader reads a file: a copy of a large
// input into a memory stream cost more than loading most of them. The table
// stream loader takes its bytes in place too (each fresh block costs the
// address sanitizer's allocator more than most loads); inPlace false makes it
// stage them as it does a file's.
class TInputStream : public TQuandraBytesStream {
 public:
  TInputStream(const uint8_t* data, size_t size, bool inPlace = true)
      : TQuandraBytesStream(data, static_cast<int64_t>(size)), inPlace_(inPlace) {}
  const uint8_t* Contents() override { return inPlace_ ? TQuandraBytesStream::Contents() : nullptr; }

 private:
  bool inPlace_;
};

// Loads the bytes into the table component; false when the engine refuses
// them (the error is the expected outcome for damaged input).
inline bool Load(TQuandraTable& table, const uint8_t* data, size_t size) {
  TInputStream in(data, size);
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

// Each BLOB field of the current row read whole and again through a read
// stream: the two must give the same bytes, or the same error.
inline void ReadBlobsBothWays(TQuandraTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    auto* blob = dynamic_cast<classlib::TBlobField*>(&table.Fields()[i]);
    if (!blob) continue;
    std::string whole, streamed, wholeError, streamError;
    try {
      whole = blob->AsString();
    } catch (const classlib::Exception& e) {
      wholeError = e.what();
    }
    try {
      if (!blob->IsNull()) {
        TQuandraMemoryStream copy;
        blob->SaveToStream(copy);
        if (copy.Size() > 0) streamed.assign(reinterpret_cast<const char*>(copy.Contents()), size_t(copy.Size()));
      }
    } catch (const classlib::Exception& e) {
      streamError = e.what();
    }
    if (whole != streamed || wholeError != streamError) __builtin_trap();
  }
}

// Visits up to limit rows from the first in the current order.
inline int Walk(TQuandraTable& table, int limit) {
  int n = 0;
  for (table.First(); !table.Eof() && n < limit; table.Next(), ++n) ReadRow(table);
  return n;
}

}  // namespace fuzztables
