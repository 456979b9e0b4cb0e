// Opening and using a stored BLOB chain from arbitrary bytes: every damage
// must end in the engine's error, never in a crash or an overrun.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/QuandraBlobStream.h"
#include "engine/common/QuandraException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  // Byte 0: algorithm (none, zlib, bzip2, PPM); byte 1: block size
  // in units of 64 bytes; byte 2: block count (the raw size for algorithm 0);
  // byte 3: read piece size. The rest is the backing stream.
  BlobDescriptor d;
  d.Algorithm = static_cast<uint8_t>(data[0] & 3);
  // The lightest mode: the higher ones cost each write megabytes of
  // compressor state and nothing more to a reader.
  d.Mode = 1;
  d.UncompressedSize = d.Algorithm == 0 ? data[2] * 37 : 0;
  d.BlockSize = 64 * (data[1] + 1);
  d.BlockCount = data[2];
  const int32_t piece = 1 + data[3] * 37;
  TQuandraMemoryStream backing;
  backing.Write(data + 4, static_cast<int32_t>(size - 4));
  try {
    TQuandraCompressedBLOBStream blob(backing, false, d);
    std::vector<uint8_t> buffer(static_cast<size_t>(piece));
    int64_t total = 0;
    for (;;) {
      const int32_t got = blob.Read(buffer.data(), piece);
      if (got < 0 || got > piece) __builtin_trap();
      if (got == 0) break;
      total += got;
    }
    if (total != blob.Size()) __builtin_trap();
    // Rewrite the tail: cut into the last block, then append.
    blob.SetSize(blob.Size() / 2 + 1);
    blob.Seek(int64_t(0), classlib::TSeekOrigin::soEnd);
    blob.Write(data, static_cast<int32_t>(size < 300 ? size : 300));
  } catch (const EQuandraException&) {
  }
  return 0;
}
