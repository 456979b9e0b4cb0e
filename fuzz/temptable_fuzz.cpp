// The temporary-table stream: a "TEMP" table loaded from arbitrary bytes,
// opened and read row by row, its BLOBs decoded. Damage must end in the
// engine's error, and every spill file goes with the table.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  fuzztables::StartEngineOnce();
  TQuandraTable t;
  t.SetDatabaseName("TEMP");
  t.SetTableName("FuzzTemporary");
  if (fuzztables::Load(t, data, size)) {
    try {
      t.Open();
      fuzztables::Walk(t, 256);
      t.Last();
      for (int n = 0; n < 256 && !t.Bof(); ++n) t.Prior();
    } catch (const classlib::Exception&) {
    }
  }
  fuzztables::Drop(t);
  return 0;
}
