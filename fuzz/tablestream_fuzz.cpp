// Loading table streams from arbitrary bytes: damage must end in the engine's
// error. A stream that loads gives a whole table: its BLOB values open, it
// saves, and what it saves loads back and saves to the same bytes.
//
// The limits are the engine's own settings, as a process reading outside files
// sets them (fuzz/FuzzTables.h); the bytes reach the loader unchanged. What
// loads is also opened through the table component and read row by row.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common/QuandraException.h"
#include "engine/common/QuandraStreams.h"
#include "engine/storage/QuandraTableStream.h"
#include "fuzz/FuzzTables.h"
#include "tests/engine/storage/StreamTable.h"

namespace {

std::string Save(StreamTable& table) {
  TQuandraMemoryStream out;
  SaveTableStream(out, table, TQuandraCompressionAlgorithm::None, 0, 1);
  return std::string(static_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

// Staged as a file is, so the loader's staging stays fuzzed; the component
// load below reads in place.
void Load(const void* data, size_t size, StreamTable& table) {
  fuzztables::TInputStream in(static_cast<const uint8_t*>(data), size, false);
  LoadTableStream(in, table, kQuandraPictureServerTableStreams);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzztables::StartEngineOnce();
  StreamTable table("");
  try {
    Load(data, size, table);
  } catch (const EQuandraException&) {
    return 0;
  }
  for (auto& [slot, row] : table.Rows())
    for (int32_t i = 0; i < table.Fields().GetCount(); ++i)
      if (IsBLOBDataType(table.Fields().GetItem(i).DataType())) {
        try {
          table.Blob(row, i);
        } catch (const EQuandraException&) {
        }
      }
  const std::string once = Save(table);
  StreamTable again("");
  Load(once.data(), once.size(), again);
  if (Save(again) != once) __builtin_trap();

  TQuandraTable component;
  component.SetDatabaseName("MEMORY");
  component.SetTableName("FuzzStream");
  if (fuzztables::Load(component, data, size)) {
    try {
      component.Open();
      fuzztables::Walk(component, 256);
    } catch (const classlib::Exception&) {
    }
  }
  fuzztables::Drop(component);
  return 0;
}
